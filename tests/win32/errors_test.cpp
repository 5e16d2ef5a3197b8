#include <windows.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <set>

#include "platform/platform.h"

namespace korvale::platform {
namespace {

// The system's wording differs between Windows versions and Wine, so the texts are checked by
// their shape and by the code they carry, not word for word.
TEST(SystemErrorText, IsTheTrimmedSystemMessageFollowedByTheCode) {
  std::set<std::string> descriptions;
  for (const int code :
       {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_BAD_EXE_FORMAT, ERROR_INVALID_PARAMETER}) {
    const std::string text = system_error_text(code);
    const std::string suffix = " (os error " + std::to_string(code) + ")";
    ASSERT_GT(text.size(), suffix.size()) << text;
    EXPECT_EQ(text.substr(text.size() - suffix.size()), suffix) << text;
    const std::string description = text.substr(0, text.size() - suffix.size());
    ASSERT_FALSE(description.empty()) << code;
    EXPECT_FALSE(std::isspace(static_cast<unsigned char>(description.back()))) << text;
    EXPECT_EQ(description.find("OS Error"), std::string::npos) << text;
    descriptions.insert(description);
  }
  EXPECT_EQ(descriptions.size(), 4u) << "each code has its own description";
}

TEST(SystemErrorText, ACodeWithoutMessageNamesTheFailedLookup) {
  // Bit 29 marks application-defined codes, for which the system has no text.
  const int code = 0x20000001;
  EXPECT_EQ(system_error_text(code),
            "OS Error 536870913 (FormatMessageW() returned error 317) (os error 536870913)");
}

TEST(IoError, LooksUpWindowsCodesButNotCRuntimeCodes) {
  const CommandError system =
      io_error(std::error_code(ERROR_ACCESS_DENIED, std::system_category()));
  EXPECT_EQ(system.kind(), ErrorKind::kIo);
  EXPECT_EQ(system.detail(), system_error_text(ERROR_ACCESS_DENIED));

  const CommandError runtime = io_error(std::make_error_code(std::errc::not_a_directory));
  EXPECT_EQ(runtime.kind(), ErrorKind::kIo);
  EXPECT_EQ(runtime.detail(), std::generic_category().message(ENOTDIR));
}

}  // namespace
}  // namespace korvale::platform
