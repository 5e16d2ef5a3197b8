// korvale verify and the install's warnings, as a script reads them: exit status, lines and JSON
// for a signed, an unsigned and a broken package, from a file, an address and the catalogue.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <thread>

#include "cli/korvale_process.h"
#include "common/json.h"
#include "common/text.h"
#include "install/zip_builder.h"
#include "support/download_server.h"
#include "support/temp_dir.h"
#include "support/wine_prefix.h"
#include "trust/signing_fixtures.h"

namespace korvale {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Each test gets a fresh fixture, so the prefix, scratch folder, server and package counter are
// not shared between tests. Packages are built on disk by package() and handed to the real program
// through korvale().
class KorvaleVerify : public ::testing::Test {
 protected:
  void SetUp() override { prefix_.activate(); }

  // The fixture package `name` as a .zxp file, after `tamper`.
  fs::path package(std::string_view name, const std::function<void(const fs::path&)>& tamper = {}) {
    // The counter keeps two packages of the same fixture apart: the first test builds signed-1,
    // unsigned-2 and signed-3, so a tampered copy never lands in the folder of an intact one.
    const std::string base = std::string(name) + "-" + std::to_string(++packages_);
    const fs::path folder = scratch_ / base;
    test::copy_fixture_package(name, folder);
    // Tampering comes after the copy and before the files are read, so the change ends up inside
    // the zip while the shared fixture stays as it was.
    if (tamper)
      tamper(folder);
    std::vector<test::ZipEntry> entries;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
      // Folders get no entry of their own; they show only in the entry names, which are relative
      // to the package root and use "/" on Windows too, as zip requires.
      if (entry.is_regular_file())
        entries.push_back(test::zip_file(fs::relative(entry.path(), folder).generic_string(),
                                         test::read_file(entry.path())));
    }
    const fs::path file = scratch_ / (base + ".zxp");
    test::write_zip(file, entries);
    return file;
  }

  // Runs korvale; its output with "\n" line ends (Windows writes "\r\n" on a console stream).
  test::KorvaleRun korvale(std::vector<std::string> args) {
    // Mapping SPDLOG_LEVEL to nothing unsets it for the child, so a log level set in the shell
    // that runs the tests can't change the output compared here.
    test::KorvaleRun run = test::run_korvale(args, {{"SPDLOG_LEVEL", std::nullopt}});
    for (std::string* text : {&run.out, &run.err})
      std::erase(*text, '\r');
    return run;
  }

  test::WinePrefix prefix_;
  test::TempDir scratch_;
  test::DownloadServer server_;
  int packages_ = 0;
};

// Pins the exit statuses a script can branch on: 0 for signed, even when the signer is self-signed
// and not trusted by the system, 3 for unsigned and 1 for broken.
TEST_F(KorvaleVerify, ExitsBySignatureAndSaysWhatItFound) {
  // A tamper case pairs a change with the problem text expected for it, so `apply` and `problem`
  // must come from the same case.
  const test::TamperCase changed = test::tamper_cases().front();
  struct Case {
    std::string what;
    fs::path file;
    int status;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"signed",
       package("signed"),
       0,
       {": signed\n", "  signer      CN=Korvale Test Signer, O=Korvale Tests\n",
        "  trust       self-signed, not trusted by this system\n", "  time stamp  none\n",
        "  files       5\n", "  hosts       needs Adobe Premiere Pro, which is not installed\n"}},
      {"unsigned",
       package("unsigned"),
       3,
       {": unsigned\n", "  files       5\n",
        "  warning     this package is not signed: the hosts load it only with their signature "
        "check switched off\n"}},
      {"broken", package("signed", changed.apply), 1, {": broken: " + changed.problem + "\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const test::KorvaleRun run = korvale({"verify", path_text(c.file)});
    EXPECT_EQ(run.status, c.status) << run.out << run.err;
    // Each line is looked for on its own: extra lines or another order pass, but a changed space
    // within a line fails.
    for (const std::string& line : c.lines)
      EXPECT_THAT(run.out, HasSubstr(line));
  }
}

TEST_F(KorvaleVerify, JsonFromAnAddressAndFromTheCatalogue) {
  server_.put_file("/p/signed.zxp", test::read_file(package("signed")));
  server_.put_file("/updater/manifest.json",
                   Json({{"schemaVersion", 1},
                         {"plugins", Json::array({{{"id", "com.korvale.signed"},
                                                   {"name", "Signed"},
                                                   {"hostApp", "premiere"},
                                                   {"latestVersion", "1.2.0"},
                                                   {"zxpUrl", server_.url("/p/signed.zxp")}}})}})
                       .dump());
  // The same package is reached by its address and then by its bundle id through the catalogue,
  // and both runs must give the same answer.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"verify", "--json", server_.url("/p/signed.zxp")},
        std::vector<std::string>{"--catalogue-url", server_.url("/updater/manifest.json"), "verify",
                                 "--json", "com.korvale.signed"}}) {
    const test::KorvaleRun run = korvale(args);
    // An ASSERT, since parsing the output of a failed run would throw and hide the status and
    // error text printed here.
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    const Json answer = Json::parse(run.out);
    EXPECT_EQ(answer["status"], "signed");
    EXPECT_EQ(answer["signer"], "CN=Korvale Test Signer, O=Korvale Tests");
    EXPECT_EQ(answer["files"], 5);
    EXPECT_EQ(answer["fit"], Json::array({"needs Adobe Premiere Pro, which is not installed"}));
  }
  // Passes when the downloads folder was never created or is empty. The exists() test must come
  // first, because is_empty() throws for a missing path.
  EXPECT_FALSE(fs::exists(prefix_.roaming() / "KorvaleLauncher/downloads") &&
               !fs::is_empty(prefix_.roaming() / "KorvaleLauncher/downloads"))
      << "the fetched packages are removed";
}

TEST_F(KorvaleVerify, InstallPrintsItsWarningsAndRefusesABrokenSignature) {
  // An unsigned package installs with status 0, though verify answers 3 for it; the doubt shows
  // only as warnings on standard error.
  const test::KorvaleRun installed = korvale({"install", path_text(package("unsigned"))});
  EXPECT_EQ(installed.status, 0) << installed.err;
  EXPECT_THAT(installed.err,
              HasSubstr("warning: this package is not signed: the hosts load it only with their "
                        "signature check switched off\n"));
  EXPECT_THAT(installed.err,
              HasSubstr("warning: needs Adobe Premiere Pro, which is not installed"));

  const test::TamperCase added = test::tamper_cases()[1];
  const test::KorvaleRun refused = korvale({"install", path_text(package("signed", added.apply))});
  EXPECT_EQ(refused.status, 1);
  EXPECT_THAT(refused.err, HasSubstr(added.problem));
  // Beyond the exit status, this checks that the refused package left no js/extra.js in the user's
  // extensions.
  EXPECT_FALSE(fs::exists(prefix_.user_extensions() / "com.korvale.signed/js/extra.js"));
}

#ifndef _WIN32
// Ctrl-C while verify unpacks its copy of a large package: the copy goes before the program ends.
TEST_F(KorvaleVerify, CtrlCRemovesTheUnpackedCopy) {
  // The child gets this empty folder as its TMPDIR, and the zip lies outside it, so whatever
  // appears here was put there by verify.
  const fs::path temp = scratch_ / "tmp";
  fs::create_directories(temp);
  const fs::path file = scratch_ / "large.zxp";
  // 160 << 20 is 167,772,160 bytes, enough to keep verify unpacking for a while, so that the
  // signal can arrive before it is done.
  test::write_zip(file, {test::zip_file("CSXS/manifest.xml", test::manifest_xml("1.0")),
                         test::zip_file("media/large.bin", std::string(size_t{160} << 20, '\0'))});
  test::KorvaleProcess verify({"verify", path_text(file)}, {{"TMPDIR", temp.string()}});
  bool unpacking = false;
  // Waits up to about 30 seconds (3000 rounds of 10 ms) for the first entry in the folder, so the
  // signal isn't sent before there is a copy to remove.
  for (int wait = 0; wait < 3000 && !unpacking; ++wait) {
    unpacking = !fs::is_empty(temp);
    if (!unpacking)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(unpacking) << "verify never unpacked into " << temp;
  verify.send(SIGINT);
  const test::KorvaleRun run = verify.finish();
  EXPECT_TRUE(fs::is_empty(temp)) << "the unpacked copy is left: exit " << run.status;
  // Verify may finish before the signal takes effect and then exits with another status; the
  // folder must be empty either way. With 130, the message tells a handled Ctrl-C from a death by
  // the signal itself, which finish() also reports as 130.
  if (run.status == 130) {
    EXPECT_THAT(run.err, HasSubstr(": cancelled\n"));
  }
}
#endif

}  // namespace
}  // namespace korvale
