// Starting programs on Windows: the one CreateProcessW of the launcher, with the options its
// callers need (no console window, the launcher's standard streams, suspended into a job), and
// the job that ends a program with the launcher.
// Thread-safety: every function may be called from any thread.
#pragma once

#include <windows.h>

#include <filesystem>
#include <string>
#include <variant>

#include "platform/win32/win32_handle.h"

namespace korvale::platform::win32 {

struct StartOptions {
  // A console program gets no console window (CREATE_NO_WINDOW).
  bool no_window = false;
  // The program inherits the launcher's standard streams, where it has them, and no other handle
  // of the launcher (an open download, for one, would otherwise stay open in the program).
  bool standard_streams = false;
  // When set, the program starts suspended, is put into this job before it runs and is then
  // resumed, so that nothing it starts escapes the job's limits. Not owned.
  HANDLE job = nullptr;
};

struct StartedProcess {
  UniqueHandle process;
  DWORD id = 0;
  // True when the program runs in StartOptions::job; false when there was none or it could not
  // be put there (it runs all the same).
  bool in_job = false;
};

// Starts the executable `program` (a full path: it is never searched for) with `command_line`,
// the whole line with the program first, quoted as command_line() quotes it. The program gets
// the launcher's environment and working folder. Returns the process, or the system's error
// code when it could not be started (describe it with system_error_text()).
std::variant<StartedProcess, int> start_program(const std::filesystem::path& program,
                                                std::wstring command_line,
                                                const StartOptions& options = {});

// A job that ends every process in it once its last handle closes, however the launcher ends.
// Processes that those programs start themselves stay out of it. None when the system refuses.
UniqueHandle job_ending_with_launcher();

}  // namespace korvale::platform::win32
