// The korvale program as a studio's scripts run it: the real binary against the test download
// server and a throw-away Wine-style prefix, checked by what it prints, its exit status and what
// it leaves on disk.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <regex>

#include <fmt/format.h>

#include "build_config.h"
#include "cli/korvale_process.h"
#include "common/json.h"
#include "hosts/fake_wine.h"
#include "install/zip_builder.h"
#include "support/download_server.h"
#include "support/temp_dir.h"
#include "support/wine_prefix.h"

namespace korvale {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::KorvaleRun;
using test::read_file;
using test::sha256_hex;
using test::write_file;

// Bytes that do not compress, so a package is as large as asked.
std::string noise(size_t size) {
  // A size of 0 gives an empty text, as the loop then has nothing to fill.
  std::string bytes(size, '\0');
  // Seeded by the size alone, so equal sizes give equal bytes in every run and a failure can be
  // repeated. The unsigned arithmetic wraps around by definition.
  unsigned seed = static_cast<unsigned>(size);
  for (char& byte : bytes) {
    seed = seed * 1103515245u + 12345u;
    // The higher bits are taken because the low ones of such a sequence repeat quickly: with an
    // odd factor and an odd addend the lowest bit just alternates.
    byte = static_cast<char>(seed >> 16);
  }
  return bytes;
}

// A package of `bundle_id` at `version`, with a file named after the version.
std::string make_package(std::string_view bundle_id, std::string_view version,
                         size_t padding = 4096) {
  // The padding sets the package's size. The progress and Ctrl-C tests ask for 600 and 400 KiB, so
  // that the download lasts long enough to be watched or stopped.
  return test::package_bytes(bundle_id, version, noise(padding));
}
// Registry text as Wine keeps it in system.reg, where a backslash is written twice; C++ doubles it
// again, so four here stand for one in the real path. Photoshop is left out on purpose of the
// tests that need an absent host. The last part of each key, such as 24.0, is the version the
// hosts command shows.
constexpr const char* kHive =
    "[Software\\\\Adobe\\\\Premiere Pro\\\\24.0] 1\n"
    "\"InstallPath\"=\"C:\\\\Program Files\\\\Adobe\\\\Adobe Premiere Pro 2024\\\\\"\n"
    "[Software\\\\Adobe\\\\After Effects\\\\23.0] 1\n"
    "\"InstallPath\"=\"C:\\\\Program Files\\\\Adobe\\\\Adobe After Effects 2023\\\\\"\n";

// The catalogue: cuts has an update over the installed 1.0.0, grade is not installed, same is
// up to date (its host, Photoshop, is absent), broken's package is missing, and the studio's own
// extension is installed without being in the catalogue.
class KorvaleCli : public testing::Test {
 protected:
  void SetUp() override {
    prefix_.activate();
    prefix_.write_system_reg(kHive);
    // The packages come before the manifest, whose entries carry the digests of these very bytes.
    // The two members also let tests compare a kept download or a reported digest later.
    cuts_ = serve("/packages/cuts-1.2.0.zxp", make_package("com.k.cuts", "1.2.0"));
    grade_ = serve("/packages/grade-2.0.0.zxp", make_package("com.k.grade", "2.0.0"));
    serve("/packages/same-3.0.0.zxp", make_package("com.k.same", "3.0.0"));
    Json plugins = Json::array({
        entry("com.k.cuts", "Smart Cuts", "premiere", "1.2.0", "/packages/cuts-1.2.0.zxp",
              sha256_hex(cuts_)),
        entry("com.k.grade", "Grade Kit", "afterEffects", "2.0.0", "/packages/grade-2.0.0.zxp",
              sha256_hex(grade_)),
        entry("com.k.same", "Same Old", "photoshop", "3.0.0", "/packages/same-3.0.0.zxp", nullptr),
        entry("com.k.broken", "Broken", "premiere", "1.0.0", "/packages/missing.zxp", nullptr),
    });
    // The entries of same and broken have a null digest. Nothing is put at broken's address, so
    // its download ends in 404.
    server_.put_file("/updater/manifest.json",
                     Json({{"schemaVersion", 1}, {"plugins", plugins}}).dump());
    // Written straight into the extensions folder and not through korvale, so the starting state
    // does not depend on the install code being tested.
    preinstall("com.k.cuts", "1.0.0");
    preinstall("com.k.same", "3.0.0");
    preinstall("com.studio.own", "0.1");
  }

  // The digest is a Json value, so that a caller can pass a text or nullptr, which becomes null in
  // the manifest.
  Json entry(std::string_view id, std::string_view name, std::string_view host,
             std::string_view version, std::string_view path, Json sha256) const {
    return {{"id", id},
            {"name", name},
            {"hostApp", host},
            {"latestVersion", version},
            {"zxpUrl", server_.url(path)},
            {"sha256", sha256}};
  }

  // Hands the bytes back so that SetUp can store them in a member. Serving a path again later
  // changes the package but not the manifest, which then still holds the digest of the earlier
  // bytes.
  std::string serve(std::string_view path, std::string bytes) const {
    server_.put_file(path, bytes);
    return bytes;
  }

  // Lays down the same two things has_version looks for: the manifest and the file named after the
  // version.
  void preinstall(std::string_view id, std::string_view version) const {
    write_file(extension(id) / "CSXS" / "manifest.xml", test::manifest_xml(version, id));
    write_file(extension(id) / fmt::format("v{}.bin", version), "installed before");
  }

  fs::path extension(std::string_view id) const { return prefix_.user_extensions() / id; }
  // Where korvale keeps an installed package: one file per bundle id, so the name carries no
  // version.
  fs::path download(std::string_view id) const {
    return prefix_.roaming() / "KorvaleLauncher" / "downloads" / (std::string(id) + ".zxp");
  }
  std::string installed_manifest(std::string_view id) const {
    return read_file(extension(id) / "CSXS" / "manifest.xml");
  }
  // Asks for both the exact manifest and the versioned file, so an install that replaced only one
  // of them does not count as either version.
  bool has_version(std::string_view id, std::string_view version) const {
    return installed_manifest(id) == test::manifest_xml(version, id) &&
           fs::exists(extension(id) / fmt::format("v{}.bin", version));
  }

  // The option goes in front, so the command's own arguments stay together behind it. With no
  // arguments the list holds only the option, which is how the "no command" case still reaches its
  // error.
  std::vector<std::string> with_catalogue(std::vector<std::string> args) const {
    args.insert(args.begin(), {"--catalogue-url", server_.url("/updater/manifest.json")});
    return args;
  }

  // Runs korvale against this catalogue, with no inherited settings that would change its texts.
  KorvaleRun korvale(std::vector<std::string> args,
                     std::map<std::string, std::optional<std::string>> env = {}) const {
    // try_emplace leaves an entry alone that the caller has set, so a test can pass its own
    // SPDLOG_LEVEL or http_proxy. The names not set by the test get no value, which removes them
    // from the program's environment.
    for (const char* name : {"SPDLOG_LEVEL", "http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY",
                             "HTTPS_PROXY", "ALL_PROXY", "SSL_CERT_FILE"})
      env.try_emplace(name, std::nullopt);
    return test::run_korvale(with_catalogue(std::move(args)), env);
  }

  // GoogleTest builds a new fixture object for each test, so server rules and removed extensions
  // do not carry over from one test to the next.
  test::WinePrefix prefix_;
  test::DownloadServer server_;
  std::string cuts_;
  std::string grade_;
};

// One command line and what it must give. The texts are parts to be found, but an empty `err` is
// stricter: standard error must then be empty.
struct LineCase {
  const char* what;
  std::vector<std::string> args;
  // In these cases 2 is for a command line that cannot be used, 1 for a command that ran and
  // failed, and 0 for success.
  int status;
  std::string out;  // a text standard output holds
  std::string err;  // a text standard error holds
};

TEST_F(KorvaleCli, CommandLinesExitAndSay) {
  // Has the form of a digest, so the case with two packages fails for their number and not for the
  // digest's form.
  const std::string hex(64, 'a');
  // All cases run in this order on one prefix, so a new one must leave the installed extensions as
  // the later ones expect them. Removing something not installed succeeds, while updating it is a
  // failure.
  const LineCase cases[] = {
      {"version", {"--version"}, 0, fmt::format("korvale {}\n", build::version()), ""},
      {"help", {"install", "--help"}, 0, "usage: korvale", ""},
      {"help speaks of the Wine prefix", {"--help"}, 0, "environment: WINEPREFIX", ""},
      {"no command", {}, 2, "", "korvale: no command given\nTry 'korvale --help'"},
      {"unknown command", {"frob"}, 2, "", "korvale: unknown command frob"},
      {"unknown option", {"list", "--fast"}, 2, "", "korvale: unknown option --fast"},
      {"list takes no arguments", {"list", "x"}, 2, "", "list takes no arguments"},
      {"an option of another command", {"list", "--all"}, 2, "", "list does not take --all"},
      {"install without a target", {"install"}, 2, "", "install needs"},
      {"one digest for two packages",
       {"install", "a", "b", "--sha256", hex},
       2,
       "",
       "--sha256 goes with a single package"},
      {"a digest that is none", {"install", "a", "--sha256", "xyz"}, 2, "", "64 hexadecimal"},
      {"an unknown scope", {"install", "a", "--scope=everyone"}, 2, "", "user or system"},
      {"update without targets", {"update"}, 2, "", "--all"},
      {"an unknown host", {"launch", "illustrator"}, 2, "", "unknown host illustrator"},
      {"hosts",
       {"hosts"},
       0,
       "Adobe Premiere Pro   premiere      yes        24.0     C:\\Program Files\\Adobe\\Adobe "
       "Premiere Pro 2024\n",
       ""},
      {"list",
       {"list"},
       0,
       "com.k.cuts      Smart Cuts  1.0.0      1.2.0   update available  Adobe Premiere Pro\n",
       ""},
      {"a host that is absent",
       {"launch", "Photoshop"},
       1,
       "",
       "korvale: launch: Adobe Photoshop is not installed on this machine\n"},
      {"a host by its name, whose program is missing",
       {"launch", "after effects"},
       1,
       "",
       "korvale: launch: Adobe After Effects executable not found at C:\\Program "
       "Files\\Adobe\\Adobe After Effects 2023\\Support Files\\AfterFX.exe\n"},
      {"a package the server lacks",
       {"install", "com.k.broken"},
       1,
       "",
       "korvale: com.k.broken: http: HTTP status client error (404 Not Found) for url (" +
           server_.url("/packages/missing.zxp") + ")\n"},
      {"a bundle id the catalogue lacks",
       {"install", "com.k.nothing"},
       1,
       "",
       "korvale: com.k.nothing: not in the catalogue\n"},
      {"a file that is not there",
       {"install", "/no/such/package.zxp"},
       1,
       "",
       "korvale: /no/such/package.zxp: io: No such file or directory (os error 2)\n"},
      {"the bundle-id rule",
       {"remove", "a:b"},
       1,
       "",
       "korvale: a:b: invalid bundle id \"a:b\": not a valid folder name\n"},
      {"an extension that is not installed",
       {"remove", "com.k.grade"},
       0,
       "com.k.grade was not installed\n",
       ""},
      {"update of an extension that is not installed",
       {"update", "com.k.grade"},
       1,
       "",
       "korvale: com.k.grade: not installed\n"},
      {"update of one that is up to date",
       {"update", "com.k.same"},
       0,
       "com.k.same is up to date (3.0.0)\n",
       ""},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.what);
    const KorvaleRun run = korvale(c.args);
    EXPECT_EQ(run.status, c.status) << run.out << run.err;
    // An empty `out` is found in any text, so such a case says nothing about standard output.
    EXPECT_NE(run.out.find(c.out), std::string::npos) << run.out;
    EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
    if (c.err.empty()) {
      EXPECT_EQ(run.err, "");
    }
  }
}

TEST_F(KorvaleCli, UnreachableCatalogueFailsListWithTheClientsText) {
  // Calls run_korvale directly, since the fixture's helper would add its own catalogue address.
  // Nothing is expected to listen on port 1, so the connection is refused at once and no time-out
  // is involved.
  const KorvaleRun run =
      test::run_korvale({"list", "--catalogue-url", "http://127.0.0.1:1/updater/manifest.json"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err,
            "korvale: list: http: error sending request for url "
            "(http://127.0.0.1:1/updater/manifest.json): the connection was refused (127.0.0.1)\n");
}

TEST_F(KorvaleCli, JsonAnswersHaveThePagesShapes) {
  // Parsing the whole output also checks that nothing but JSON was printed there.
  const Json hosts = Json::parse(korvale({"hosts", "--json"}).out);
  ASSERT_EQ(hosts.size(), 3u);
  // Compared as text, which fixes the order of the members too, not only their values.
  EXPECT_EQ(
      hosts[0].dump(),
      R"({"id":"premiere","displayName":"Adobe Premiere Pro","installed":true,)"
      R"("version":"24.0","installPath":"C:\\Program Files\\Adobe\\Adobe Premiere Pro 2024"})");
  // A host that is absent still has its place in the list, with null for what is unknown.
  EXPECT_EQ(hosts[2].dump(),
            R"({"id":"photoshop","displayName":"Adobe Photoshop","installed":false,)"
            R"("version":null,"installPath":null})");

  // The parameters are Json values so that nullptr can stand for a missing name, host or version.
  const auto row = [](const char* id, Json name, Json host, Json installed, Json latest,
                      const char* status, Json present) {
    return Json({{"bundleId", id},
                 {"name", name},
                 {"hostApp", host},
                 {"installedVersion", installed},
                 {"latestVersion", latest},
                 {"status", status},
                 {"hostPresent", present}});
  };
  // Catalogue entries come first in the catalogue's order, then what is installed without being in
  // it. hostPresent is false for the absent Photoshop but null for the studio's extension, whose
  // host is not known.
  const Json all = Json::array({
      row("com.k.cuts", "Smart Cuts", "premiere", "1.0.0", "1.2.0", "updateAvailable", true),
      row("com.k.grade", "Grade Kit", "afterEffects", nullptr, "2.0.0", "notInstalled", true),
      row("com.k.same", "Same Old", "photoshop", "3.0.0", "3.0.0", "upToDate", false),
      row("com.k.broken", "Broken", "premiere", nullptr, "1.0.0", "notInstalled", true),
      row("com.studio.own", nullptr, nullptr, "0.1", nullptr, "notInCatalogue", nullptr),
  });
  const KorvaleRun list = korvale({"list", "--json"});
  EXPECT_EQ(list.status, 0);
  EXPECT_EQ(Json::parse(list.out), all);
  const Json installed_only = Json::parse(korvale({"--json", "list", "--installed"}).out);
  // --installed keeps the rows with an installed version: 0, 2 and 4. The other two have null
  // there.
  EXPECT_EQ(installed_only, Json::array({all[0], all[2], all[4]}));

  // One target succeeds and one fails: the answer still holds an element for each argument in the
  // given order, and the exit status is 1.
  const KorvaleRun install = korvale({"install", "com.k.grade", "com.k.nothing", "--json"});
  EXPECT_EQ(install.status, 1);
  // Being unsigned does not fail the install: the element is ok and carries a warning and the
  // signature's details.
  const Json expected = Json::array(
      {{{"argument", "com.k.grade"},
        {"ok", true},
        {"value",
         {{"bundleId", "com.k.grade"},
          {"version", "2.0.0"},
          {"installPath", extension("com.k.grade").string()},
          {"name", nullptr},
          {"hostApps", Json::array()},
          {"scope", "user"},
          {"warnings",
           Json::array({"this package is not signed: the hosts load it only with their signature "
                        "check switched off"})},
          {"signature",
           {{"status", "unsigned"},
            {"signer", nullptr},
            {"trusted", false},
            {"selfSigned", false},
            {"validFrom", nullptr},
            {"validUntil", nullptr},
            {"timestamp", nullptr},
            {"files", 2}}}}}},
       {{"argument", "com.k.nothing"}, {"ok", false}, {"error", "not in the catalogue"}}});
  EXPECT_EQ(Json::parse(install.out), expected);

  // Needs the install above, which put com.k.grade in place. A removal has nothing to report,
  // hence the null value.
  const Json removed = Json::parse(korvale({"remove", "com.k.grade", "--json"}).out);
  EXPECT_EQ(removed, Json::parse(R"([{"argument":"com.k.grade","ok":true,"value":null}])"));
}

TEST_F(KorvaleCli, InstallsFromTheCatalogueAKeepsThePackage) {
  const KorvaleRun run = korvale({"install", "com.k.grade"});
  EXPECT_EQ(run.status, 0) << run.err;
  // The whole output is compared, so a progress line for this small package would fail the test.
  EXPECT_EQ(run.out, fmt::format("Installed com.k.grade 2.0.0 for this user in {}\n",
                                 extension("com.k.grade").string()));
  EXPECT_TRUE(has_version("com.k.grade", "2.0.0"));
  // The package stays in the downloads folder, byte for byte as the server sent it.
  EXPECT_EQ(read_file(download("com.k.grade")), grade_);
}

TEST_F(KorvaleCli, DigestMismatchKeepsThePreviousVersion) {
  const std::string wrong(64, '0');
  // The manifest holds the right digest for this package, yet the message names the one given
  // here: the command line's digest is the one compared. Its form is valid, so the failure is
  // status 1 from the comparison and not a usage error.
  const KorvaleRun run = korvale({"install", "com.k.cuts", "--sha256", wrong});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, fmt::format("korvale: com.k.cuts: the package's SHA-256 digest {} does not "
                                 "match the expected {}\n",
                                 sha256_hex(cuts_), wrong));
  EXPECT_TRUE(has_version("com.k.cuts", "1.0.0"));
}

TEST_F(KorvaleCli, InstallsALocalFileWithoutADownload) {
  test::TempDir folder;
  const std::string bytes = make_package("com.k.local", "0.5.0");
  write_file(folder / "local.zxp", bytes);
  const std::string file = (folder / "local.zxp").string();

  // The wrong digest comes first, while nothing is installed, so the missing folder below shows
  // that the check happens before any file is put in place.
  const KorvaleRun wrong = korvale({"install", file, "--sha256", std::string(64, 'f')});
  EXPECT_EQ(wrong.status, 1);
  EXPECT_NE(wrong.err.find("does not match"), std::string::npos) << wrong.err;
  EXPECT_FALSE(fs::exists(extension("com.k.local")));

  const KorvaleRun run = korvale({"install", file, "--sha256", sha256_hex(bytes), "--json"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(has_version("com.k.local", "0.5.0"));
  // A local package is also copied to the downloads folder, under its bundle id and not under the
  // file's own name.
  EXPECT_EQ(read_file(download("com.k.local")), bytes);
  EXPECT_EQ(Json::parse(run.out)[0]["value"]["bundleId"], "com.k.local");
  // The helper passes the catalogue's address to both runs above, yet neither has asked for it.
  EXPECT_TRUE(server_.requests_for("/updater/manifest.json").empty()) << "no catalogue needed";

  // The same file once more for all users: the system scope leads to Common Files below Program
  // Files (x86) instead of the user's folder.
  const KorvaleRun system = korvale({"install", file, "--scope", "system"});
  EXPECT_EQ(system.status, 0) << system.err;
  EXPECT_TRUE(fs::exists(prefix_.drive_c() / "Program Files (x86)/Common Files/Adobe/CEP/"
                                             "extensions/com.k.local/v0.5.0.bin"));
}

TEST_F(KorvaleCli, APackageNamesItsOwnBundleIdUnderTheSameRule) {
  test::TempDir folder;
  // Here the bundle id comes from the package's own manifest and not from the command line, so the
  // rule has to be applied after the package is read.
  write_file(folder / "evil.zxp", make_package("../evil", "1.0"));
  const KorvaleRun run = korvale({"install", (folder / "evil.zxp").string()});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("invalid bundle id \"../evil\": not a valid folder name"),
            std::string::npos)
      << run.err;
  // Joining "../evil" to the extensions folder would lead to its parent, so that is where a
  // wrongly written folder would appear.
  EXPECT_FALSE(fs::exists(prefix_.user_extensions().parent_path() / "evil"));
}

TEST_F(KorvaleCli, InstallsFromAnAddressItsPackageNames) {
  // This address is not in the catalogue, so the bundle id is known only once the package has been
  // downloaded and read.
  serve("/elsewhere/tool.zxp", make_package("com.k.tool", "4.0"));
  const KorvaleRun run = korvale({"install", server_.url("/elsewhere/tool.zxp")});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(has_version("com.k.tool", "4.0"));
  // Only the named package remains in the downloads folder.
  std::vector<std::string> files;
  // The name passed to download() does not matter, as only its parent folder is used. A working
  // file left from before the id was known would be listed as a second entry.
  for (const auto& item : fs::directory_iterator(download("x").parent_path()))
    files.push_back(item.path().filename().string());
  EXPECT_EQ(files, std::vector<std::string>{"com.k.tool.zxp"});
}

TEST_F(KorvaleCli, AFailureInTheMiddleLetsTheOthersRun) {
  // The failing package stands in the middle, so com.k.cuts shows that the run goes on after a
  // failure. The status is 1 all the same.
  const KorvaleRun run = korvale({"install", "com.k.grade", "com.k.broken", "com.k.cuts"});
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(has_version("com.k.grade", "2.0.0"));
  EXPECT_TRUE(has_version("com.k.cuts", "1.2.0"));
  EXPECT_NE(run.err.find("korvale: com.k.broken: http: HTTP status client error (404"),
            std::string::npos)
      << run.err;
  // With several targets a closing line counts the failures and names them, in addition to each
  // one's own message.
  EXPECT_NE(run.err.find("korvale: 1 of 3 failed: com.k.broken\n"), std::string::npos) << run.err;
  EXPECT_NE(run.out.find("Installed com.k.cuts 1.2.0"), std::string::npos) << run.out;
}

TEST_F(KorvaleCli, UpdateAllInstallsWhatHasAnUpdate) {
  const KorvaleRun run = korvale({"update", "--all"});
  EXPECT_EQ(run.status, 0) << run.err;
  // Exact output, so nothing is said about the others: same is up to date, the studio's extension
  // has no catalogue entry, and grade is not installed.
  EXPECT_EQ(run.out, fmt::format("Updated com.k.cuts 1.2.0 for this user in {}\n",
                                 extension("com.k.cuts").string()));
  EXPECT_TRUE(has_version("com.k.cuts", "1.2.0"));
  EXPECT_TRUE(has_version("com.k.same", "3.0.0"));
  EXPECT_FALSE(fs::exists(extension("com.k.grade")));
  // The second run finds 1.2.0 on disk equal to the catalogue's version, so it has nothing left to
  // do.
  EXPECT_EQ(korvale({"update", "--all"}).out, "Every installed extension is up to date\n");
}

TEST_F(KorvaleCli, RemoveTakesTheExtensionAway) {
  // com.studio.own is not in the catalogue: removing needs only the installed folder.
  const KorvaleRun run = korvale({"remove", "com.k.cuts", "com.studio.own"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "Removed com.k.cuts\nRemoved com.studio.own\n");
  EXPECT_FALSE(fs::exists(extension("com.k.cuts")));
  EXPECT_FALSE(fs::exists(extension("com.studio.own")));
  EXPECT_TRUE(fs::exists(extension("com.k.same")));
}

TEST_F(KorvaleCli, ProgressLinesComeAtMostOnceASecondAndNotWhenQuiet) {
  // At 32 KiB every 100 ms, 600 KiB take about 19 steps, close to 2 s, which is enough for a first
  // progress line.
  serve("/packages/cuts-1.2.0.zxp", make_package("com.k.cuts", "1.2.0", 600 * 1024));
  server_.set_rule("/packages/cuts-1.2.0.zxp",
                   {{"slow", {{"bytes", 32768}, {"interval_ms", 100}}}});
  // Taken before the program starts, so the measured time covers at least the whole download.
  const auto started = std::chrono::steady_clock::now();
  const KorvaleRun run = korvale({"install", "com.k.cuts", "--sha256", std::string(64, 'a')});
  const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started);
  EXPECT_EQ(run.status, 1);  // the digest no longer matches: this run only shows progress
  // The part after the percentage is optional, as a line may come without a rate and a time left.
  // The later search for " KB/s, " asks for at least one line that has them.
  const std::regex line(R"(com\.k\.cuts: downloading \d+ KB / \d+ KB \(\d+%\)(, [^\n]*)?\n)");
  const auto lines = std::distance(std::sregex_iterator(run.out.begin(), run.out.end(), line),
                                   std::sregex_iterator());
  EXPECT_GE(lines, 1) << run.out;
  // At one line a second, a run of 2.1 s may show two lines but not three.
  EXPECT_LE(static_cast<double>(lines), seconds.count()) << run.out;
  EXPECT_NE(run.out.find(" KB/s, "), std::string::npos) << "rate and time left: " << run.out;

  // The slow rule still holds, so this download lasts as long as the first. Quiet drops the
  // progress, while the error still goes to standard error.
  const KorvaleRun quiet =
      korvale({"install", "com.k.cuts", "--quiet", "--sha256", std::string(64, 'a')});
  EXPECT_EQ(quiet.out, "");
  EXPECT_NE(quiet.err.find("does not match"), std::string::npos);
}

TEST_F(KorvaleCli, CtrlCCancelsTheInstallAndKeepsThePreviousVersion) {
  serve("/packages/cuts-1.2.0.zxp", make_package("com.k.cuts", "1.2.0", 400 * 1024));
  // Half the package, then nothing: Ctrl-C must end the stalled download.
  server_.set_rule("/packages/cuts-1.2.0.zxp", {{"hold_after", 200 * 1024}});
  // Started without waiting for its end, because the test has to act while it runs. The second
  // package is there to show that nothing more is begun after the signal.
  test::KorvaleProcess install(with_catalogue({"install", "com.k.cuts", "com.k.grade"}));
  // Once the package is asked for, the download is under way until Ctrl-C: the server holds it.
  bool asked = false;
  // At most 300 waits of 100 ms, so 30 s; the loop ends as soon as the request is seen.
  for (int wait = 0; wait < 300 && !asked; ++wait) {
    asked = !server_.requests_for("/packages/cuts-1.2.0.zxp").empty();
    if (!asked)
      std::this_thread::sleep_for(100ms);
  }
  // A signal sent before the download began would test another path, so the test stops here if the
  // request did not come.
  ASSERT_TRUE(asked) << "the package was never asked for";
  install.send(SIGINT);
  const KorvaleRun run = install.finish();
  // The shell's convention for a program ended by a signal: 128 plus 2, the number of SIGINT.
  EXPECT_EQ(run.status, 130);
  EXPECT_NE(run.err.find("korvale: com.k.cuts: cancelled\n"), std::string::npos) << run.err;
  EXPECT_TRUE(has_version("com.k.cuts", "1.0.0"));
  EXPECT_FALSE(fs::exists(download("com.k.cuts"))) << "a cancelled download is not kept";
  EXPECT_FALSE(fs::exists(extension("com.k.grade"))) << "nothing runs after Ctrl-C";

  // With nothing at stake (the catalogue still on its way) the program ends at once.
  server_.set_rule("/updater/manifest.json", {{"stall", true}});
  test::KorvaleProcess waiting(with_catalogue({"list"}));
  // Gives the program time to start and send its request for the catalogue, which the server
  // leaves unanswered.
  std::this_thread::sleep_for(500ms);
  const auto sent = std::chrono::steady_clock::now();
  waiting.send(SIGINT);
  EXPECT_EQ(waiting.finish().status, 130);
  // finish() waits for the program's end, so the time includes all of its shutdown; 5 s leaves
  // room for a slow machine but not for a long wait on the server.
  EXPECT_LT(std::chrono::steady_clock::now() - sent, 5s);
}

TEST_F(KorvaleCli, LaunchStartsTheHostThroughWine) {
  test::FakeWine wine;
  wine.put_first_on_path();
  // The program must exist on disk, as a missing one is reported as an error before anything is
  // started. Two bytes are enough, since the file itself is not run here.
  write_file(
      prefix_.drive_c() / "Program Files/Adobe/Adobe Premiere Pro 2024/Adobe Premiere Pro.exe",
      "MZ");
  const KorvaleRun run = korvale({"launch", "Premiere Pro"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "Started Adobe Premiere Pro\n");
  // korvale does not wait for the host, so the start may be recorded only after korvale has ended.
  const auto starts = wine.wait_for_starts(1);
  ASSERT_EQ(starts.size(), 1u);
  // Wine is given the Windows path from the registry and not the path of the file inside the
  // prefix.
  EXPECT_EQ(starts[0].argument,
            "C:\\Program Files\\Adobe\\Adobe Premiere Pro 2024\\Adobe Premiere Pro.exe");
  EXPECT_TRUE(test::process_running(starts[0].pid)) << "the host outlives korvale";
}

TEST_F(KorvaleCli, HonoursTheLaunchersEnvironment) {
  // The logger's filter: records go to standard error, the answer stays clean.
  const KorvaleRun logged = korvale({"hosts", "--json"}, {{"SPDLOG_LEVEL", "info"}});
  EXPECT_NE(logged.err.find(fmt::format(
                "INFO korvale_plugin_launcher_lib: Korvale Plugin Launcher v{} starting",
                build::version())),
            std::string::npos)
      << logged.err;
  // Parsing fails on any log line mixed into the answer.
  EXPECT_TRUE(Json::parse(logged.out).is_array());

  // The proxy variables: a request to another computer goes through the named proxy (here one
  // that makes no tunnel); one to this computer never does.
  test::DownloadServer proxy;
  // Called directly with its own catalogue address, because the fixture's server is on this
  // computer and would not go through the proxy.
  const KorvaleRun proxied = test::run_korvale(
      {"list", "--catalogue-url", "https://downloads.example/updater/manifest.json"},
      {{"https_proxy", proxy.base_url()}, {"SPDLOG_LEVEL", std::nullopt}});
  EXPECT_EQ(proxied.status, 1);
  EXPECT_NE(proxied.err.find("http: error sending request"), std::string::npos) << proxied.err;
  ASSERT_EQ(proxy.requests().size(), 1u);
  // For HTTPS a client asks the proxy to connect to a host and port, so the recorded path is
  // "downloads.example:443" and not the manifest's address.
  EXPECT_EQ(proxy.requests()[0].path, "downloads.example:443");
  EXPECT_EQ(korvale({"list"}, {{"http_proxy", proxy.base_url()}}).status, 0);
  // Still the one request from before: the fixture's catalogue was reached directly although
  // http_proxy was set.
  EXPECT_EQ(proxy.requests().size(), 1u);

  // The trust store: an HTTPS catalogue is trusted with its certificate as SSL_CERT_FILE only.
  test::DownloadServer secure({.https = true});
  // The smallest catalogue that list accepts: with no plugins in it the run can still end with 0.
  secure.put_file("/updater/manifest.json", R"({"schemaVersion":1,"plugins":[]})");
  const std::vector<std::string> args{"list", "--catalogue-url",
                                      secure.url("/updater/manifest.json")};
  // The variable is removed explicitly, so a value set for the test program itself cannot change
  // the result. The same arguments are used for both runs, which leaves the certificate as the
  // only difference.
  EXPECT_EQ(test::run_korvale(args, {{"SSL_CERT_FILE", std::nullopt}}).status, 1);
  const KorvaleRun trusted =
      test::run_korvale(args, {{"SSL_CERT_FILE", secure.certificate().string()}});
  EXPECT_EQ(trusted.status, 0) << trusted.err;
}

}  // namespace
}  // namespace korvale
