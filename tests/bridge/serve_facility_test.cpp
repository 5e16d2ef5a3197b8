/*
 * Starts the program as a serve process and checks its replies from outside: facility calls return
 * an object with ok and either a value or an error, and page files come back over HTTP. Each test
 * runs its own process, so listeners do not carry over between them.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "build_config.h"
#include "support/serve_process.h"
#include "support/temp_dir.h"

namespace korvale {
namespace {

namespace fs = std::filesystem;

TEST(ServeFacilities, AnswersTheAppQueriesAndEventCallsBehindTheSameGate) {
  test::ServeProcess serve({{}, {{"NO_COLOR", "1"}}});
  EXPECT_EQ(serve.invoke("app.version"), (Json{{"ok", true}, {"value", build::version()}}));
  EXPECT_EQ(serve.invoke("app.name"), (Json{{"ok", true}, {"value", "Korvale for Editor"}}));
  // The id in the reply is needed for the unlisten call, so a failed listen ends the test.
  const Json listened = serve.invoke("event.listen", {{"event", "plugin:install-progress"}});
  ASSERT_TRUE(listened["ok"].get<bool>()) << listened;
  EXPECT_EQ(serve.invoke("event.unlisten",
                         {{"event", "plugin:install-progress"}, {"eventId", listened["value"]}}),
            (Json{{"ok", true}, {"value", nullptr}}));
  EXPECT_EQ(serve.invoke("window.set_size", {{"width", 1}, {"height", 1}}),
            (Json{{"ok", false}, {"error", "Command window.set_size not allowed by ACL"}}));
  EXPECT_EQ(serve.invoke("opener.open_url", {{"url", "file:///etc/passwd"}}),
            (Json{{"ok", false}, {"error", "Not allowed to open file:///etc/passwd"}}));
  // No facility takes this name, so the error is "not found" rather than the ACL refusal that
  // window.set_size gets.
  EXPECT_EQ(serve.invoke("nosuch.thing"),
            (Json{{"ok", false}, {"error", "Command nosuch.thing not found"}}));
}

TEST(ServeFacilities, WithoutAFolderServesThePageBuiltIntoTheProgram) {
  test::ServeProcess serve({{}, {{"NO_COLOR", "1"}}});
  const fs::path page_dir = std::getenv("KORVALE_PAGE_DIR");
  size_t scripts = 0;
  for (const auto& entry : fs::recursive_directory_iterator(page_dir)) {
    if (!entry.is_regular_file() || entry.path().extension() != ".js")
      continue;
    ++scripts;
    // Turns a file's place in the folder into a request path with forward slashes: assets/a.js
    // below the folder becomes /assets/a.js.
    const std::string path = "/" + fs::relative(entry.path(), page_dir).generic_string();
    const test::HttpAnswer answer = serve.get(path);
    EXPECT_EQ(answer.status, 200) << path;
    EXPECT_EQ(answer.body, test::read_file(entry.path())) << path;
  }
  // A folder without scripts would otherwise pass with nothing compared.
  EXPECT_GT(scripts, 0u);
  EXPECT_EQ(serve.get("/").body, test::read_file(page_dir / "index.html"));
  // A missing file must give an error status, not the index page.
  EXPECT_EQ(serve.get("/assets/missing.js").status, 404);
}

}  // namespace
}  // namespace korvale
