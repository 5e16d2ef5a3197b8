// korvale.exe under Wine: the Windows command line installing a package file whose name is not
// ASCII into the run's real per-user folder, answering real Windows paths, and removing it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "build_config.h"
#include "common/json.h"
#include "common/text.h"
#include "install/zip_builder.h"
#include "platform/platform.h"
#include "platform/win32/win32_text.h"
#include "support/temp_dir.h"
#include "support/wine_prefix.h"

namespace korvale {
namespace {

namespace fs = std::filesystem;

struct KorvaleRun {
  int status = -1;
  std::string out;
};

// Runs korvale.exe with `args` (no quoting needed) through the command interpreter, as a
// script would, and collects its standard output.
KorvaleRun korvale(const std::vector<std::string>& args) {
  const auto program = platform::environment("KORVALE_CLI");
  if (!program)
    throw std::runtime_error("KORVALE_CLI names no program");
  std::string line = "\"" + *program + "\"";
  for (const std::string& arg : args)
    line += " \"" + arg + "\"";
  // The command interpreter takes off one outer pair of quotes when the line holds several.
  const auto wide_line = platform::win32::to_wide("\"" + line + "\"");
  KorvaleRun run;
  std::FILE* pipe = _wpopen(wide_line->c_str(), L"rb");
  if (pipe == nullptr)
    return run;
  char buffer[4096];
  for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
    run.out.append(buffer, got);
  run.status = _pclose(pipe);
  return run;
}

TEST(KorvaleExe, InstallsAPackageFileAndRemovesIt) {
  test::WinePrefix prefix;
  test::TempDir folder;
  // pakét-日本.zxp: reached by its UTF-16 name whatever the code page.
  const fs::path package = folder.path() / fs::path(u8"pak\u00e9t-\u65e5\u672c.zxp");
  test::write_zip(package, {test::zip_file("CSXS/manifest.xml",
                                           "<ExtensionManifest ExtensionBundleId=\"com.k.win\" "
                                           "ExtensionBundleVersion=\"1.5\"/>")});

  const KorvaleRun installed = korvale({"install", path_text(package), "--json"});
  ASSERT_EQ(installed.status, 0) << installed.out;
  const fs::path extension = prefix.user_extensions() / "com.k.win";
  EXPECT_EQ(Json::parse(installed.out)[0]["value"]["installPath"], path_text(extension));
  EXPECT_TRUE(path_text(extension).starts_with("C:\\users\\")) << path_text(extension);
  EXPECT_TRUE(fs::exists(extension / "CSXS" / "manifest.xml"));

  // Windows folder names ignore case: the id in capitals is the same extension.
  const KorvaleRun removed = korvale({"remove", "COM.K.WIN"});
  EXPECT_EQ(removed.status, 0) << removed.out;
  EXPECT_FALSE(fs::exists(extension));

  EXPECT_TRUE(korvale({"--version"}).out.starts_with("korvale " + std::string(build::version())));
}

}  // namespace
}  // namespace korvale
