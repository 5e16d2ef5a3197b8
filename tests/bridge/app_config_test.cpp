/*
 * Parses the configuration embedded in the program and pins the identity and window settings it
 * must yield, then checks how bad JSON and bad colours are refused. The expected values are
 * literals, except the version, which comes from the build, so a change to the embedded
 * configuration has to be repeated here.
 */
#include <gtest/gtest.h>

#include "bridge/app_config.h"
#include "build_config.h"

namespace korvale::bridge {
namespace {

TEST(AppConfig, TheBuiltInConfigurationDescribesTheOneWindow) {
  auto config = parse_app_config(embedded_app_json());
  ASSERT_TRUE(config.ok()) << config.error().text();
  EXPECT_EQ(config->identity.product_name, "Korvale for Editor");
  EXPECT_EQ(config->identity.version, build::version());
  EXPECT_EQ(config->identity.identifier, "com.ketra.korvale.launcher");
  const WindowConfig& window = config->window;
  EXPECT_EQ(window.label, "main");
  EXPECT_EQ(window.title, "Korvale for Editor");
  EXPECT_EQ(window.start_page, "index.html");
  EXPECT_EQ(window.width, 1200.0);
  EXPECT_EQ(window.height, 800.0);
  EXPECT_EQ(window.min_width, 1000.0);
  EXPECT_EQ(window.min_height, 680.0);
  EXPECT_EQ(window.background, (Rgba{30, 30, 30, 255}));
  EXPECT_TRUE(window.resizable && window.decorations && window.drag_drop && window.closable);
  EXPECT_FALSE(window.zoom_hotkeys || window.fullscreen || window.maximized || window.center);
  EXPECT_EQ(window.icon, "icons/32x32.png");
  EXPECT_EQ(config->dev_url, "http://localhost:1420");
}

TEST(AppConfig, AMissingOrMistypedKeyIsNamed) {
  auto missing = parse_app_config(R"({"productName":"x","version":"1","identifier":"i"})");
  ASSERT_FALSE(missing.ok());
  // The input has three valid keys but no packageName, and the error must quote the name of that
  // absent key.
  EXPECT_NE(missing.error().text().find("\"packageName\""), std::string::npos);
  EXPECT_FALSE(parse_app_config("not json").ok());
}

TEST(AppConfig, ColoursAreReadAsHexadecimal) {
  // Six digits leave the colour opaque: 1e is 1*16+14 = 30, and alpha becomes 255. With eight
  // digits the last pair is alpha, so 80 gives 8*16 = 128.
  EXPECT_EQ(*parse_colour("#1e1e1e"), (Rgba{30, 30, 30, 255}));
  EXPECT_EQ(*parse_colour("#FF000080"), (Rgba{255, 0, 0, 128}));
  // In turn: empty, no leading #, five digits, a digit that is not hexadecimal, and seven digits.
  for (const char* bad : {"", "1e1e1e", "#1e1e1", "#1e1e1g", "#1e1e1e1"})
    EXPECT_FALSE(parse_colour(bad).ok()) << bad;
}

}  // namespace
}  // namespace korvale::bridge
