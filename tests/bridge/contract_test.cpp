// The page↔core contract as the page meets it, one table of cases run against each transport: the
// core called in this process, korvale-serve over loopback HTTP and Server-Sent Events, and (on
// Linux) the GTK window's bridge, driven from a page inside the window.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bridge/loopback/event_hub.h"
#include "bridge/loopback/headless_desktop.h"
#include "bridge/loopback/loopback_server.h"
#include "bridge/page_core.h"
#include "build_config.h"
#include "support/raw_socket.h"
#include "support/serve_process.h"
#include "support/wine_prefix.h"
#ifdef KORVALE_TEST_GTK_WINDOW
#include "support/launcher_process.h"
#endif

namespace korvale::bridge {
namespace {

using namespace std::chrono_literals;

// An event that no listener of the contract's listens to.
constexpr const char* kUnheardEvent = "contract:unheard";

// One way of reaching the core, as a page does.
class Transport {
 public:
  virtual ~Transport() = default;
  // The answer of one call: {"ok": true, "value": …} or {"ok": false, "error": "…"}.
  virtual Json call(const std::string& name, const Json& args) = 0;
  // Opens `count` listeners of `event` as the page does (registered with event.listen), calls
  // event.emit with kUnheardEvent, which nobody listens to, and then with `event`, both with
  // `payload`, and answers the messages each listener received of either.
  virtual std::vector<std::vector<Json>> emit_to_listeners(size_t count, const std::string& event,
                                                           const Json& payload) = 0;
  // Whether native dialogs and window calls are really carried out.
  virtual bool has_window() const { return false; }
  // The name of a call whose route drops it unanswered, where the transport's core has one.
  virtual std::optional<std::string> dropping_call() const { return std::nullopt; }

 protected:
  // Emits kUnheardEvent and then `event`, both with `payload`.
  void emit_unheard_then(const std::string& event, const Json& payload) {
    for (const std::string& name : {std::string(kUnheardEvent), event})
      EXPECT_EQ(call("event.emit", {{"event", name}, {"payload", payload}})["ok"], true) << name;
  }
};

// The name of the test route that drops its call unanswered.
constexpr const char* kDroppingCall = "probe_drop";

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
    core_->add_route([](std::string_view name, const Json&, Responder& responder) {
      if (name != kDroppingCall)
        return false;
      Responder dropped = std::move(responder);
      return true;
    });
  }

  std::optional<std::string> dropping_call() const override { return kDroppingCall; }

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
    const Json listened = call("event.listen", {{"event", event}});
    emit_unheard_then(event, payload);
    call("event.unlisten", {{"event", event}, {"eventId", listened["value"]}});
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

// Reads from `stream` into `text` until `mark` shows after `from`, for ten seconds at most.
void receive_until(test::RawSocket& stream, std::string& text, const std::string& mark,
                   size_t from = 0) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (from != std::string::npos && text.find(mark, from) == std::string::npos &&
         std::chrono::steady_clock::now() < deadline)
    text += stream.receive(100ms);
}

// The messages of `event` in an event stream's text, each as {"event": …, "payload": …}.
std::vector<Json> messages_of(const std::string& text, const std::string& event) {
  std::vector<Json> messages;
  const std::string name = "event: " + event + "\n";
  for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at)) {
    at += name.size();
    const size_t end = text.find("\n\n", at);
    const std::string_view data = "data: ";
    if (end == std::string::npos || text.compare(at, data.size(), data) != 0)
      break;
    messages.push_back(
        Json{{"event", event},
             {"payload", Json::parse(text.substr(at + data.size(), end - at - data.size()))}});
  }
  return messages;
}

// korvale-serve: calls over HTTP with the token, events over Server-Sent Events.
class Loopback final : public Transport {
 public:
  Loopback() : serve_({{}, {{"WINEPREFIX", prefix_.path().string()}, {"NO_COLOR", "1"}}}) {}

  Json call(const std::string& name, const Json& args) override {
    return serve_.invoke(name, args);
  }

  // Each listener is an event stream read as it arrives; each receives until it holds one whole
  // message of `event`, or for ten seconds.
  std::vector<std::vector<Json>> emit_to_listeners(size_t count, const std::string& event,
                                                   const Json& payload) override {
    std::vector<std::unique_ptr<test::RawSocket>> streams;
    std::vector<std::string> received(count);
    const std::string request = "GET /ipc/events?token=" + serve_.token() +
                                " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(serve_.port()) +
                                "\r\nAccept: text/event-stream\r\n\r\n";
    for (std::string& text : received) {
      streams.push_back(std::make_unique<test::RawSocket>(serve_.port()));
      EXPECT_TRUE(streams.back()->send(request));
      receive_until(*streams.back(), text, "\r\n\r\n");
      EXPECT_TRUE(text.starts_with("HTTP/1.1 200")) << text;
    }
    const Json listened = call("event.listen", {{"event", event}});
    emit_unheard_then(event, payload);
    std::vector<std::vector<Json>> payloads;
    for (size_t i = 0; i < count; ++i) {
      receive_until(*streams[i], received[i], "event: " + event + "\n");
      receive_until(*streams[i], received[i], "\n\n", received[i].find("event: " + event));
      std::vector<Json> messages = messages_of(received[i], kUnheardEvent);
      for (Json& message : messages_of(received[i], event))
        messages.push_back(std::move(message));
      payloads.push_back(std::move(messages));
    }
    call("event.unlisten", {{"event", event}, {"eventId", listened["value"]}});
    return payloads;
  }

 private:
  test::WinePrefix prefix_;
  test::ServeProcess serve_;
};

#ifdef KORVALE_TEST_GTK_WINDOW
// The GTK window: a page inside the probe build of the desktop program takes each step from the
// test (a call to make, or listeners to open and an event to emit) and reports what it saw.
class GtkWindow final : public Transport {
 public:
  GtkWindow()
      : probe_(test::required_env("KORVALE_LAUNCHER_PROBE"), {"--contract"},
               {{"WINEPREFIX", prefix_.path().string()}, {"NO_COLOR", "1"}}) {}

  ~GtkWindow() override {
    probe_.send_line("{}");
    probe_.wait_for_exit(30s);
  }

  Json call(const std::string& name, const Json& args) override {
    return step({{"call", {{"name", name}, {"args", args}}}});
  }

  std::vector<std::vector<Json>> emit_to_listeners(size_t count, const std::string& event,
                                                   const Json& payload) override {
    const Json seen = step({{"emit", {{"count", count}, {"event", event}, {"payload", payload}}}});
    EXPECT_EQ(seen["emitted"], (Json{{"ok", true}, {"value", nullptr}}));
    return seen.value("received", Json::array()).get<std::vector<std::vector<Json>>>();
  }

  bool has_window() const override { return true; }
  std::optional<std::string> dropping_call() const override { return kDroppingCall; }

 private:
  // Sends one step and answers the page's report of it (the window's first start included).
  Json step(const Json& what) {
    EXPECT_TRUE(probe_.send_line(what.dump())) << "the window ended\n" << probe_.errors();
    ++steps_;
    const auto deadline = std::chrono::steady_clock::now() + 90s;
    std::vector<Json> reports;
    while ((reports = this->reports()).size() < steps_ &&
           std::chrono::steady_clock::now() < deadline && !probe_.wait_for_exit(0s))
      std::this_thread::sleep_for(50ms);
    if (reports.size() < steps_) {
      ADD_FAILURE() << "no report of " << what.dump() << "\n" << probe_.output() << probe_.errors();
      return Json();
    }
    return reports[steps_ - 1];
  }

  std::vector<Json> reports() const {
    static constexpr std::string_view kMark = "PROBE-REPORT ";
    const std::string output = probe_.output();
    std::vector<Json> found;
    for (size_t at = output.find(kMark); at != std::string::npos; at = output.find(kMark, at)) {
      at += kMark.size();
      const size_t end = output.find('\n', at);
      if (end == std::string::npos)
        break;
      found.push_back(Json::parse(output.substr(at, end - at)));
    }
    return found;
  }

  test::WinePrefix prefix_;
  test::LauncherProcess probe_;
  size_t steps_ = 0;
};
#endif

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
  // A window would carry the call out (and wait for a person), so only transports without one
  // answer it here.
  bool without_window_only = false;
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
       {{"ok", false}, {"error", "a native dialog is not available in a browser"}},
       true},
      {"a facility's answer",
       "app.version",
       Json::object(),
       {{"ok", true}, {"value", build::version()}}},
  };
  for (const ContractCase& c : cases) {
    if (!(c.without_window_only && transport_->has_window())) {
      EXPECT_EQ(transport_->call(c.name, c.args), c.answer) << c.what;
    }
  }
}

TEST_P(Contract, ACallDroppedWithoutAnAnswerIsStillAnswered) {
  const auto dropping = transport_->dropping_call();
  if (!dropping)
    GTEST_SKIP() << "this transport's core has no route that drops a call";
  EXPECT_EQ(transport_->call(*dropping, Json::object()),
            (Json{{"ok", false}, {"error", "the command ended without an answer"}}));
  // The transport goes on answering after it.
  EXPECT_EQ(transport_->call("app.version", Json::object()),
            (Json{{"ok", true}, {"value", build::version()}}));
}

// Only the events the page listens to reach it, over every transport: the event nobody listens to
// arrives nowhere.
TEST_P(Contract, AnEventReachesEveryListenerAndNoOther) {
  const Json payload{{"bundleId", "com.k.a"}, {"percent", 50}};
  const auto received = transport_->emit_to_listeners(3, "plugin:install-progress", payload);
  ASSERT_EQ(received.size(), 3u);
  const std::vector<Json> once{Json{{"event", "plugin:install-progress"}, {"payload", payload}}};
  for (const auto& listener : received)
    EXPECT_EQ(listener, once);
}

std::vector<std::pair<const char*, TransportFactory>> transports() {
  std::vector<std::pair<const char*, TransportFactory>> all{
      {"in_process", [] { return std::make_unique<InProcess>(); }},
      {"loopback", [] { return std::make_unique<Loopback>(); }},
  };
#ifdef KORVALE_TEST_GTK_WINDOW
  all.emplace_back("gtk_window", [] { return std::make_unique<GtkWindow>(); });
#endif
  return all;
}

INSTANTIATE_TEST_SUITE_P(Transports, Contract, testing::ValuesIn(transports()),
                         [](const auto& param_info) {
                           return std::string(param_info.param.first);
                         });

// What only the core in this process can show: a call from another page.
TEST(ContractInProcess, AnotherPagesCallIsRefused) {
  InProcess transport;
  EXPECT_EQ(transport.call_from("recommended_install_dir", Json::object(),
                                CallOrigin::other_page_in("main")),
            (Json{{"ok", false}, {"error", "Command recommended_install_dir not allowed by ACL"}}));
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
