// The loopback bridge under load: many event listeners at once, listeners that stop reading or go
// away, and calls that must go on meanwhile. Everything runs on 127.0.0.1.
#include <gtest/gtest.h>

#include <future>

#include <fmt/format.h>

#include "install/zip_builder.h"
#include "support/download_server.h"
#include "support/event_streams.h"
#include "support/serve_process.h"
#include "support/wine_prefix.h"

namespace korvale {
namespace {

using test::EventStreams;
using test::incompressible_bytes;
using test::SseEvent;

constexpr size_t kMaxStreams = 256;
// A bound that only a fault reaches, never a measure of speed.
constexpr auto kLimit = std::chrono::seconds(120);
constexpr const char* kProgress = "plugin:install-progress";

// The install events of one extension among everything a listener received.
std::vector<Json> install_events(const std::vector<SseEvent>& events, const std::string& id) {
  std::vector<Json> found;
  for (const SseEvent& event : events) {
    const Json payload = Json::parse(event.data, nullptr, false);
    if (event.event == kProgress && payload.value("bundleId", "") == id)
      found.push_back(payload);
  }
  return found;
}

size_t done_events(const std::vector<SseEvent>& events) {
  size_t done = 0;
  for (const SseEvent& event : events)
    done += event.event == kProgress && event.data.find(R"("phase":"done")") != std::string::npos;
  return done;
}

// One install as a listener saw it, in order: "downloading" with growing byte counts,
// "installing", then "done".
void expect_whole_install(const std::vector<SseEvent>& events, const std::string& id) {
  const std::vector<Json> seen = install_events(events, id);
  ASSERT_GE(seen.size(), 3u) << id;
  std::uint64_t downloaded = 0;
  for (size_t i = 0; i + 2 < seen.size(); ++i) {
    EXPECT_EQ(seen[i]["phase"], "downloading") << id << " event " << i;
    EXPECT_GE(seen[i]["bytesDone"].get<std::uint64_t>(), downloaded) << id << " event " << i;
    downloaded = seen[i]["bytesDone"].get<std::uint64_t>();
  }
  EXPECT_EQ(seen[seen.size() - 2]["phase"], "installing") << id;
  EXPECT_EQ(seen.back()["phase"], "done") << id;
}

bool same_events(const std::vector<SseEvent>& a, const std::vector<SseEvent>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
    return x.event == y.event && x.data == y.data;
  });
}

class EventStreamLoad : public ::testing::Test {
 protected:
  // The page listens to the install events, as the application's page does.
  EventStreamLoad() { serve_.invoke("event.listen", {{"event", kProgress}}); }

  // Serves a package of `size` bytes for `id` at /<id>.zxp.
  void serve_package(const std::string& id, size_t size) {
    test::TempDir scratch;
    test::write_zip(
        scratch / "p.zxp",
        {test::zip_folder("CSXS/"), test::zip_file("CSXS/manifest.xml", test::manifest_xml("1.0")),
         test::zip_file("payload.bin", incompressible_bytes(size, static_cast<unsigned>(id.size())),
                        test::ZipEntry::Method::kStore)});
    server_.put_file("/" + id + ".zxp", test::read_file(scratch / "p.zxp"));
  }

  test::HttpAnswer install(const std::string& id) {
    return serve_.call("install_plugin",
                       {{"bundleId", id}, {"zxpUrl", server_.url("/" + id + ".zxp")}});
  }

  // Runs `installs` and as many lists at once; expects every one to be answered with a value.
  void install_and_list_at_once(const std::vector<std::string>& installs) {
    std::vector<std::future<test::HttpAnswer>> calls;
    for (const std::string& id : installs) {
      calls.push_back(std::async(std::launch::async, [this, id] { return install(id); }));
      calls.push_back(
          std::async(std::launch::async, [this] { return serve_.call("list_installed_plugins"); }));
    }
    for (auto& call : calls) {
      const test::HttpAnswer answer = call.get();
      EXPECT_EQ(answer.status, 200) << answer.body;
      EXPECT_EQ(answer.json()["ok"], true) << answer.body;
    }
  }

  test::WinePrefix prefix_;
  test::DownloadServer server_;
  test::ServeProcess serve_{{{}, {{"WINEPREFIX", prefix_.path().string()}, {"NO_COLOR", "1"}}}};
};

TEST_F(EventStreamLoad, EveryListenerReceivesEveryEventWhileInstallsAndListsRun) {
  std::vector<std::string> ids;
  for (int i = 0; i < 20; ++i) {
    ids.push_back("com.korvale.load" + std::to_string(i));
    serve_package(ids.back(), 1024 * 1024 + static_cast<size_t>(i));
  }
  EventStreams streams(serve_.port(), serve_.token());
  for (size_t i = 0; i < kMaxStreams; ++i)
    ASSERT_EQ(streams.open().status, 200) << "stream " << i;

  install_and_list_at_once(ids);

  ASSERT_TRUE(streams.wait_until(
      [&] {
        for (size_t i = 0; i < kMaxStreams; ++i) {
          if (done_events(streams.events(i)) < ids.size())
            return false;
        }
        return true;
      },
      kLimit));
  const std::vector<SseEvent> first = streams.events(0);
  for (const std::string& id : ids)
    expect_whole_install(first, id);
  for (size_t i = 1; i < kMaxStreams; ++i) {
    EXPECT_TRUE(same_events(streams.events(i), first)) << "stream " << i;
    EXPECT_FALSE(streams.ended(i)) << "stream " << i;
  }
}

TEST_F(EventStreamLoad, AListenerOverTheLimitIsRefusedUntilAnotherGoesAway) {
  EventStreams streams(serve_.port(), serve_.token());
  for (size_t i = 0; i < kMaxStreams; ++i)
    ASSERT_EQ(streams.open().status, 200) << "stream " << i;

  const EventStreams::Opened refused = streams.open();
  EXPECT_EQ(refused.status, 503);
  EXPECT_EQ(refused.body, "too many event streams: at most 256 may be open at once\n");
  EXPECT_FALSE(refused.stream);
  // Calls keep their own workers.
  EXPECT_EQ(serve_.call("list_installed_plugins").json(),
            (Json{{"ok", true}, {"value", Json::array()}}));

  // A page that went away gives its place back, and only its place.
  streams.close(0);
  EXPECT_TRUE(streams.wait_until([&] { return streams.open().status == 200; }, kLimit));
  EXPECT_EQ(streams.open().status, 503);
}

TEST_F(EventStreamLoad, AStalledListenerIsDroppedWithoutHoldingUpTheOthers) {
  EventStreams streams(serve_.port(), serve_.token());
  const size_t stalled = streams.open(/*stalled=*/true).stream.value();
  const size_t healthy = streams.open().stream.value();

  // Slow downloads send a progress event for every small piece. Rounds of them go on until the
  // stalled listener has fallen too far behind, a few hundred kilobytes of events.
  std::vector<std::string> ids;
  for (int round = 0; round < 10; ++round) {
    const size_t first = ids.size();
    for (int i = 0; i < 12; ++i) {
      ids.push_back(fmt::format("com.korvale.slow.round{}.extension{}", round, i));
      serve_package(ids.back(), 512 * 1024);
      server_.set_rule("/" + ids.back() + ".zxp",
                       {{"slow", {{"bytes", 1024}, {"interval_ms", 1}}}});
    }
    install_and_list_at_once({ids.begin() + first, ids.end()});
    ASSERT_TRUE(streams.wait_until(
        [&] { return done_events(streams.events(healthy)) == ids.size(); }, kLimit));
    if (streams.wait_until([&] { return streams.ended(stalled); }, std::chrono::seconds(2)))
      break;
  }

  EXPECT_TRUE(streams.ended(stalled));
  EXPECT_TRUE(streams.reset(stalled));
  EXPECT_FALSE(streams.ended(healthy));
  const std::vector<SseEvent> received = streams.events(healthy);
  for (const std::string& id : ids)
    expect_whole_install(received, id);
  EXPECT_EQ(done_events(received), ids.size());
}

}  // namespace
}  // namespace korvale
