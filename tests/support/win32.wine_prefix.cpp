// WinePrefix on Windows. The Windows backend reads the real machine (under Wine: the test run's
// prefix), so the value stands for that machine's user folders: the launcher's data folder and the
// user's CEP extensions are emptied when it is made and again when it goes away. The suites that
// use it hold a CTest resource lock, as they share those folders.
#include <stdexcept>

#include "platform/platform.h"
#include "support/wine_prefix.h"

namespace korvale::test {
namespace {

void clear_user_folders(const std::filesystem::path& roaming) {
  std::error_code ignored;
  std::filesystem::remove_all(roaming / "Adobe" / "CEP" / "extensions", ignored);
  std::filesystem::remove_all(roaming / "KorvaleLauncher", ignored);
}

}  // namespace

WinePrefix::WinePrefix() {
  clear_user_folders(roaming());
}

WinePrefix::~WinePrefix() {
  clear_user_folders(roaming());
}

std::filesystem::path WinePrefix::drive_c() const {
  return "C:\\";
}

std::filesystem::path WinePrefix::roaming() const {
  auto folder = platform::roaming_app_data();
  if (!folder)
    throw std::runtime_error("the user's roaming folder is unknown");
  return *folder;
}

std::filesystem::path WinePrefix::user_extensions() const {
  return roaming() / "Adobe" / "CEP" / "extensions";
}

void WinePrefix::write_system_reg(std::string_view) {
  throw std::logic_error("the Windows machine's registry is not a prefix file");
}

void WinePrefix::remove_system_reg() {
  throw std::logic_error("the Windows machine's registry is not a prefix file");
}

void WinePrefix::activate() {}

}  // namespace korvale::test
