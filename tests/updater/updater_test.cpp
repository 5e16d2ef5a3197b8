// The self-update against a real HTTPS download server, with artifacts signed by the real
// minisign program.
#include "updater/updater.h"

#include <gtest/gtest.h>

#include <numeric>

#include "support/temp_dir.h"
#include "updater/programs.h"
#include "updater/update_feed_fixture.h"

namespace korvale::updater {
namespace {

// The running version is 0.3.13, as the user agent below shows. A pre-release ranks below its
// release, so 0.4.0-beta.1 is offered while 0.3.13-rc.1 is not. Build metadata has no weight, so
// 0.3.13+rebuild.2 equals the running version.
TEST_F(UpdaterTest, OffersOnlyAVersionNewerThanTheRunningOne) {
  const struct {
    const char* version;
    bool offered;
  } cases[] = {{"0.3.14", true},           {"0.4.0-beta.1", true}, {"1.0.0", true},
               {"0.3.13", false},          {"0.3.12", false},      {"0.3.13-rc.1", false},
               {"0.3.13+rebuild.2", false}};
  Updater updater(settings());
  for (const auto& c : cases) {
    publish(c.version, "program", keys_);
    // The result has two levels: an error when the check itself fails, and an empty optional when
    // it worked but found nothing newer. A version that is not offered must give the second.
    const auto offer = updater.check();
    ASSERT_TRUE(offer) << c.version << ": " << offer.error().text();
    EXPECT_EQ(offer->has_value(), c.offered) << c.version;
  }
  // One GET of the one address per check, with the launcher's user agent.
  const auto requests = server_.requests_for(kFeedPath);
  ASSERT_EQ(requests.size(), std::size(cases));
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].header("user-agent"), "KorvaleLauncher/0.3.13");
  // The total equals the feed requests, seven for seven checks, so check() reads the feed and
  // fetches no artifact.
  EXPECT_EQ(server_.requests().size(), std::size(cases));

  publish("0.4.0", "program", keys_);
  const auto offer = updater.check();
  ASSERT_TRUE(offer && offer->has_value());
  EXPECT_EQ((*offer)->version_text, "0.4.0");
  EXPECT_EQ((*offer)->notes, "What is new in 0.4.0");
  EXPECT_EQ((*offer)->pub_date, "2026-12-01T10:00:00Z");
}

TEST_F(UpdaterTest, DownloadsVerifiesAndReplacesTheProgramWithEitherSignatureForm) {
  SKIP_INSTALLING_ON_WINDOWS();
  // Minisign marks a signature "Ed" when it covers the file itself (the legacy form) and "ED" when
  // it covers a hash of the file; both must be accepted.
  for (const bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "Ed" : "ED");
    const std::string program = test::linux_program(std::string(300000, '#'));
    publish(legacy ? "0.5.0" : "0.4.0", program, keys_, legacy);
    Updater updater(settings());
    ASSERT_TRUE(updater.check());
    std::vector<DownloadEvent> events;
    const auto installed =
        updater.download_and_install([&](const DownloadEvent& e) { events.push_back(e); });
    ASSERT_TRUE(installed) << installed.error().text();

    EXPECT_EQ(test::read_file(target_), program);
    EXPECT_EQ(fs::status(target_).permissions() & fs::perms::all,
              fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                  fs::perms::others_read | fs::perms::others_exec);
    EXPECT_EQ(install_folder(), std::vector<std::string>{"korvale-launcher"});

    // Started, at least one progress event and finished make three. The sum below leaves out the
    // first and the last, so the chunk lengths between them must add up to the whole program.
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front().kind, DownloadEvent::Kind::kStarted);
    EXPECT_EQ(events.front().content_length, program.size());
    EXPECT_EQ(events.back().kind, DownloadEvent::Kind::kFinished);
    const auto bytes = std::accumulate(events.begin() + 1, events.end() - 1, std::uint64_t{0},
                                       [](std::uint64_t sum, const DownloadEvent& e) {
                                         EXPECT_EQ(e.kind, DownloadEvent::Kind::kProgress);
                                         return sum + e.chunk_length;
                                       });
    EXPECT_EQ(bytes, program.size());
    // Both rounds install the same bytes, so without the old program put back the second
    // comparison would hold even if nothing had been installed.
    test::write_file(target_, kOldProgram);
  }
}

// No case calls check() first: download_and_install() finds the update by itself and then stops at
// the signature. The cases share one target file, so each must leave it as the next one expects
// it.
TEST_F(UpdaterTest, RefusesAnArtifactThatDoesNotVerifyAndKeepsTheProgram) {
  const MinisignKeys stranger;
  // The last argument of publish() is the text that gets signed when it differs from the one
  // served: "good program" is signed, "evil program" is downloaded.
  const struct {
    const char* what;
    std::function<void()> publish;
    const char* error_start;
  } cases[] = {
      {"tampered artifact", [&] { publish("0.4.0", "evil program", keys_, false, "good program"); },
       "signature verification failed: the file does not match its signature"},
      {"another key's signature", [&] { publish("0.4.0", "program", stranger); },
       "signature verification failed: the file was signed with another key"},
      {"signature of another file",
       [&] {
         // Both signatures come from the right key, so only the content can give the swap away:
         // the signature of "program" ends up in the feed that points at "another program".
         publish("0.4.0", "program", keys_);
         // kFeedPath starts with a slash. The + 1 drops it, because joining an absolute path with
         // / would discard root().
         const Json feed = Json::parse(test::read_file(server_.root() / (kFeedPath + 1)));
         const std::string signature =
             feed["platforms"]["linux-x86_64"]["signature"].get<std::string>();
         publish("0.4.1", "another program", keys_);
         Json swapped = Json::parse(test::read_file(server_.root() / (kFeedPath + 1)));
         swapped["platforms"]["linux-x86_64"]["signature"] = signature;
         server_.put_file(kFeedPath, swapped.dump());
       },
       "signature verification failed: the file does not match its signature"},
      {"legacy signature of a tampered artifact",
       [&] { publish("0.4.0", "evil program", keys_, true, "good program"); },
       "signature verification failed: the file does not match its signature"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.publish();
    Updater updater(settings());
    std::vector<DownloadEvent> events;
    const auto installed =
        updater.download_and_install([&](const DownloadEvent& e) { events.push_back(e); });
    ASSERT_FALSE(installed);
    EXPECT_TRUE(installed.error().text().starts_with(c.error_start)) << installed.error().text();
    EXPECT_EQ(test::read_file(target_), kOldProgram);
    EXPECT_EQ(install_folder(), std::vector<std::string>{"korvale-launcher"});
    ASSERT_FALSE(events.empty());
    // Finished marks the end of the transfer, not success: it is reported even though the
    // signature is refused.
    EXPECT_EQ(events.back().kind, DownloadEvent::Kind::kFinished);
  }
}

TEST_F(UpdaterTest, FailedTransfersLeaveNothingBehind) {
  const std::string program = test::linux_program(std::string(100000, 'p'));
  publish("0.4.0", program, keys_);
  Updater updater(settings());
  ASSERT_TRUE(updater.check());
  // The connection ends after 1000 bytes of a much longer program, so this failure comes when part
  // of the file has already arrived. The same Updater must still be able to install further down.
  server_.set_rule("/downloads/korvale-launcher-0.4.0", {{"drop_after", 1000}});
  const auto dropped = updater.download_and_install([](const DownloadEvent&) {});
  ASSERT_FALSE(dropped);
  EXPECT_TRUE(dropped.error().text().starts_with("http: ")) << dropped.error().text();
  server_.set_rule("/downloads/korvale-launcher-0.4.0", {{"status", 503}});
  const auto refused = updater.download_and_install([](const DownloadEvent&) {});
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().text().starts_with("http: HTTP status server error (503"))
      << refused.error().text();
  EXPECT_EQ(test::read_file(target_), kOldProgram);
  EXPECT_EQ(install_folder(), std::vector<std::string>{"korvale-launcher"});

  // Without an announced length the download still completes and verifies.
  SKIP_INSTALLING_ON_WINDOWS();
  // Chunked encoding carries no Content-Length, so the started event has no length to give. The
  // skip stands just above, not at the top, so that the failing transfers are also tested on
  // Windows.
  server_.set_rule("/downloads/korvale-launcher-0.4.0", {{"chunked", true}});
  std::optional<DownloadEvent> started;
  const auto installed = updater.download_and_install([&](const DownloadEvent& e) {
    if (e.kind == DownloadEvent::Kind::kStarted)
      started = e;
  });
  ASSERT_TRUE(installed) << installed.error().text();
  ASSERT_TRUE(started);
  EXPECT_FALSE(started->content_length.has_value());
  EXPECT_EQ(test::read_file(target_), program);
}

TEST_F(UpdaterTest, RefusesUnsafeAndUnreachableFeeds) {
  publish("0.4.0", "program", keys_);
  {
    UpdaterSettings plain = settings();
    // This is the test server's own port, so the empty request log shows that the scheme is
    // refused before anything is sent. The block must stay ahead of the ones that fetch the feed
    // and fill the log.
    plain.endpoint = "http://127.0.0.1:" + std::to_string(server_.port()) + kFeedPath;
    EXPECT_EQ(Updater(plain).check().error().text(),
              "the update feed must be served over https: " + plain.endpoint);
    EXPECT_TRUE(server_.requests().empty());
  }
  {
    // A certificate nobody vouches for.
    test::TempDir other_authority;
    test::make_self_signed_certificate(other_authority.path());
    // Undone at the end of the block, so that the later blocks accept the server's certificate
    // again.
    test::ScopedEnv untrusted;
    untrusted.set("SSL_CERT_FILE", (other_authority / "cert.pem").string());
    const auto check = Updater(settings()).check();
    ASSERT_FALSE(check);
    EXPECT_TRUE(check.error().text().starts_with("http: error sending request for url ("))
        << check.error().text();
  }
  {
    UpdaterSettings unreachable = settings();
    unreachable.endpoint = "https://127.0.0.1:1/updater/launcher/latest.json";
    const auto check = Updater(unreachable).check();
    ASSERT_FALSE(check);
    EXPECT_EQ(
        check.error().text(),
        "http: error sending request for url (https://127.0.0.1:1/updater/launcher/latest.json): "
        "the connection was refused (127.0.0.1)");
  }
  {
    // A plain-http download in an https feed.
    Json feed = Json::parse(test::read_file(server_.root() / (kFeedPath + 1)));
    // Only the download address changes; the feed still arrives over https. A connection attempt
    // to this port would give an "http: " error, so the expected text shows the scheme is checked
    // first.
    feed["platforms"]["linux-x86_64"]["url"] = "http://127.0.0.1:1/launcher";
    server_.put_file(kFeedPath, feed.dump());
    const auto installed = Updater(settings()).download_and_install([](const DownloadEvent&) {});
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error().text(),
              "the update must be downloaded over https: http://127.0.0.1:1/launcher");
  }
  // 0.3.10 is below the running 0.3.13. For check() that is an ordinary empty answer, but a
  // request to install it is an error.
  server_.put_file(kFeedPath, R"({"version": "0.3.10", "url": "https://x/y", "signature": "s"})");
  EXPECT_EQ(Updater(settings()).download_and_install([](const DownloadEvent&) {}).error().text(),
            "no update is available");
  EXPECT_EQ(test::read_file(target_), kOldProgram);
}

}  // namespace
}  // namespace korvale::updater
