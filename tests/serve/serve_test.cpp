/*
 * Starts the serving program as a separate process and checks what it prints and how it answers
 * over HTTP. Each test declares its folder before the process that uses it, so the process object
 * is destroyed first. Refusals are checked by status code through get and post, while invoke gives
 * the JSON answer of a command, with "ok" and either "value" or "error".
 */
#include <gtest/gtest.h>

#include "support/serve_process.h"
#include "support/temp_dir.h"
#include "support/wine_prefix.h"

namespace korvale {
namespace {

using test::ServeConfig;
using test::ServeProcess;
using test::WinePrefix;

// NO_COLOR keeps colour codes out of the log, so the start line can be searched for as one plain
// string.
ServeConfig with_prefix(const WinePrefix& prefix, std::vector<std::string> args = {}) {
  return {std::move(args), {{"WINEPREFIX", prefix.path().string()}, {"NO_COLOR", "1"}}};
}

TEST(Serve, PrintsTheStartLineAndAListeningLineWithALongToken) {
  WinePrefix prefix;
  ServeProcess serve(with_prefix(prefix));
  EXPECT_GE(serve.token().size(), 32u);
  EXPECT_NE(serve.output().find(
                "INFO korvale_plugin_launcher_lib: Korvale Plugin Launcher v0.3.13 starting"),
            std::string::npos)
      << serve.output();
  // Runs on the same prefix while the first is still up: differing tokens show that a token
  // belongs to one start and not to the folder.
  ServeProcess second(with_prefix(prefix));
  EXPECT_NE(serve.token(), second.token());
}

TEST(Serve, RefusesCallsWithoutTheTokenOrFromAnotherHost) {
  WinePrefix prefix;
  ServeProcess serve(with_prefix(prefix));
  const std::string host = "127.0.0.1:" + std::to_string(serve.port());
  EXPECT_EQ(serve.post("/ipc/recommended_install_dir", "{}", {}).status, 401);
  EXPECT_EQ(serve.post("/ipc/recommended_install_dir", "{}", {{"X-Korvale-Token", "0123"}}).status,
            401);
  EXPECT_EQ(serve.get("/ipc/events?token=wrong").status, 401);
  // The token is right here, so the 403 can only come from the Host header; a missing or wrong
  // token gives 401 instead.
  EXPECT_EQ(serve
                .post("/ipc/recommended_install_dir", "{}",
                      {{"X-Korvale-Token", serve.token()}, {"Host", "evil.example:80"}})
                .status,
            403);
  EXPECT_EQ(serve.get("/", {{"Host", "attacker.example"}}).status, 403);
  EXPECT_EQ(serve
                .post("/ipc/recommended_install_dir", "{}",
                      {{"X-Korvale-Token", serve.token()},
                       {"Host", "localhost:" + std::to_string(serve.port())}})
                .status,
            200);
  // With a valid token the body itself is judged: "[]" and "null" are JSON but not objects, the
  // other two do not parse, and all four give 400.
  for (const char* body : {"[]", "not json", "", "null"}) {
    EXPECT_EQ(serve.post("/ipc/recommended_install_dir", body, {{"X-Korvale-Token", serve.token()}})
                  .status,
              400)
        << body;
  }
  (void)host;
}

TEST(Serve, UnknownAndCaseChangedNamesAreNotFound) {
  WinePrefix prefix;
  ServeProcess serve(with_prefix(prefix));
  // The first two differ from a real command only in case, so they show that names are matched
  // exactly; the error repeats the name as it was sent.
  for (const std::string name : {"Recommended_install_dir", "RECOMMENDED_INSTALL_DIR", "launch"}) {
    EXPECT_EQ(serve.invoke(name),
              (Json{{"ok", false}, {"error", "Command " + name + " not found"}}));
  }
}

TEST(Serve, RecommendedInstallDirAnswersByScope) {
  WinePrefix prefix;
  ServeProcess serve(with_prefix(prefix));
  // A missing scope, a null scope and "user" must all give this same answer, and an unknown key
  // such as "extra" is ignored.
  const Json user{{"ok", true}, {"value", prefix.user_extensions().string()}};
  EXPECT_EQ(serve.invoke("recommended_install_dir", Json::object()), user);
  EXPECT_EQ(serve.invoke("recommended_install_dir", {{"scope", nullptr}}), user);
  EXPECT_EQ(serve.invoke("recommended_install_dir", {{"scope", "user"}, {"extra", 1}}), user);
  // Asking for the folder must not create it.
  EXPECT_FALSE(std::filesystem::exists(prefix.user_extensions()));

  const Json system = serve.invoke("recommended_install_dir", {{"scope", "system"}});
  EXPECT_EQ(system["ok"], true);
  EXPECT_TRUE(system["value"].get<std::string>().ends_with("Common Files/Adobe/CEP/extensions"))
      << system;

  EXPECT_EQ(serve.invoke("recommended_install_dir", {{"scope", "System"}}),
            (Json{{"ok", false},
                  {"error",
                   "invalid args `scope` for command `recommended_install_dir`: unknown variant "
                   "`System`, expected `user` or `system`"}}));
}

TEST(Serve, NoUserFolderWithoutAPrefix) {
  test::TempDir empty;
  ServeProcess serve({{}, {{"WINEPREFIX", empty.path().string()}}});
  EXPECT_EQ(serve.invoke("recommended_install_dir"),
            (Json{{"ok", false}, {"error", "no CEP dir"}}));
}

TEST(Serve, ServesThePageFolderAndStopsOnSigterm) {
  WinePrefix prefix;
  test::TempDir ui;
  test::write_file(ui / "index.html", "<!doctype html><title>t</title>");
  ServeProcess serve(with_prefix(prefix, {"--ui", ui.path().string()}));
  const auto page = serve.get("/");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.body, "<!doctype html><title>t</title>");
  EXPECT_EQ(serve.get("/missing.js").status, 404);
  // Comes last because the requests above need a running server. A process killed by the signal
  // would fail WIFEXITED, so passing means it ended by itself with code 0.
  const int status = serve.stop();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
}  // namespace korvale
