// korvale.exe as a script on a Windows seat runs it (under Wine, in the test run's prefix): list,
// install from the catalogue served by the test download server or from a package file, and
// remove, checked by what it prints, its exit status and what it leaves in the user's extensions
// folder.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdio>

#include "build_config.h"
#include "cli/korvale_process.h"
#include "common/json.h"
#include "common/text.h"
#include "install/zip_builder.h"
#include "platform/platform.h"
#include "platform/win32/win32_text.h"
#include "support/download_server.h"
#include "support/temp_dir.h"
#include "support/wine_prefix.h"

namespace korvale {
namespace {

namespace fs = std::filesystem;
using test::KorvaleRun;
using test::read_file;
using test::sha256_hex;
using test::write_file;

std::string make_package(std::string_view bundle_id, std::string_view version) {
  return test::package_bytes(bundle_id, version, std::string(4096, 'x'));
}
// Text as a console program on Windows may end its lines; the comparisons use "\n".
std::string without_carriage_returns(std::string text) {
  std::erase(text, '\r');
  return text;
}

// The catalogue: grade is not installed, cuts has an update over the installed 1.0.0, and the
// studio's own extension is installed without being in the catalogue. The run's prefix has no
// Adobe host, so no host is present.
class KorvaleExe : public testing::Test {
 protected:
  void SetUp() override {
    grade_ = make_package("com.k.grade", "2.0.0");
    server_.put_file("/packages/grade-2.0.0.zxp", grade_);
    server_.put_file("/packages/cuts-1.2.0.zxp", make_package("com.k.cuts", "1.2.0"));
    const Json plugins = Json::array({
        entry("com.k.grade", "Grade Kit", "afterEffects", "2.0.0", "/packages/grade-2.0.0.zxp",
              sha256_hex(grade_)),
        entry("com.k.cuts", "Smart Cuts", "premiere", "1.2.0", "/packages/cuts-1.2.0.zxp", nullptr),
        entry("com.k.broken", "Broken", "premiere", "1.0.0", "/packages/missing.zxp", nullptr),
    });
    server_.put_file("/updater/manifest.json",
                     Json({{"schemaVersion", 1}, {"plugins", plugins}}).dump());
    preinstall("com.k.cuts", "1.0.0");
    preinstall("com.studio.own", "0.1");
  }

  Json entry(std::string_view id, std::string_view name, std::string_view host,
             std::string_view version, std::string_view path, Json sha256) const {
    return {{"id", id},
            {"name", name},
            {"hostApp", host},
            {"latestVersion", version},
            {"zxpUrl", server_.url(path)},
            {"sha256", sha256}};
  }

  void preinstall(std::string_view id, std::string_view version) const {
    write_file(extension(id) / "CSXS" / "manifest.xml", test::manifest_xml(version, id));
    write_file(extension(id) / fmt::format("v{}.bin", version), "installed before");
  }

  fs::path extension(std::string_view id) const { return prefix_.user_extensions() / id; }

  KorvaleRun korvale(std::vector<std::string> args) const {
    args.insert(args.begin(), {"--catalogue-url", server_.url("/updater/manifest.json")});
    KorvaleRun run = test::run_korvale(args, {{"SPDLOG_LEVEL", std::nullopt}});
    run.out = without_carriage_returns(run.out);
    run.err = without_carriage_returns(run.err);
    return run;
  }

  test::WinePrefix prefix_;  // empties the user's extensions before and after
  test::DownloadServer server_;
  std::string grade_;
};

TEST_F(KorvaleExe, ListsAsJsonInTheSameShape) {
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
  const KorvaleRun run = korvale({"list", "--json"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(
      Json::parse(run.out),
      Json::array({
          row("com.k.grade", "Grade Kit", "afterEffects", nullptr, "2.0.0", "notInstalled", false),
          row("com.k.cuts", "Smart Cuts", "premiere", "1.0.0", "1.2.0", "updateAvailable", false),
          row("com.k.broken", "Broken", "premiere", nullptr, "1.0.0", "notInstalled", false),
          row("com.studio.own", nullptr, nullptr, "0.1", nullptr, "notInCatalogue", nullptr),
      }));
  EXPECT_EQ(run.err, "");
}

// The help speaks of this system: the user's extensions folder, not a Wine prefix.
TEST_F(KorvaleExe, HelpSpeaksOfWindows) {
  const KorvaleRun run = korvale({"--help"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("%APPDATA%\\Adobe\\CEP\\extensions"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("WINE"), std::string::npos) << run.out;
}

struct LineCase {
  const char* what;
  std::vector<std::string> args;
  int status;
  std::string out;  // a text standard output holds
  std::string err;  // a text standard error holds
};

void expect_line(const LineCase& line, const KorvaleRun& run) {
  EXPECT_EQ(run.status, line.status) << run.out << run.err;
  EXPECT_NE(run.out.find(line.out), std::string::npos) << run.out;
  EXPECT_NE(run.err.find(line.err), std::string::npos) << run.err;
  if (line.err.empty()) {
    EXPECT_EQ(run.err, "");
  }
}

// One after the other on the same folder: each line sees what the lines before it left.
TEST_F(KorvaleExe, InstallsAndRemovesInTheUsersExtensionsFolder) {
  const LineCase install{"install by bundle id",
                         {"install", "com.k.grade"},
                         0,
                         fmt::format("Installed com.k.grade 2.0.0 for this user in {}\n",
                                     extension("com.k.grade").string()),
                         "korvale: com.k.grade: warning: this package is not signed"};
  expect_line(install, korvale(install.args));
  EXPECT_EQ(read_file(extension("com.k.grade") / "CSXS" / "manifest.xml"),
            test::manifest_xml("2.0.0", "com.k.grade"));
  EXPECT_TRUE(fs::exists(extension("com.k.grade") / "v2.0.0.bin"));

  const LineCase lines[] = {
      {"a usage error", {"install"}, 2, "", "install needs"},
      {"a package the server lacks",
       {"install", "com.k.broken"},
       1,
       "",
       "korvale: com.k.broken: http: HTTP status client error (404 Not Found)"},
      {"a digest that does not match",
       {"install", "com.k.cuts", "--sha256", std::string(64, '0')},
       1,
       "",
       "korvale: com.k.cuts: the package's SHA-256 digest"},
      {"the installed state", {"list", "--installed"}, 0, "com.k.grade", ""},
      {"remove",
       {"remove", "com.k.grade", "com.studio.own"},
       0,
       "Removed com.k.grade\nRemoved com.studio.own\n",
       ""},
      {"remove again", {"remove", "com.k.grade"}, 0, "com.k.grade was not installed\n", ""},
      {"the bundle-id rule",
       {"remove", "a:b"},
       1,
       "",
       "korvale: a:b: invalid bundle id \"a:b\": not a valid folder name\n"},
  };
  for (const LineCase& line : lines) {
    SCOPED_TRACE(line.what);
    expect_line(line, korvale(line.args));
  }
  EXPECT_FALSE(fs::exists(extension("com.k.grade")));
  EXPECT_FALSE(fs::exists(extension("com.studio.own")));
  // The failed installs left the previous version in place.
  EXPECT_EQ(read_file(extension("com.k.cuts") / "CSXS" / "manifest.xml"),
            test::manifest_xml("1.0.0", "com.k.cuts"));
}

// Runs korvale.exe with `args` (no quoting needed) through the command interpreter, as a batch
// file would, and collects its standard output.
KorvaleRun run_from_command_interpreter(const std::vector<std::string>& args) {
  const auto program = platform::environment("KORVALE_CLI");
  if (!program)
    throw std::runtime_error("KORVALE_CLI names no program");
  std::string line = "\"" + *program + "\"";
  for (const std::string& arg : args)
    line += " \"" + arg + "\"";
  // The command interpreter takes off one outer pair of quotes when the line holds several.
  const auto wide_line = platform::win32::to_wide("\"" + line + "\"");
  KorvaleRun run;
  std::FILE* pipe = _wpopen(wide_line->c_str(), L"rb");
  if (pipe == nullptr)
    return run;
  char buffer[4096];
  for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
    run.out.append(buffer, got);
  run.status = _pclose(pipe);
  return run;
}

TEST_F(KorvaleExe, InstallsAPackageFileByItsUnicodeNameAndRemovesIt) {
  test::TempDir folder;
  // pakét-日本.zxp: reached by its UTF-16 name whatever the code page.
  const fs::path package = folder.path() / fs::path(u8"pak\u00e9t-\u65e5\u672c.zxp");
  test::write_zip(package, {test::zip_file("CSXS/manifest.xml",
                                           "<ExtensionManifest ExtensionBundleId=\"com.k.win\" "
                                           "ExtensionBundleVersion=\"1.5\"/>")});

  const KorvaleRun installed =
      run_from_command_interpreter({"install", path_text(package), "--json"});
  ASSERT_EQ(installed.status, 0) << installed.out;
  EXPECT_EQ(Json::parse(installed.out)[0]["value"]["installPath"],
            path_text(extension("com.k.win")));
  EXPECT_TRUE(path_text(extension("com.k.win")).starts_with("C:\\users\\"))
      << path_text(extension("com.k.win"));
  EXPECT_TRUE(fs::exists(extension("com.k.win") / "CSXS" / "manifest.xml"));

  // Windows folder names ignore case: the id in capitals is the same extension.
  const KorvaleRun removed = run_from_command_interpreter({"remove", "COM.K.WIN"});
  EXPECT_EQ(removed.status, 0) << removed.out;
  EXPECT_FALSE(fs::exists(extension("com.k.win")));

  EXPECT_TRUE(run_from_command_interpreter({"--version"})
                  .out.starts_with("korvale " + std::string(build::version())));
}

}  // namespace
}  // namespace korvale
