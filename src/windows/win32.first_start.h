// Whether this start of the program runs the launcher. The first start of the user's session does;
// a later one asks the running launcher to bring its window forward and ends. When that cannot be
// told (the instance name is held by something else, or the running launcher never answers), the
// start ends with a message box and a log line: two launchers never run at once.
// Thread-safety: call once, on the main thread, after the logger is installed.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <string_view>

#include "windows/win32.single_instance.h"

namespace korvale::windows {

struct FirstStart {
  // The instance this start holds when it is to run the launcher; null when it is to end.
  std::unique_ptr<SingleInstance> instance;
  // The exit status of a start that ends.
  int exit_code = 0;
};

// Claims the instance of `program` (the application identifier) for the current user, giving a
// running launcher `reach_ms` to answer, and again to end when it is ending.
FirstStart claim_first_start(std::wstring_view program, DWORD reach_ms);

// What a start that cannot tell whether the launcher already runs says, with `reason`.
std::string cannot_tell_text(std::string_view reason);
// What a start says whose running launcher (or whatever holds its name) never answers.
std::string not_answering_text();

}  // namespace korvale::windows
