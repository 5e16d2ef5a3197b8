// The operating-system surface of the core: known folders, environment, Windows path texts, file
// access and names, the program's arguments and system error texts. One interface; the build picks
// the Windows backend (win32/) or the Linux backend over a Wine prefix (wine/). Thread-safety:
// every function may be called from any thread.
#pragma once

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "common/command_error.h"

namespace korvale::platform {

// The current user's roaming application-data folder, or nothing when the system cannot give it.
std::optional<std::filesystem::path> roaming_app_data();

// The value of an environment variable; nothing when unset. A variable that is set to the empty
// text yields the empty text.
std::optional<std::string> environment(std::string_view name);

// Sets the environment variable `name` of this process (and of the programs it starts from now
// on) to `value`, or removes it when `value` is nothing.
void set_environment(std::string_view name, std::optional<std::string_view> value);

// The file-system path that a Windows path text (from the registry or the environment) names.
// On Windows the text itself; on Linux the drive letter is mapped through the Wine prefix.
std::filesystem::path native_path(std::string_view windows_path);

// Returns true iff the system reserves `name` so that it cannot name an ordinary file or folder:
// on Windows the device names (CON, NUL, COM1, … also with an extension, see
// is_windows_device_name()); on Linux none, since the prefix's files are ordinary Linux files.
bool is_reserved_file_name(std::string_view name);

// Opens `file` as std::fopen does with `mode` ("rb", "wb", …). On Windows by its UTF-16 name, so
// every name the file system holds can be opened whatever the system code page; nullptr on
// failure with errno set.
std::FILE* open_file(const std::filesystem::path& file, const char* mode);

// Returns true iff the existing folders `a` and `b` lie on one volume, so that a rename moves
// between them without copying; false when they do not, or when that cannot be told.
bool on_same_volume(const std::filesystem::path& a, const std::filesystem::path& b);

// Orders two file names (UTF-8) as the file system tells them apart: on Windows without regard to
// letter case (Windows folders "A" and "a" are one folder), elsewhere byte by byte. Negative, zero
// or positive as `a` sorts before, equal to or after `b`.
int compare_file_names(std::string_view a, std::string_view b);

// The program's arguments after its own name, as UTF-8 texts. On Windows they are read from the
// UTF-16 command line (argv is in the system code page, which cannot spell every name);
// elsewhere they are argv as given.
std::vector<std::string> program_arguments(int argc, char** argv);

// The system's description of an OS error code, followed by " (os error N)".
std::string system_error_text(int code);
// The same, with the description's placeholders ("%1" and the like, in the texts of errors about
// one file or program) filled with `subject`, such as the program that could not start.
std::string system_error_text(int code, std::string_view subject);

// An io-kind CommandError carrying the system's text for `error`.
CommandError io_error(const std::error_code& error);

}  // namespace korvale::platform
