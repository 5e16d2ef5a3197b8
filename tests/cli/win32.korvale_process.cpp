// run_korvale on Windows: korvale.exe started as a console program with its standard output and
// standard error sent to files, read once it has ended (no reader threads, no full pipe).
#include <windows.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/korvale_process.h"
#include "common/text.h"
#include "platform/win32/win32_text.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace korvale::test {
namespace {

namespace fs = std::filesystem;

// The tests' own texts are well-formed UTF-8.
std::wstring wide(std::string_view utf8) {
  return platform::win32::to_wide(utf8).value_or(std::wstring());
}

std::string program() {
  const char* path = std::getenv("KORVALE_CLI");
  if (path == nullptr)
    throw std::runtime_error("KORVALE_CLI is not set");
  return path;
}

// A file the child writes into through an inherited handle.
class OutputFile {
 public:
  explicit OutputFile(const fs::path& path) {
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    handle_ = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inheritable, CREATE_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle_ == INVALID_HANDLE_VALUE)
      throw std::runtime_error("cannot create " + path_text(path));
  }
  ~OutputFile() { CloseHandle(handle_); }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  HANDLE handle() const { return handle_; }

 private:
  HANDLE handle_;
};

}  // namespace

KorvaleRun run_korvale(const std::vector<std::string>& args,
                       const std::map<std::string, std::optional<std::string>>& env) {
  std::vector<std::wstring> arguments{wide(program())};
  for (const std::string& argument : args)
    arguments.push_back(wide(argument));
  std::wstring line = platform::win32::command_line(arguments);
  ScopedEnv environment;  // the child inherits this process's environment with `env` applied
  for (const auto& [name, value] : env) {
    if (value) {
      environment.set(name, *value);
    } else {
      environment.unset(name);
    }
  }
  TempDir folder;
  KorvaleRun run;
  {
    const OutputFile out(folder / "out.txt");
    const OutputFile err(folder / "err.txt");
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;
    startup.hStdOutput = out.handle();
    startup.hStdError = err.handle();
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                        nullptr, &startup, &info)) {
      throw std::runtime_error("cannot start korvale: error " + std::to_string(GetLastError()));
    }
    CloseHandle(info.hThread);
    if (WaitForSingleObject(info.hProcess, 120'000) != WAIT_OBJECT_0) {
      TerminateProcess(info.hProcess, 124);
      WaitForSingleObject(info.hProcess, INFINITE);
    }
    DWORD code = 0;
    GetExitCodeProcess(info.hProcess, &code);
    CloseHandle(info.hProcess);
    run.status = static_cast<int>(code);
  }
  run.out = read_file(folder / "out.txt");
  run.err = read_file(folder / "err.txt");
  return run;
}

}  // namespace korvale::test
