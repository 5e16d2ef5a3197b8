// The page↔core contract as the page meets it, one table of cases run against each transport: the
// core called in this process, and korvale-serve over loopback HTTP and Server-Sent Events.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bridge/event_hub.h"
#include "bridge/headless_desktop.h"
#include "bridge/loopback_server.h"
#include "bridge/page_core.h"
#include "build_config.h"
#include "support/serve_process.h"
#include "support/wine_prefix.h"
#ifndef _WIN32
#include "support/event_streams.h"
#endif

namespace korvale::bridge {
namespace {

using namespace std::chrono_literals;

// One way of reaching the core, as a page does.
class Transport {
 public:
  virtual ~Transport() = default;
  // The answer of one call: {"ok": true, "value": …} or {"ok": false, "error": "…"}.
  virtual Json call(const std::string& name, const Json& args) = 0;
  // Opens `count` listeners of the page's events, calls event.emit with `event` and `payload`,
  // and answers the payloads each listener received for `event`.
  virtual std::vector<std::vector<Json>> emit_to_listeners(size_t count, const std::string& event,
                                                           const Json& payload) = 0;
};

Json answer_json(const Result<Json>& answer) {
  if (answer.ok())
    return Json{{"ok", true}, {"value", *answer}};
  return Json{{"ok", false}, {"error", answer.error().text()}};
}

// The core in this process, behind the browser's desktop; its events go to every listener
// registered here.
class InProcess final : public Transport, private EventSink {
 public:
  InProcess() {
    prefix_.activate();
    auto core = PageCore::create({}, *this, desktop_);
    EXPECT_TRUE(core.ok());
    core_ = std::move(*core);
  }

  Json call(const std::string& name, const Json& args) override {
    return call_from(name, args, core_->own_page());
  }

  // Counts every answer, so that a second one shows.
  Json call_from(const std::string& name, const Json& args, const CallOrigin& origin) {
    std::mutex mutex;
    std::condition_variable answered;
    std::vector<Json> answers;
    core_->dispatch(name, args, origin, Responder([&](Result<Json> answer) {
                      std::lock_guard lock(mutex);
                      answers.push_back(answer_json(answer));
                      answered.notify_all();
                    }));
    std::unique_lock lock(mutex);
    answered.wait_for(lock, 30s, [&] { return !answers.empty(); });
    // A late second answer would abort the program (Responder refuses it), so none can follow.
    EXPECT_EQ(answers.size(), 1u) << name;
    return answers.empty() ? Json() : answers.front();
  }

  std::vector<std::vector<Json>> emit_to_listeners(size_t count, const std::string& event,
                                                   const Json& payload) override {
    {
      std::lock_guard lock(mutex_);
      received_.assign(count, {});
    }
    EXPECT_EQ(call("event.emit", {{"event", event}, {"payload", payload}})["ok"], true);
    std::lock_guard lock(mutex_);
    return received_;
  }

  PageCore& core() { return *core_; }

 private:
  void emit(std::string_view event, const Json& payload) override {
    std::lock_guard lock(mutex_);
    for (auto& listener : received_)
      listener.push_back(Json{{"event", event}, {"payload", payload}});
  }

  test::WinePrefix prefix_;
  HeadlessDesktop desktop_;
  std::mutex mutex_;
  std::vector<std::vector<Json>> received_;
  std::unique_ptr<PageCore> core_;
};

// korvale-serve: calls over HTTP with the token, events over Server-Sent Events.
class Loopback final : public Transport {
 public:
  Loopback() : serve_({{}, {{"WINEPREFIX", prefix_.path().string()}, {"NO_COLOR", "1"}}}) {}

  Json call(const std::string& name, const Json& args) override {
    return serve_.invoke(name, args);
  }

  std::vector<std::vector<Json>> emit_to_listeners(size_t count, const std::string& event,
                                                   const Json& payload) override {
#ifdef _WIN32
    (void)count, (void)event, (void)payload;
    return {};
#else
    test::EventStreams streams(serve_.port(), serve_.token());
    std::vector<size_t> opened;
    for (size_t i = 0; i < count; ++i) {
      auto stream = streams.open();
      EXPECT_EQ(stream.status, 200);
      if (stream.stream)
        opened.push_back(*stream.stream);
    }
    EXPECT_EQ(call("event.emit", {{"event", event}, {"payload", payload}})["ok"], true);
    const auto payloads_of = [&](size_t stream) {
      std::vector<Json> payloads;
      for (const test::SseEvent& received : streams.events(stream)) {
        if (received.event == event)
          payloads.push_back(Json{{"event", event}, {"payload", Json::parse(received.data)}});
      }
      return payloads;
    };
    streams.wait_until(
        [&] {
          for (size_t stream : opened) {
            if (payloads_of(stream).empty())
              return false;
          }
          return true;
        },
        std::chrono::seconds(10));
    std::vector<std::vector<Json>> received;
    for (size_t stream : opened)
      received.push_back(payloads_of(stream));
    return received;
#endif
  }

 private:
  test::WinePrefix prefix_;
  test::ServeProcess serve_;
};

using TransportFactory = std::function<std::unique_ptr<Transport>()>;

class Contract : public testing::TestWithParam<std::pair<const char*, TransportFactory>> {
 protected:
  void SetUp() override { transport_ = GetParam().second(); }
  std::unique_ptr<Transport> transport_;
};

struct ContractCase {
  const char* what;
  const char* name;
  Json args;
  Json answer;
};

TEST_P(Contract, EveryCallIsAnsweredOnceWithTheContractsTexts) {
  const ContractCase cases[] = {
      {"an unknown name",
       "nosuch",
       Json::object(),
       {{"ok", false}, {"error", "Command nosuch not found"}}},
      {"a name in another case",
       "Recommended_Install_Dir",
       Json::object(),
       {{"ok", false}, {"error", "Command Recommended_Install_Dir not found"}}},
      {"an operation of no facility",
       "nosuch.thing",
       Json::object(),
       {{"ok", false}, {"error", "Command nosuch.thing not found"}}},
      {"an operation the permission set does not grant",
       "window.set_size",
       {{"width", 10}},
       {{"ok", false}, {"error", "Command window.set_size not allowed by ACL"}}},
      {"a granted operation no facility has",
       "menu.new",
       Json::object(),
       {{"ok", false}, {"error", "Command menu.new not found"}}},
      {"a core command's argument error",
       "recommended_install_dir",
       {{"scope", "System"}},
       {{"ok", false},
        {"error",
         "invalid args `scope` for command `recommended_install_dir`: unknown variant `System`, "
         "expected `user` or `system`"}}},
      {"a facility's argument error",
       "event.listen",
       {{"event", 5}},
       {{"ok", false},
        {"error",
         "invalid args `event` for command `event.listen`: invalid type: integer `5`, expected a "
         "string"}}},
      {"what needs a window",
       "dialog.message",
       {{"message", "hello"}},
       {{"ok", false}, {"error", "a native dialog is not available in a browser"}}},
      {"a facility's answer",
       "app.version",
       Json::object(),
       {{"ok", true}, {"value", build::version()}}},
  };
  for (const ContractCase& c : cases)
    EXPECT_EQ(transport_->call(c.name, c.args), c.answer) << c.what;
}

TEST_P(Contract, AnEventReachesEveryListener) {
#ifdef _WIN32
  if (std::string(GetParam().first) == "loopback")
    GTEST_SKIP() << "the event stream reader of the tests is Linux's (serve_streams_test)";
#endif
  const Json payload{{"bundleId", "com.k.a"}, {"percent", 50}};
  const auto received = transport_->emit_to_listeners(3, "plugin:install-progress", payload);
  ASSERT_EQ(received.size(), 3u);
  const std::vector<Json> once{Json{{"event", "plugin:install-progress"}, {"payload", payload}}};
  for (const auto& listener : received)
    EXPECT_EQ(listener, once);
}

INSTANTIATE_TEST_SUITE_P(Transports, Contract,
                         testing::Values(
                             std::pair<const char*, TransportFactory>{
                                 "in_process", [] { return std::make_unique<InProcess>(); }},
                             std::pair<const char*, TransportFactory>{
                                 "loopback", [] { return std::make_unique<Loopback>(); }}),
                         [](const auto& param_info) {
                           return std::string(param_info.param.first);
                         });

// What only the core in this process can show: the origin check and a call no route answers.
TEST(ContractInProcess, AnotherPagesCallIsRefusedAndADroppedCallIsStillAnswered) {
  InProcess transport;
  EXPECT_EQ(transport.call_from("recommended_install_dir", Json::object(),
                                CallOrigin::other_page_in("main")),
            (Json{{"ok", false}, {"error", "Command recommended_install_dir not allowed by ACL"}}));
  transport.core().add_route([](std::string_view name, const Json&, Responder& responder) {
    if (name != "drop_me")
      return false;
    Responder dropped = std::move(responder);
    return true;
  });
  EXPECT_EQ(transport.call("drop_me", Json::object()),
            (Json{{"ok", false}, {"error", "the command ended without an answer"}}));
}

// The Windows program stops its bridge when the window closes, which may come before the bridge's
// thread has begun to serve.
TEST(LoopbackServerStop, AStopBeforeRunIsNotLost) {
  InProcess transport;
  EventHub events;
  LoopbackServer server(transport.core(), events, random_token(), std::nullopt);
  ASSERT_TRUE(server.bind(0));
  server.stop();
  auto ran = std::async(std::launch::async, [&server] { server.run(); });
  EXPECT_EQ(ran.wait_for(10s), std::future_status::ready) << "run() went on serving";
  if (ran.wait_for(0s) != std::future_status::ready) {
    server.stop();
    ran.wait();
  }
}

}  // namespace
}  // namespace korvale::bridge
