// The page's side of the self-update: the update facility's answers and download events, against
// a real HTTPS download server with releases signed by the real minisign program.
#include "bridge/updater_facility.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <vector>

#include "updater/update_feed_fixture.h"

namespace korvale::bridge {
namespace {

using updater::kFeedPath;

class UpdaterFacilityTest : public updater::UpdaterTest {};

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

TEST_F(UpdaterFacilityTest, AnswersThePageAndSendsEveryDownloadStepBeforeTheAnswer) {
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
    const auto offer = call(&UpdaterFacility::check, facility);
    ASSERT_TRUE(offer) << offer.error().text();
    EXPECT_EQ(*offer, Json::parse(R"({"version": "0.4.0", "currentVersion": "0.3.13",
        "notes": "What is new in 0.4.0", "date": "2026-12-01T10:00:00Z", "installable": true})"));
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
}  // namespace korvale::bridge
