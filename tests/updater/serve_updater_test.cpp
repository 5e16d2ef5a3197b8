// The update operations through korvale-serve: the same permission gate and event channel as the
// page uses, a real HTTPS feed and a release signed by the real minisign program.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

#include <fmt/format.h>

#include "build_config.h"
#include "support/download_server.h"
#include "support/serve_process.h"
#include "support/temp_dir.h"
#include "updater/minisign_tool.h"
#include "updater/programs.h"

namespace korvale {
namespace {

// Counts the places where the part starts. The search moves on by one character, so overlapping
// matches count too: "aa" is found twice in "aaa".
size_t count_of(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++count;
  return count;
}

// A feed offering 0.4.0, signed, and korvale-serve checking it and installing over `target`.
class ServeUpdaterTest : public ::testing::Test {
 protected:
  // The order matters: the release must be in the server's folder before it can be signed, the
  // feed needs the signature, and korvale-serve is started last, when all it may ask for is in
  // place.
  ServeUpdaterTest() {
    test::write_file(target_, "old program");
    server_.put_file("/releases/launcher-0.4.0", program_);
    // Signs the file where the server keeps it, so the trusted comment names launcher-0.4.0, the
    // same name the feed's address ends in.
    const std::string signature =
        keys_.sign_release(server_.root() / "releases/launcher-0.4.0", "0.4.0");
    server_.put_file("/latest.json", Json{{"version", "0.4.0"},
                                          {"pub_date", "2026-12-01T10:00:00Z"},
                                          {"url", server_.url("/releases/launcher-0.4.0")},
                                          {"signature", test::base64(signature)}}
                                         .dump());
    // The settings go in on the command line. SSL_CERT_FILE makes the child process accept the
    // test server's certificate, without which the HTTPS feed could not be fetched.
    serve_.emplace(
        test::ServeConfig{{"--update-endpoint", server_.url("/latest.json"), "--update-pubkey",
                           keys_.public_key_setting(), "--update-target", target_.string()},
                          {{"NO_COLOR", "1"}, {"SSL_CERT_FILE", server_.certificate().string()}}});
  }

  // Members are destroyed in reverse order, so korvale-serve goes first, before the server, the
  // keys and the folder it works with.
  test::DownloadServer server_{{.https = true, .root = {}}};
  test::MinisignKeys keys_;
  test::TempDir install_dir_;
  const std::filesystem::path target_ = install_dir_ / "korvale-launcher";
  // The padding makes the download more than a few bytes long, and the tag sets it apart from the
  // plain /bin/true.
  const std::string program_ = test::linux_program("new program\n" + std::string(50000, '#'));
  // Optional because its arguments are not known until the constructor's body has published the
  // feed.
  std::optional<test::ServeProcess> serve_;
};

TEST_F(ServeUpdaterTest, ChecksThroughTheBridge) {
  // The feed has no notes, which the page sees as null and not as a field left out.
  EXPECT_EQ(serve_->invoke("updater.check"), (Json{{"ok", true},
                                                   {"value",
                                                    {{"version", "0.4.0"},
                                                     {"currentVersion", build::version()},
                                                     {"notes", nullptr},
                                                     {"date", "2026-12-01T10:00:00Z"},
                                                     {"installable", true}}}}));
  // The operations the page does not use stay unknown, though granted.
  EXPECT_EQ(serve_->invoke("updater.install"),
            Json::parse(R"({"ok": false, "error": "Command updater.install not found"})"));
}

// Follows an update to its end: check, install, restart. The restart brings back korvale-serve and
// not the file just installed, which is /bin/true with a tag and would print nothing.
TEST_F(ServeUpdaterTest, InstallsAndRestartsThroughTheBridge) {
#ifdef _WIN32
  GTEST_SKIP() << "on Windows the install step starts the downloaded setup program and ends "
                  "korvale-serve (tests/win32 runs that step under Wine); replacing the program "
                  "and restarting in place is the Linux form";
#endif
  ASSERT_EQ(serve_->invoke("updater.check")["ok"], true);
  EXPECT_EQ(serve_->invoke("updater.download_and_install"),
            Json::parse(R"({"ok": true, "value": null})"));
  // Comparing the whole content shows that the download arrived complete and took the old
  // program's place.
  EXPECT_EQ(test::read_file(target_), program_);

  // The restart answers, then runs the program again in the same process.
  EXPECT_EQ(serve_->invoke("process.restart"), Json::parse(R"({"ok": true, "value": null})"));
  // The answer to the restart comes before the new start has printed anything, so the output is
  // polled every 50 ms, for at most 20 seconds.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (count_of(serve_->output(), "listening on ") < 2 &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // One line from the first start and one from the restart. Exactly two, so a program that kept
  // restarting would fail here.
  EXPECT_EQ(count_of(serve_->output(), "listening on "), 2u) << serve_->output();
  // The starting line must appear twice as well, which shows that the program ran from its
  // beginning and did not merely listen again.
  EXPECT_EQ(count_of(serve_->output(),
                     fmt::format("Korvale Plugin Launcher v{} starting", build::version())),
            2u);
}

}  // namespace
}  // namespace korvale
