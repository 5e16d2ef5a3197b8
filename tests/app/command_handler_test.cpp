/*
 * Checks that the handler turns down names it does not know without using the responder, and that
 * the default catalogue address has the expected scheme and path.
 */
#include <gtest/gtest.h>

#include "app/command_handler.h"
#include "app/command_table.h"

namespace korvale {
namespace {

// Fills the context's place for an event sink; no command runs in these tests.
struct NullSink final : EventSink {
  void emit(std::string_view, const Json&) override {}
};

TEST(CommandHandler, NamesAreMatchedExactlyAndUnknownOnesAreNotAnswered) {
  InstallState state;
  NullSink sink;
  CommandContext context{state, sink, command_settings()};
  CommandHandler handler(context);
  // A capital letter, a trailing space, an unknown word and an empty name.
  for (const char* name : {"Recommended_install_dir", "recommended_install_dir ", "nope", ""}) {
    bool answered = false;
    Responder responder([&](Result<Json>) { answered = true; });
    EXPECT_FALSE(handler.handle(name, Json::object(), responder)) << name;
    EXPECT_FALSE(answered) << name;
    responder.respond(Json());  // the transport answers instead
  }
  EXPECT_EQ(command_not_found_text("nope"), "Command nope not found");
}

TEST(CommandHandler, DefaultCatalogueAddressIsOnTheDownloadServer) {
  const std::string url = command_settings().catalogue_url;
  EXPECT_TRUE(url.starts_with("https://")) << url;
  EXPECT_TRUE(url.ends_with("/updater/manifest.json")) << url;
}

}  // namespace
}  // namespace korvale
