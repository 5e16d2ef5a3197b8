// The update operations through korvale-serve: the same permission gate and event channel as the
// page uses, a real HTTPS feed and a release signed by the real minisign program.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/download_server.h"
#include "support/serve_process.h"
#include "support/temp_dir.h"
#include "updater/minisign_tool.h"
#include "updater/programs.h"

namespace korvale {
namespace {

size_t count_of(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++count;
  return count;
}

TEST(ServeUpdater, ChecksInstallsAndRestartsThroughTheBridge) {
  test::DownloadServer server({.https = true, .root = {}});
  test::MinisignKeys keys;
  test::TempDir install_dir;
  const auto target = install_dir / "korvale-launcher";
  test::write_file(target, "old program");

  const std::string program = test::linux_program("new program\n" + std::string(50000, '#'));
  server.put_file("/releases/launcher-0.4.0", program);
  const std::string signature = keys.sign(server.root() / "releases/launcher-0.4.0");
  server.put_file("/latest.json", Json{{"version", "0.4.0"},
                                       {"pub_date", "2026-12-01T10:00:00Z"},
                                       {"url", server.url("/releases/launcher-0.4.0")},
                                       {"signature", test::base64(signature)}}
                                      .dump());

  test::ServeProcess serve({{"--update-endpoint", server.url("/latest.json"), "--update-pubkey",
                             keys.public_key_setting(), "--update-target", target.string()},
                            {{"NO_COLOR", "1"}, {"SSL_CERT_FILE", server.certificate().string()}}});
  EXPECT_EQ(serve.invoke("updater.check"),
            Json::parse(R"({"ok": true, "value": {"version": "0.4.0", "currentVersion": "0.3.13",
                "notes": null, "date": "2026-12-01T10:00:00Z", "installable": true}})"));
  EXPECT_EQ(serve.invoke("updater.download_and_install"),
            Json::parse(R"({"ok": true, "value": null})"));
  EXPECT_EQ(test::read_file(target), program);
  // The operations the page does not use stay unknown, though granted.
  EXPECT_EQ(serve.invoke("updater.install"),
            Json::parse(R"({"ok": false, "error": "Command updater.install not found"})"));

  // The restart answers, then runs the program again in the same process.
  EXPECT_EQ(serve.invoke("process.restart"), Json::parse(R"({"ok": true, "value": null})"));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (count_of(serve.output(), "listening on ") < 2 &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(count_of(serve.output(), "listening on "), 2u) << serve.output();
  EXPECT_EQ(count_of(serve.output(), "Korvale Plugin Launcher v0.3.13 starting"), 2u);
}

}  // namespace
}  // namespace korvale
