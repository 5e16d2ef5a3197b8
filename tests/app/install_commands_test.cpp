/*
 * Runs the install commands by name through the command table and checks their JSON answers and
 * exact error texts. Each test gets a fresh fixture that activates its Wine prefix first. Every
 * call then shares one context, so a later call sees the files and running installs that earlier
 * steps left behind.
 */
#include <gtest/gtest.h>

#include "app/command_table.h"
#include "support/temp_dir.h"
#include "support/wine_prefix.h"

namespace korvale {
namespace {

struct NullSink final : EventSink {
  void emit(std::string_view, const Json&) override {}
};

class InstallCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override { prefix_.activate(); }

  // An unknown name comes back as an error result, so a null entry is not run.
  Result<Json> call(std::string_view name, const Json& args) {
    const CommandEntry* entry = find_command(name);
    if (entry == nullptr)
      return CommandError::message("missing command");
    return entry->run(args, context_);
  }

  test::WinePrefix prefix_;
  InstallState state_;
  NullSink sink_;
  // Built from state_ and sink_, so it must stay declared after them: members are initialised in
  // declaration order.
  CommandContext context_{state_, sink_, command_settings()};
};

TEST_F(InstallCommandsTest, InventoryCommandsAnswerJson) {
  EXPECT_EQ(call("list_installed_plugins", Json::object())->dump(), "[]");
  test::write_file(prefix_.user_extensions() / "com.a/CSXS/manifest.xml",
                   "<M ExtensionBundleVersion=\"1.2\"/>");
  auto listed = call("list_installed_plugins", Json::object());
  ASSERT_TRUE(listed.ok()) << listed.error().text();
  EXPECT_EQ((*listed)[0]["version"], "1.2");

  // A scope names the copy to remove: the all-users one is not there, so the user's stays.
  auto removed = call("uninstall_plugin", {{"bundleId", "com.a"}, {"scope", "system"}});
  // Finding nothing to remove in the named scope counts as success with a null value, not as an
  // error.
  ASSERT_TRUE(removed.ok()) << removed.error().text();
  EXPECT_TRUE(removed->is_null());
  EXPECT_EQ(call("list_installed_plugins", Json::object())->size(), 1u);
  // A null scope is accepted too, and it removes the copy that "system" left alone.
  removed = call("uninstall_plugin", {{"bundleId", "com.a"}, {"scope", nullptr}});
  ASSERT_TRUE(removed.ok()) << removed.error().text();
  EXPECT_EQ(call("list_installed_plugins", Json::object())->dump(), "[]");
}

TEST_F(InstallCommandsTest, CancelAnswersWhetherAnInstallWasRunning) {
  EXPECT_EQ(*call("cancel_install", {{"bundleId", "com.a"}}), Json(false));
  auto flag = state_.register_install("com.a");
  // Cancelling answers true and sets the flag that register_install handed out, which is checked
  // next.
  EXPECT_EQ(*call("cancel_install", {{"bundleId", "com.a"}}), Json(true));
  EXPECT_TRUE(flag->load());
}

TEST_F(InstallCommandsTest, ArgumentErrorsNameTheFirstFailingKey) {
  struct Case {
    const char* command;
    Json args;
    const char* text;
  };
  // An absent key and a null one are told apart: the first is reported as missing, the second as a
  // wrong type.
  const Case cases[] = {
      {"uninstall_plugin", Json::object(),
       "invalid args `bundleId` for command `uninstall_plugin`: command uninstall_plugin missing "
       "required key bundleId"},
      {"cancel_install",
       {{"bundleId", nullptr}},
       "invalid args `bundleId` for command `cancel_install`: invalid type: null, expected a "
       "string"},
  };
  for (const Case& c : cases) {
    auto answer = call(c.command, c.args);
    ASSERT_FALSE(answer.ok()) << c.command;
    EXPECT_EQ(answer.error().text(), c.text);
  }
}

}  // namespace
}  // namespace korvale
