/*
 * Checks which facility operations a page may call and what comes back, with a fake desktop in
 * place of real windows and processes. Each call goes through a router built over the built-in
 * permission set and a host, and its reply is kept as text to compare. Listeners and opened
 * addresses live in the host, so calls that share one see each other's effects, and tests that
 * need a clean start make their own. The permission set, the glob matcher and the operation table
 * are also tested directly.
 */
#include <gtest/gtest.h>

#include "bridge/app_config.h"
#include "bridge/facility_router.h"
#include "bridge/permission_set.h"
#include "bridge/updater_facility.h"

namespace korvale::bridge {
namespace {

// A desktop that answers every query and records what it was asked to open.
class RecordingDesktop final : public Desktop {
 public:
  // The row's name of each operation, as the answer.
  Result<Json> window_operation(WindowOperation op) override {
    // Echoing the name shows which operation the router passed on: a granted window.inner_size
    // comes back as that same name in JSON quotes.
    return Json(facility_operation_name(op));
  }
  Result<Json> webview_operation(WebviewOperation op) override {
    return Json(facility_operation_name(op));
  }
  void show_dialog(DialogRequest request, Responder responder) override {
    // Responds before returning, with true only for the ask kind, so a dialog.ask that reached the
    // desktop as another kind would answer false.
    responder.respond(Json(request.kind == DialogKind::kAsk));
  }
  Result<void> open_with_system(std::string_view uri) override {
    // Copies the text, since the view need not outlive the call.
    opened.emplace_back(uri);
    return {};
  }
  Result<void> reveal_in_folder(std::string_view) override { return {}; }
  // Exit and restart fail with a fixed text instead of ending the test process, and that text in
  // an answer proves the call got as far as the desktop.
  Result<void> exit_process(int) override { return CommandError::message("exit"); }
  Result<void> restart_process() override { return CommandError::message("restart"); }

  std::vector<std::string> opened;
};

class NoEvents final : public EventSink {
 public:
  void emit(std::string_view, const Json&) override {}
};

// What the facilities of one page use: its page side, a recording desktop and an updater.
struct Host {
  // Stays ahead of the page and the updater, which are both constructed with it; members are
  // initialised in the order they are declared.
  NoEvents events;
  PageSide page{{"Korvale for Editor", "9.8.7", "id", "pkg"}, "main", events};
  RecordingDesktop desktop;
  UpdaterFacility updater{updater::default_updater_settings(), events};

  EventListeners& listeners() { return page.listeners(); }
};

// Parsed on first use and then shared by the tests, which can only read it.
const PermissionSet& built_in_permissions() {
  static const PermissionSet set = *PermissionSet::parse(embedded_capabilities_json());
  return set;
}

struct Answer {
  bool handled = false;
  bool ok = false;
  std::string text;  // the value as JSON text, or the error text
};

// Builds a new router for each call, while the state it works on stays in the host: a listener
// added by one call is still there for the next call with the same host. The origin defaults to
// the main window's own page.
Answer call(Host& host, std::string_view name, const Json& args,
            CallOrigin origin = CallOrigin::own_page_in("main")) {
  FacilityRouter router(built_in_permissions(), {host.page, host.desktop, host.updater},
                        {"opener", "shell", "dialog", "updater", "process"});
  Answer answer;
  // Writes into a local variable by reference, so the reply has to arrive before this function
  // returns. A value keeps its JSON form and an error does not: the version reads "9.8.7" with its
  // quotes, while a refusal is bare text.
  Responder responder([&](Result<Json> result) {
    answer.ok = result.ok();
    answer.text = result.ok() ? result.value().dump() : result.error().text();
  });
  answer.handled = router.handle(name, args, origin, responder);
  // A name the router leaves alone is answered here, which sets ok to true. Tests of such names
  // must therefore look at handled, not at ok.
  if (!answer.handled)
    responder.respond(Json("unanswered"));
  return answer;
}

TEST(PermissionSet, TheBuiltInSetGrantsOperationsToTheMainWindowsOwnPageOnly) {
  const PermissionSet& set = built_in_permissions();
  // An origin is a window's name and whether the page in it is the application's own. The next
  // three checks spoil one of the two at a time, and the last keeps a good origin but asks for an
  // operation that is not granted.
  EXPECT_TRUE(set.allows("window.inner_size", {"main", true}));
  EXPECT_FALSE(set.allows("window.inner_size", {"main", false}));
  EXPECT_FALSE(set.allows("window.inner_size", {"settings", true}));
  EXPECT_FALSE(set.allows("window.inner_size", {"", true}));
  EXPECT_FALSE(set.allows("window.set_size", {"main", true}));
}

TEST(PermissionSet, MalformedCapabilityDocumentsAreRejected) {
  // In turn: an array in place of the object, an object without members, permissions given as a
  // string, a window that is a number, and a scope that is an empty object.
  for (const char* doc : {"[]", "{}", R"({"windows":["main"],"permissions":{"app":"name"}})",
                          R"({"windows":[1],"permissions":{}})",
                          R"({"windows":["main"],"permissions":{},"scopes":{"a.b":{}}})"}) {
    EXPECT_FALSE(PermissionSet::parse(doc).ok()) << doc;
  }
}

TEST(Glob, StarMatchesAnyRemainder) {
  // A star may also match nothing, as here, where the text ends right after the slashes.
  EXPECT_TRUE(glob_matches("https://*", "https://"));
  EXPECT_TRUE(glob_matches("https://*", "https://a.example/x?y"));
  // The first star takes XX and the second YY; without the closing c, the next text has nothing
  // left for the end of the pattern.
  EXPECT_TRUE(glob_matches("a*b*c", "aXXbYYc"));
  EXPECT_FALSE(glob_matches("a*b*c", "aXXbYY"));
  EXPECT_FALSE(glob_matches("https://*", "http://a"));
  EXPECT_TRUE(glob_matches("main", "main"));
  // A pattern without a star must cover the whole text, and here the 2 is left over.
  EXPECT_FALSE(glob_matches("main", "main2"));
}

// One call and its expected reply, where text is JSON for a success and the plain error text for a
// failure.
struct GateCase {
  const char* name;
  Json args;
  CallOrigin origin;
  bool ok;
  std::string text;
};

// The error text tells where a call stopped: at the grant ("not allowed by ACL"), at its arguments
// ("invalid args"), at the address ("Not allowed to open") or in the desktop itself ("restart").
// An unknown operation of a known facility, such as window.nosuch, gets the same refusal as one
// that is not granted.
TEST(FacilityGate, RefusesWhatTheSetDoesNotGrantAndRunsWhatItDoes) {
  const std::string acl = " not allowed by ACL";
  const GateCase cases[] = {
      {"window.set_size",
       {{"width", 10}, {"height", 10}},
       {"main", true},
       false,
       "Command window.set_size" + acl},
      {"window.close", Json::object(), {"main", true}, false, "Command window.close" + acl},
      {"window.inner_size", Json::object(), {"main", true}, true, "\"window.inner_size\""},
      {"webview.size", Json::object(), {"main", true}, true, "\"webview.size\""},
      {"shell.execute", {{"program", "sh"}}, {"main", true}, false, "Command shell.execute" + acl},
      {"shell.kill", {{"pid", 1}}, {"main", true}, false, "Command shell.kill" + acl},
      {"shell.open", {{"path", "https://korvale.example/"}}, {"main", true}, true, "null"},
      {"shell.open",
       {{"path", "/etc/passwd"}},
       {"main", true},
       false,
       "Not allowed to open /etc/passwd"},
      {"opener.open_url",
       {{"url", "file:///etc/passwd"}},
       {"main", true},
       false,
       "Not allowed to open file:///etc/passwd"},
      {"opener.open_url",
       {{"url", "FILE:///etc/passwd"}},
       {"main", true},
       false,
       "Not allowed to open FILE:///etc/passwd"},
      {"opener.open_url",
       {{"url", "javascript:alert(1)"}},
       {"main", true},
       false,
       "Not allowed to open javascript:alert(1)"},
      {"opener.open_url", {{"url", "https://korvale.example/help"}}, {"main", true}, true, "null"},
      {"opener.open_url",
       {{"url", "mailto:support@korvale.example"}},
       {"main", true},
       true,
       "null"},
      {"opener.open_url",
       {{"url", 5}},
       {"main", true},
       false,
       "invalid args `url` for command `opener.open_url`: invalid type: integer `5`, expected a "
       "string"},
      {"app.version", Json::object(), {"settings", true}, false, "Command app.version" + acl},
      {"app.version", Json::object(), {"main", false}, false, "Command app.version" + acl},
      {"app.version", Json::object(), {"main", true}, true, "\"9.8.7\""},
      {"dialog.ask", {{"message", "Sure?"}}, {"main", true}, true, "true"},
      {"dialog.confirm",
       Json::object(),
       {"main", true},
       false,
       "invalid args `message` for command `dialog.confirm`: command dialog.confirm missing "
       "required key message"},
      {"process.restart", Json::object(), {"main", true}, false, "restart"},
      {"process.exit",
       {{"code", 300}},
       {"main", true},
       false,
       "invalid args `code` for command `process.exit`: the exit code must be 0 to 255"},
      // Granted, but this shell has no menus: the gate lets it through and nothing answers it.
      {"menu.new", Json::object(), {"main", true}, false, "Command menu.new not found"},
      {"window.nosuch", Json::object(), {"main", true}, false, "Command window.nosuch" + acl},
  };
  for (const GateCase& c : cases) {
    // A new host for each row starts with nothing opened, so the check at the end speaks of this
    // row alone.
    Host host;
    const Answer answer = call(host, c.name, c.args, c.origin);
    // A refusal counts as handled too, so a refused name does not go on to another route.
    EXPECT_TRUE(answer.handled) << c.name;
    EXPECT_EQ(answer.ok, c.ok) << c.name << " " << c.args.dump() << ": " << answer.text;
    EXPECT_EQ(answer.text, c.text) << c.name << " " << c.args.dump();
    // The message is built only when the check fails, and then the list has a first element to
    // read.
    if (!c.ok) {
      EXPECT_TRUE(host.desktop.opened.empty())
          << c.name << " opened " << host.desktop.opened.front();
    }
  }
}

// Each row that hands the desktop an operation hands it one of its own: the name the desktop
// finds for it is the row's.
TEST(FacilityTable, EveryDesktopOperationBelongsToOneRow) {
  size_t desktop_rows = 0;
  for (const FacilityOperationEntry& entry : facility_operations()) {
    // Rows that hold no desktop operation have no name to look up and are not counted.
    if (std::holds_alternative<std::monostate>(entry.desktop))
      continue;
    ++desktop_rows;
    // The lookup goes from the operation back to a name, so if two rows shared an operation, one
    // of them would get the other's name.
    EXPECT_EQ(facility_operation_name(entry.desktop), entry.name);
  }
  // The window's 27 operations, the web view's 4 and the 3 kinds of dialog.
  EXPECT_EQ(desktop_rows, 34u);
}

// A known facility's name alone, as in "app", is not enough, and neither is a dotted name whose
// first part is no facility.
TEST(FacilityGate, LeavesNamesOfNoFacilityToTheNextRoute) {
  Host host;
  for (const char* name : {"install_plugin", "Install_Plugin", "nosuch.thing", "", ".", "app"}) {
    EXPECT_FALSE(call(host, name, Json::object()).handled) << name;
  }
}

TEST(EventFacility, ListenGivesIdsThatUnlistenTakesBack) {
  Host host;
  const Answer first = call(host, "event.listen", {{"event", "plugin:install-progress"}});
  const Answer second = call(host, "event.listen", {{"event", "plugin:install-progress"}});
  // Stops here on failure, because the texts are parsed as ids below.
  ASSERT_TRUE(first.ok && second.ok) << first.text << second.text;
  EXPECT_NE(first.text, second.text);
  EXPECT_TRUE(host.listeners().listened("plugin:install-progress"));
  EXPECT_TRUE(call(host, "event.unlisten",
                   {{"event", "plugin:install-progress"}, {"eventId", Json::parse(first.text)}})
                  .ok);
  // The second listener still holds the event; only when its id is given back too does the event
  // count as not listened to.
  EXPECT_TRUE(host.listeners().listened("plugin:install-progress"));
  EXPECT_TRUE(call(host, "event.unlisten",
                   {{"event", "plugin:install-progress"}, {"eventId", Json::parse(second.text)}})
                  .ok);
  EXPECT_FALSE(host.listeners().listened("plugin:install-progress"));
  EXPECT_FALSE(call(host, "event.listen", {{"event", "bad name!"}}).ok);
}

}  // namespace
}  // namespace korvale::bridge
