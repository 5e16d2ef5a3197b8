// scripts/release end to end: a release made from throw-away certificates and keys, then checked
// the way its users meet it. The Authenticode signatures are verified with osslsigncode against
// the throw-away CA, the setup is installed silently in a fresh Wine prefix (its programs and
// its uninstaller verified there, its uninstall entry compared with the winget manifests), and
// korvale-serve, pointed at the release served over HTTPS, takes the update and installs an
// extension from the catalogue.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include <fmt/format.h>

#include "build_config.h"
#include "common/json.h"
#include "common/text.h"
#include "install/zip_builder.h"
#include "platform/wine/wine_hive.h"
#include "support/download_server.h"
#include "support/serve_process.h"
#include "support/temp_dir.h"
#include "support/wine_prefix.h"

namespace korvale {
namespace {

namespace fs = std::filesystem;

struct Ran {
  // Stays -1 when the command could not be started or was ended by a signal, so comparing with 0
  // covers these too.
  int status = -1;
  std::string output;
};

// Runs a shell command (or a chain of them) and collects its standard output and error.
Ran run(const std::string& command) {
  Ran ran;
  // The braces make the redirection cover each command of a chain and not just the last; the
  // newline ends the last command before the closing brace.
  std::FILE* pipe = popen(("{ " + command + "\n} 2>&1").c_str(), "r");
  if (!pipe)
    return ran;
  char buffer[4096];
  size_t count = 0;
  // Reads to the end before pclose, since a command with much to print would otherwise block on a
  // full pipe.
  while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
    ran.output.append(buffer, count);
  const int status = pclose(pipe);
  // pclose gives a wait status and not the exit code: an exit with 1 has to be unpacked before it
  // reads as 1.
  ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return ran;
}

// A registry text value as its UTF-16 code units, without the trailing NUL.
std::u16string registry_text(const platform::RegistryValue& value) {
  std::u16string text;
  // Joins two bytes with the low one first, so 43 00 becomes C. The bound i + 1 leaves out an odd
  // last byte and copes with empty data.
  for (size_t i = 0; i + 1 < value.data.size(); i += 2)
    text += static_cast<char16_t>(value.data[i] | (value.data[i + 1] << 8));
  while (!text.empty() && text.back() == u'\0')
    text.pop_back();
  return text;
}

// Single quotes keep the shell from splitting or expanding the path, which must not itself contain
// one.
std::string quoted(const fs::path& path) {
  return "'" + path.string() + "'";
}

// KORVALE_SOURCE_DIR has to be set in the test's environment, as a path cannot be made from a null
// pointer.
fs::path source_dir() {
  return std::getenv("KORVALE_SOURCE_DIR");
}

// The next minor version after this build's: the release the tests make is newer.
std::string next_version() {
  unsigned major = 0, minor = 0;
  // Reads only the first two numbers: 1.4.2 gives 1 and 4, and so 1.5.0.
  std::sscanf(build::version(), "%u.%u", &major, &minor);
  return fmt::format("{}.{}.0", major, minor + 1);
}

// The host is the code that Adobe's manifests use, such as AEFT, which the last test expects back
// from the catalogue as afterEffects.
std::string package_manifest(std::string_view id, std::string_view host) {
  return fmt::format(
      R"(<ExtensionManifest ExtensionBundleId="{}" ExtensionBundleVersion="1.0.0" )"
      R"(ExtensionBundleName="Release Test"><HostList><Host Name="{}" Version="[22.0,99.9]"/>)"
      R"(</HostList></ExtensionManifest>)",
      id, host);
}

std::size_t occurrences(const std::string& text, std::string_view part) {
  std::size_t count = 0;
  // Moves on by one character after each match, so overlapping matches count as well: "aa" is
  // found twice in "aaa".
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++count;
  return count;
}

// What the release refuses before it builds anything: each case stops with its text and writes
// no release folder.
TEST(ReleaseRefusalTest, StopsOnBadInputBeforeBuilding) {
  const test::TempDir work;
  // -W makes the minisign keys without a password, so nothing has to be typed. The second pair is
  // there for the case in which the secret and public keys do not match.
  const Ran keys = run(fmt::format(
      "cd {} && minisign -G -W -p release.pub -s release.key && "
      "minisign -G -W -p other.pub -s other.key && "
      "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj '/CN=Refusal Test' "
      "-keyout sign.key -out sign.pem && "
      "openssl pkcs12 -export -in sign.pem -inkey sign.key -out sign.p12 -passout pass:right",
      quoted(work.path())));
  ASSERT_EQ(keys.status, 0) << keys.output;
  fs::create_directories(work / "packages");
  fs::create_directories(work / "used");
  test::write_file(work / "used" / "earlier.txt", "kept");

  struct Case {
    std::string name;
    std::string arguments;
    std::string environment;
    std::string expected;
  };
  const std::string packages = "--packages " + quoted(work / "packages");
  const std::string key = "KORVALE_MINISIGN_KEY=" + quoted(work / "release.key");
  // Arguments that the release accepts; each case below departs from them, or from the matching
  // environment, in one point, so that its text can have only one cause.
  const std::string good = "--version 9.0.0 --base-url https://downloads.example/updater " +
                           packages + " --pubkey " + quoted(work / "release.pub");
  const std::vector<Case> cases = {
      {"a secret key of another pair", good, "KORVALE_MINISIGN_KEY=" + quoted(work / "other.key"),
       "does not belong to the public key"},
      {"plain http",
       "--version 9.0.0 --base-url http://downloads.example/updater " + packages + " --pubkey " +
           quoted(work / "release.pub"),
       key, "--base-url must be an https address"},
      {"a short version",
       "--version 9.0 --base-url https://downloads.example/updater " + packages + " --pubkey " +
           quoted(work / "release.pub"),
       key, "--version must be MAJOR.MINOR.PATCH"},
      {"a wrong certificate password", good,
       key + " KORVALE_SIGN_PKCS12=" + quoted(work / "sign.p12") + " KORVALE_SIGN_PASSWORD=wrong",
       "cannot be opened with KORVALE_SIGN_PASSWORD"},
  };
  for (const Case& c : cases) {
    const fs::path out = work / "out";
    // An inherited certificate setting is dropped first, and the case's own variables are applied
    // after it, so the password case can set it again. The script is started from the source
    // folder because its path is relative.
    const Ran ran =
        run(fmt::format("cd {} && env -u KORVALE_SIGN_PKCS12 {} scripts/release {} --out {}",
                        quoted(source_dir()), c.environment, c.arguments, quoted(out)));
    EXPECT_NE(ran.status, 0) << c.name;
    EXPECT_NE(ran.output.find(c.expected), std::string::npos) << c.name << "\n" << ran.output;
    EXPECT_FALSE(fs::exists(out)) << c.name;
    // A half-made folder under this name must not stay behind either.
    EXPECT_FALSE(fs::exists(work / "out.partial")) << c.name;
  }

  // The key and the arguments are good here, so the file already in the folder is the only ground
  // for refusal. It must come through unchanged.
  const Ran used =
      run(fmt::format("cd {} && env -u KORVALE_SIGN_PKCS12 {} scripts/release {} --out {}",
                      quoted(source_dir()), key, good, quoted(work / "used")));
  EXPECT_NE(used.status, 0);
  EXPECT_NE(used.output.find("is not an empty folder"), std::string::npos) << used.output;
  EXPECT_EQ(test::read_file(work / "used" / "earlier.txt"), "kept");
}

// The release, made once for the suite: signed into the served folder, and unsigned beside it.
class ReleaseTest : public ::testing::Test {
 protected:
  // A failed assertion here only leaves this function; signed_run_ then keeps its status of -1,
  // and SetUp fails each test of the suite.
  static void SetUpTestSuite() {
    work_ = new test::TempDir();
    // Comes before the release is made, because the base address and the output folder are both
    // taken from this server. It speaks HTTPS since the release refuses a plain http address.
    server_ = new test::DownloadServer({.https = true, .root = {}});
    const test::TempDir& work = *work_;
    // A throw-away CA and a code-signing certificate it issued, as a PKCS#12 file.
    const Ran certificates = run(fmt::format(
        "cd {} && "
        "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj '/CN=Release Test CA' "
        "-addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign "
        "-keyout ca.key -out ca.pem && "
        "openssl req -newkey rsa:2048 -nodes -subj '/CN=Release Test Signer' -keyout sign.key "
        "-out sign.csr && "
        "printf 'basicConstraints=CA:FALSE\\nkeyUsage=critical,digitalSignature\\n"
        "extendedKeyUsage=codeSigning\\n' >sign.ext && "
        "openssl x509 -req -in sign.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 "
        "-extfile sign.ext -out sign.pem && "
        "openssl pkcs12 -export -in sign.pem -inkey sign.key -out sign.p12 -passout pass:p12pass "
        "&& printf 'mspass\\nmspass\\n' | minisign -G -p release.pub -s release.key",
        quoted(work.path())));
    ASSERT_EQ(certificates.status, 0) << certificates.output;

    fs::create_directories(work / "packages");
    test::write_zip(
        work / "packages" / "motion.zxp",
        {test::zip_file("CSXS/manifest.xml", package_manifest("com.korvale.releasetest", "AEFT")),
         test::zip_file("index.html", "<p>release test</p>")});
    // A package kept elsewhere and linked into the folder ships like the others.
    fs::create_directories(work / "elsewhere");
    // Has another identifier and another host than the first package, so the catalogue must list
    // two separate extensions.
    test::write_zip(
        work / "elsewhere" / "grade.zxp",
        {test::zip_file("CSXS/manifest.xml", package_manifest("com.korvale.releaselinked", "PPRO")),
         test::zip_file("index.html", "<p>linked</p>")});
    // The link's name differs from its target's, and the release carries the package as
    // linked.zxp, not grade.zxp.
    fs::create_symlink(work / "elsewhere" / "grade.zxp", work / "packages" / "linked.zxp");

    // The /updater in this address is the folder out() names below the server's root, so the
    // addresses written into the release lead to the files it made.
    const std::string release = fmt::format(
        "scripts/release --version {} --base-url {} --packages {} --pubkey {}", next_version(),
        server_->url("/updater"), quoted(work / "packages"), quoted(work / "release.pub"));
    // The secret key was made with this password above, piped in twice because minisign asks for
    // it again to confirm.
    const std::string minisign = fmt::format(
        "KORVALE_MINISIGN_KEY={} KORVALE_MINISIGN_PASSWORD=mspass", quoted(work / "release.key"));
    signed_run_ = run(fmt::format(
        "cd {} && env {} KORVALE_SIGN_PKCS12={} KORVALE_SIGN_PASSWORD=p12pass {} --out {}",
        quoted(source_dir()), minisign, quoted(work / "sign.p12"), release, quoted(out())));
    // The same release with no certificate, kept out of the served folder. Its result is checked
    // only by the test that needs it, so a failure here does not stop the others.
    unsigned_run_ =
        run(fmt::format("cd {} && env -u KORVALE_SIGN_PKCS12 {} {} --out {}", quoted(source_dir()),
                        minisign, release, quoted(work / "unsigned")));
  }

  static void TearDownTestSuite() {
    delete server_;
    delete work_;
  }

  // Usable only once the server exists, as are the functions that build on it.
  static fs::path out() { return server_->root() / "updater"; }
  static fs::path launcher(std::string_view file) { return out() / "launcher" / file; }
  static std::string setup_name() {
    return fmt::format("KorvaleLauncher-{}-setup.exe", next_version());
  }
  static std::string linux_name() {
    return fmt::format("korvale-launcher-{}-linux-x86_64", next_version());
  }

  // Names the throw-away CA explicitly, since the system's own list of authorities does not know
  // it.
  static Ran verify(const fs::path& program) {
    return run(fmt::format("osslsigncode verify -CAfile {} -in {}",
                           quoted(work_->path() / "ca.pem"), quoted(program)));
  }

  // Repeats the check before each test, so that each one reports the release's own output and not
  // a puzzling missing file.
  void SetUp() override { ASSERT_EQ(signed_run_.status, 0) << signed_run_.output; }

  // Null until SetUpTestSuite has run; shared by the tests, which therefore add their own files
  // under names of their own.
  static inline test::TempDir* work_ = nullptr;
  static inline test::DownloadServer* server_ = nullptr;
  static inline Ran signed_run_;
  static inline Ran unsigned_run_;
};

TEST_F(ReleaseTest, WritesEveryFileWithItsChecksum) {
  const std::vector<std::string> files = {
      "manifest.json",
      "motion.zxp",
      "linked.zxp",
      "SHA256SUMS",
      "launcher/latest.json",
      "launcher/" + setup_name(),
      "launcher/korvale.exe",
      "launcher/korvale-serve.exe",
      "launcher/" + linux_name(),
      fmt::format("launcher/korvale-launcher_{}_amd64.deb", next_version())};
  for (const std::string& file : files) {
    EXPECT_TRUE(fs::is_regular_file(out() / file)) << file;
  }
  // sha256sum runs inside the release folder because the sums name files relative to it. With
  // --strict a badly formed line fails too and is not just skipped.
  const Ran sums = run(fmt::format("cd {} && sha256sum --strict -c SHA256SUMS", quoted(out())));
  EXPECT_EQ(sums.status, 0) << sums.output;
  // Ten files are listed above, but SHA256SUMS cannot hold its own sum, which leaves nine; the
  // three winget manifests make twelve.
  EXPECT_EQ(occurrences(sums.output, ": OK"), 12u) << sums.output;  // the files above and winget/
  EXPECT_EQ(occurrences(signed_run_.output, "UNSIGNED"), 0u);
}

TEST_F(ReleaseTest, SignsEveryWindowsProgramAndAChangedByteFailsVerification) {
  for (const std::string& file :
       std::vector<std::string>{setup_name(), "korvale.exe", "korvale-serve.exe"}) {
    const Ran verified = verify(launcher(file));
    EXPECT_EQ(verified.status, 0) << file << "\n" << verified.output;
  }
  const fs::path changed = work_->path() / "changed.exe";
  std::string bytes = test::read_file(launcher("korvale.exe"));
  // Flipping one bit is sure to change the byte, whatever it was, and keeps the file's length, so
  // only its content can make the verification fail.
  bytes[bytes.size() / 2] ^= 0x01;
  test::write_file(changed, bytes);
  EXPECT_NE(verify(changed).status, 0);
}

// A missing certificate is no error: the release must still succeed, and the warning comes once
// although several Windows programs go unsigned.
TEST_F(ReleaseTest, WithoutACertificateTheReleaseIsUnsignedAndSaysSoOnce) {
  ASSERT_EQ(unsigned_run_.status, 0) << unsigned_run_.output;
  EXPECT_EQ(occurrences(unsigned_run_.output, "UNSIGNED"), 1u) << unsigned_run_.output;
  const fs::path setup = work_->path() / "unsigned" / "launcher" / setup_name();
  ASSERT_TRUE(fs::is_regular_file(setup));
  // Extracting succeeds only where there is a signature, so a failure on an existing file shows
  // that the setup has none.
  EXPECT_NE(run("osslsigncode extract-signature -in " + quoted(setup) + " -out " +
                quoted(work_->path() / "none.sig"))
                .status,
            0);
}

TEST_F(ReleaseTest, TheInstalledSetupIsSignedAndMatchesTheWingetManifests) {
  const fs::path prefix = work_->path() / "prefix";
  // The overrides turn off the libraries for which Wine would offer to install its .NET and HTML
  // packages, and the builder that would add menu entries to the desktop of whoever runs the test.
  const std::string wine_env = fmt::format(
      "WINEPREFIX={} WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml,winemenubuilder.exe=d'",
      quoted(prefix));
  // The prefix and its wineserver are removed whatever the test comes to.
  struct PrefixRemoval {
    // A reference is enough, because the path is declared before this object and so outlives it.
    const fs::path& prefix;
    ~PrefixRemoval() {
      run(fmt::format("sh {} remove {}", quoted(source_dir() / "cmake/wine_prefix.sh"),
                      quoted(prefix)));
    }
  } removal{prefix};
  // The prefix keeps its wineserver running, so it is ended once the setup is done: that writes
  // the registry to user.reg, read below.
  const Ran installed =
      run(fmt::format("sh {} create {} && {} wine {} /S && {} wineserver -k && {} wineserver -w",
                      quoted(source_dir() / "cmake/wine_prefix.sh"), quoted(prefix), wine_env,
                      quoted(launcher(setup_name())), wine_env, wine_env));
  ASSERT_EQ(installed.status, 0) << installed.output;
  const fs::path users = prefix / "drive_c" / "users";
  fs::path program_dir;
  // The folder's name depends on who runs Wine, so each user's folder is searched for the program.
  for (const auto& user : fs::directory_iterator(users)) {
    if (fs::exists(user.path() / "AppData/Local/Programs/KorvaleLauncher"))
      program_dir = user.path() / "AppData/Local/Programs/KorvaleLauncher";
  }
  ASSERT_FALSE(program_dir.empty());
  for (const char* file : {"KorvaleLauncher.exe", "uninstall.exe"}) {
    const Ran verified = verify(program_dir / file);
    EXPECT_EQ(verified.status, 0) << file << "\n" << verified.output;
  }

  // The uninstall entry the setup wrote, as winget reads it.
  const std::string hive = test::read_file(prefix / "user.reg");
  const auto uninstall = platform::wine::read_hive_key(
      hive, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\KorvaleLauncher");
  ASSERT_TRUE(uninstall.has_value());
  const auto* display_version = uninstall->find_value(u"DisplayVersion");
  ASSERT_NE(display_version, nullptr);
  const auto* display_name = uninstall->find_value(u"DisplayName");
  ASSERT_NE(display_name, nullptr);
  const auto* publisher = uninstall->find_value(u"Publisher");
  ASSERT_NE(publisher, nullptr);

  // Turns the YAML into JSON with Python, so that the test can use the parser it has. Parsing does
  // not throw: broken output gives a discarded value. A fatal assertion cannot be used here,
  // because the lambda returns a value.
  auto yaml = [](const fs::path& file) {
    const Ran read = run(
        "python3 -c 'import json,sys,yaml; print(json.dumps(yaml.safe_load(open(sys.argv[1]))))' " +
        quoted(file));
    EXPECT_EQ(read.status, 0) << read.output;
    return Json::parse(read.output, nullptr, false);
  };
  std::string identifier;
  for (const auto& entry : fs::directory_iterator(out() / "winget")) {
    const std::string name = entry.path().filename().string();
    // The identifier is taken from the file name, A.B from A.B.installer.yaml, and has to lead to
    // the other two manifests and appear inside all three.
    if (name.ends_with(".installer.yaml"))
      identifier = name.substr(0, name.size() - std::string(".installer.yaml").size());
  }
  ASSERT_FALSE(identifier.empty());
  const Json version = yaml(out() / "winget" / (identifier + ".yaml"));
  const Json installer = yaml(out() / "winget" / (identifier + ".installer.yaml"));
  const Json locale = yaml(out() / "winget" / (identifier + ".locale.en-US.yaml"));
  // Keeps the 64 hex digits, which are the 32 bytes of the hash, and drops the file name; the
  // newline from cut is still at the end.
  const std::string sha256 =
      run("sha256sum " + quoted(launcher(setup_name())) + " | cut -c1-64").output;
  for (const Json* manifest : {&version, &installer, &locale}) {
    EXPECT_EQ((*manifest)["PackageIdentifier"], identifier);
    EXPECT_EQ((*manifest)["PackageVersion"], next_version());
    EXPECT_EQ((*manifest)["ManifestVersion"], "1.6.0");
  }
  EXPECT_EQ(version["ManifestType"], "version");
  EXPECT_EQ(version["DefaultLocale"], "en-US");
  EXPECT_EQ(locale["ManifestType"], "defaultLocale");
  EXPECT_EQ(locale["PackageName"], "Korvale for Editor");
  EXPECT_EQ(installer["ManifestType"], "installer");
  EXPECT_EQ(installer["InstallerType"], "nullsoft");
  EXPECT_EQ(installer["Scope"], "user");
  EXPECT_EQ(installer["UpgradeBehavior"], "install");
  // Compares the whole object, so an extra switch fails as much as a wrong one.
  EXPECT_EQ(installer["InstallerSwitches"],
            Json::parse(R"({"Silent": "/S", "SilentWithProgress": "/P"})"));
  EXPECT_EQ(installer["ProductCode"], "KorvaleLauncher");  // the uninstall key's name
  const Json& entry = installer["AppsAndFeaturesEntries"][0];
  EXPECT_EQ(entry["ProductCode"], "KorvaleLauncher");
  // The manifest is UTF-8 and the registry UTF-16, so the manifest's text is converted before the
  // two are compared.
  EXPECT_EQ(utf8_to_utf16_lossy(entry["DisplayVersion"].get<std::string>()),
            registry_text(*display_version));
  EXPECT_EQ(utf8_to_utf16_lossy(entry["DisplayName"].get<std::string>()),
            registry_text(*display_name));
  EXPECT_EQ(utf8_to_utf16_lossy(entry["Publisher"].get<std::string>()), registry_text(*publisher));
  const Json& windows = installer["Installers"][0];
  EXPECT_EQ(windows["Architecture"], "x64");
  EXPECT_EQ(windows["InstallerUrl"], server_->url("/updater/launcher/" + setup_name()));
  // The manifest writes the hash in capitals while sha256sum prints small letters; taking 64
  // characters also removes the newline.
  std::string upper = sha256.substr(0, 64);
  for (char& c : upper)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(windows["InstallerSha256"], upper);
}

TEST_F(ReleaseTest, TheLauncherTakesTheUpdateAndInstallsFromTheCatalogue) {
  test::WinePrefix prefix;
  const fs::path target = work_->path() / "installed-launcher";
  // An ordinary file takes the place of the launcher's program, so the update can replace it
  // without touching the one under test.
  test::write_file(target, "the running program");
  // The public key goes in as the base64 of the whole key file, with -w0 so that no line break
  // gets into the argument. SSL_CERT_FILE makes the program accept the test server's certificate,
  // and WINEPREFIX decides where extensions are installed.
  test::ServeProcess serve(test::ServeConfig{
      {"--catalogue-url", server_->url("/updater/manifest.json"), "--update-endpoint",
       server_->url("/updater/launcher/latest.json"), "--update-pubkey",
       run("base64 -w0 " + quoted(work_->path() / "release.pub")).output, "--update-target",
       target.string()},
      {{"NO_COLOR", "1"},
       {"SSL_CERT_FILE", server_->certificate().string()},
       {"WINEPREFIX", prefix.path().string()}}});

  const Json offer = serve.invoke("updater.check");
  ASSERT_EQ(offer["ok"], true) << offer.dump();
  EXPECT_EQ(offer["value"]["version"], next_version());
  const Json installed = serve.invoke("updater.download_and_install");
  ASSERT_EQ(installed["ok"], true) << installed.dump();
  // The whole file must equal the released Linux program, so neither the old text nor a partial
  // download can pass.
  EXPECT_EQ(test::read_file(target), test::read_file(launcher(linux_name())));

  const Json catalogue = serve.invoke("fetch_manifest");
  ASSERT_EQ(catalogue["ok"], true) << catalogue.dump();
  const Json& plugins = catalogue["value"]["plugins"];
  ASSERT_EQ(plugins.size(), 2u) << plugins.dump();
  // Looks the extension up by its identifier, so the order of the catalogue does not matter.
  const auto released = std::find_if(plugins.begin(), plugins.end(), [](const Json& entry) {
    return entry["id"] == "com.korvale.releasetest";
  });
  ASSERT_NE(released, plugins.end()) << plugins.dump();
  const Json& plugin = *released;
  EXPECT_EQ(plugin["hostApp"], "afterEffects");
  // The address and the checksum are taken from the catalogue as they stand, so a successful
  // install also shows that they fit the package being served.
  const Json extension = serve.invoke("install_plugin", {{"bundleId", plugin["id"]},
                                                         {"zxpUrl", plugin["zxpUrl"]},
                                                         {"expectedSha256", plugin["sha256"]},
                                                         {"scope", "user"}});
  ASSERT_EQ(extension["ok"], true) << extension.dump();
  // Reads a file from inside the package, found under its bundle identifier in the user's
  // extension folder, to show that it was unpacked and not just downloaded.
  EXPECT_EQ(test::read_file(prefix.user_extensions() / "com.korvale.releasetest" / "index.html"),
            "<p>release test</p>");
}

}  // namespace
}  // namespace korvale
