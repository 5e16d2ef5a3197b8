// The self-update against a real HTTPS download server, with artifacts signed by the real
// minisign program.
#include "updater/updater.h"

#include <future>

#include <gtest/gtest.h>

#include <numeric>

#include "support/download_server.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "updater/minisign_tool.h"
#include "updater/programs.h"
#include "updater/updater_facility.h"

namespace korvale::updater {
namespace {

namespace fs = std::filesystem;
using test::DownloadServer;
using test::MinisignKeys;

constexpr const char* kFeedPath = "/updater/launcher/latest.json";
constexpr const char* kOldProgram = "#!/bin/sh\necho old launcher\n";

// Stops a case at the point where it installs: on Windows the install step starts the downloaded
// setup program and ends this process, so it runs there in a child (tests/win32).
#ifdef _WIN32
#define SKIP_INSTALLING_ON_WINDOWS() \
  GTEST_SKIP() << "the Windows install step ends the process; tests/win32 runs it in a child"
#else
#define SKIP_INSTALLING_ON_WINDOWS() static_cast<void>(0)
#endif

class UpdaterTest : public ::testing::Test {
 protected:
  UpdaterTest() {
    env_.set("SSL_CERT_FILE", server_.certificate().string());
    test::write_file(target_, kOldProgram);
    fs::permissions(target_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
  }

  UpdaterSettings settings() const {
    UpdaterSettings settings;
    settings.endpoint = server_.url(kFeedPath);
    settings.public_key = keys_.public_key_setting();
    settings.current_version = "0.3.13";
    settings.target = "linux-x86_64";
    settings.install_target = target_;
    settings.http.user_agent = "KorvaleLauncher/0.3.13";
    return settings;
  }

  // Publishes `content` as the download of `version`, signed by `signer`, and the feed that
  // offers it. `signed_content` is what the signature covers (the content itself by default).
  void publish(const std::string& version, const std::string& content, const MinisignKeys& signer,
               bool legacy = false, std::optional<std::string> signed_content = std::nullopt) {
    const std::string path = "/downloads/korvale-launcher-" + version;
    server_.put_file(path, signed_content.value_or(content));
    const std::string signature =
        signer.sign_release(server_.root() / path.substr(1), version, legacy);
    server_.put_file(path, content);
    const Json feed = {
        {"version", version},
        {"notes", "What is new in " + version},
        {"pub_date", "2026-12-01T10:00:00Z"},
        {"platforms",
         {{"windows-x86_64", {{"url", server_.url("/nothing.msi")}, {"signature", "x"}}},
          {"linux-x86_64", {{"url", server_.url(path)}, {"signature", test::base64(signature)}}}}}};
    server_.put_file(kFeedPath, feed.dump());
  }

  // The files beside the program: only the program itself, whatever happened.
  std::vector<std::string> install_folder() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(install_dir_.path()))
      names.push_back(entry.path().filename().string());
    return names;
  }

  DownloadServer server_{{.https = true, .root = {}}};
  test::ScopedEnv env_;
  MinisignKeys keys_;
  test::TempDir install_dir_;
  const fs::path target_ = install_dir_ / "korvale-launcher";
};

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
    const auto offer = updater.check();
    ASSERT_TRUE(offer) << c.version << ": " << offer.error().text();
    EXPECT_EQ(offer->has_value(), c.offered) << c.version;
  }
  // One GET of the one address per check, with the launcher's user agent.
  const auto requests = server_.requests_for(kFeedPath);
  ASSERT_EQ(requests.size(), std::size(cases));
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].header("user-agent"), "KorvaleLauncher/0.3.13");
  EXPECT_EQ(server_.requests().size(), std::size(cases));

  publish("0.4.0", "program", keys_);
  const auto offer = updater.check();
  ASSERT_TRUE(offer && offer->has_value());
  EXPECT_EQ(update_json(**offer, "0.3.13", true),
            Json::parse(R"({"version": "0.4.0", "currentVersion": "0.3.13",
                "notes": "What is new in 0.4.0", "date": "2026-12-01T10:00:00Z",
                "installable": true})"));
}

TEST_F(UpdaterTest, DownloadsVerifiesAndReplacesTheProgramWithEitherSignatureForm) {
  SKIP_INSTALLING_ON_WINDOWS();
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
    test::write_file(target_, kOldProgram);
  }
}

TEST_F(UpdaterTest, RefusesAnArtifactThatDoesNotVerifyAndKeepsTheProgram) {
  const MinisignKeys stranger;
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
         publish("0.4.0", "program", keys_);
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
    EXPECT_EQ(events.back().kind, DownloadEvent::Kind::kFinished);
  }
}

TEST_F(UpdaterTest, FailedTransfersLeaveNothingBehind) {
  const std::string program = test::linux_program(std::string(100000, 'p'));
  publish("0.4.0", program, keys_);
  Updater updater(settings());
  ASSERT_TRUE(updater.check());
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
    plain.endpoint = "http://127.0.0.1:" + std::to_string(server_.port()) + kFeedPath;
    EXPECT_EQ(Updater(plain).check().error().text(),
              "the update feed must be served over https: " + plain.endpoint);
    EXPECT_TRUE(server_.requests().empty());
  }
  {
    // A certificate nobody vouches for.
    test::TempDir other_authority;
    test::make_self_signed_certificate(other_authority.path());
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
    feed["platforms"]["linux-x86_64"]["url"] = "http://127.0.0.1:1/launcher";
    server_.put_file(kFeedPath, feed.dump());
    const auto installed = Updater(settings()).download_and_install([](const DownloadEvent&) {});
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error().text(),
              "the update must be downloaded over https: http://127.0.0.1:1/launcher");
  }
  server_.put_file(kFeedPath, R"({"version": "0.3.10", "url": "https://x/y", "signature": "s"})");
  EXPECT_EQ(Updater(settings()).download_and_install([](const DownloadEvent&) {}).error().text(),
            "no update is available");
  EXPECT_EQ(test::read_file(target_), kOldProgram);
}

class RecordingSink final : public EventSink {
 public:
  void emit(std::string_view event, const Json& payload) override {
    const std::lock_guard lock(mutex_);
    events.push_back({{"event", event}, {"payload", payload}});
  }
  std::vector<Json> events;

 private:
  std::mutex mutex_;
};

// Calls one facility operation and waits for its answer.
Result<Json> call(void (UpdaterFacility::*operation)(Responder), UpdaterFacility& facility) {
  std::promise<Result<Json>> answer;
  (facility.*
   operation)(Responder([&answer](Result<Json> result) { answer.set_value(std::move(result)); }));
  return answer.get_future().get();
}

TEST_F(UpdaterTest, FacilityAnswersThePageAndSendsEveryDownloadStepBeforeTheAnswer) {
  SKIP_INSTALLING_ON_WINDOWS();
  RecordingSink sink;
  const std::string program = test::linux_program(std::string(40000, 'n'));
  server_.set_rule("/downloads/korvale-launcher-0.4.0",
                   {{"slow", {{"bytes", 16384}, {"interval_ms", 5}}}});
  {
    UpdaterFacility facility(settings(), sink);
    publish("0.3.13", program, keys_);
    EXPECT_EQ(call(&UpdaterFacility::check, facility)->dump(), "null");
    publish("0.4.0", program, keys_);
    EXPECT_EQ(call(&UpdaterFacility::check, facility)->at("version"), "0.4.0");
    const auto installed = call(&UpdaterFacility::download_and_install, facility);
    ASSERT_TRUE(installed) << installed.error().text();
    EXPECT_EQ(installed->dump(), "null");
    ASSERT_FALSE(sink.events.empty());
    EXPECT_EQ(sink.events.back()["payload"]["event"], "Finished");
    // Nothing newer is offered any more by this feed's check, and a failure is an error text.
    server_.put_file(kFeedPath, "not json");
    EXPECT_EQ(call(&UpdaterFacility::download_and_install, facility).error().text(),
              "invalid update feed: not a JSON document");
  }
  ASSERT_GE(sink.events.size(), 4u);
  for (const Json& event : sink.events)
    EXPECT_EQ(event["event"], kDownloadEvent);
  EXPECT_EQ(sink.events.front()["payload"],
            (Json{{"event", "Started"}, {"data", {{"contentLength", program.size()}}}}));
  EXPECT_EQ(sink.events[1]["payload"]["event"], "Progress");
  EXPECT_EQ(sink.events.back()["payload"], Json::parse(R"({"event": "Finished", "data": null})"));
  EXPECT_EQ(test::read_file(target_), program);
}

}  // namespace
}  // namespace korvale::updater
