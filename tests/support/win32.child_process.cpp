// The Windows side of ChildProcess and run_program, for the suites that run under Wine.
#include <windows.h>

#include <algorithm>
#include <cwctype>
#include <random>
#include <stdexcept>
#include <variant>

#include "common/text.h"
#include "platform/win32/win32_process.h"
#include "platform/win32/win32_text.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace korvale::test {
namespace {

namespace fs = std::filesystem;

// The tests' own texts are well-formed UTF-8.
std::wstring wide(std::string_view utf8) {
  return platform::win32::to_wide(utf8).value_or(std::wstring());
}

std::wstring command_line(const std::vector<std::string>& argv) {
  std::vector<std::wstring> arguments;
  for (const std::string& argument : argv)
    arguments.push_back(wide(argument));
  return platform::win32::command_line(arguments);
}

// Windows ignores case in variable names, so names are compared in this form.
std::wstring upper(std::wstring text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](wchar_t c) { return static_cast<wchar_t>(std::towupper(c)); });
  return text;
}

// This process's environment with `changes` made, as CreateProcessW takes it.
std::wstring environment_block(const std::map<std::string, std::optional<std::string>>& changes) {
  std::vector<std::wstring> entries;
  wchar_t* block = GetEnvironmentStringsW();
  // The block is a row of zero-terminated entries, closed by an empty one, which ends the loop.
  for (const wchar_t* entry = block; *entry != L'\0'; entry += wcslen(entry) + 1)
    entries.emplace_back(entry);
  FreeEnvironmentStringsW(block);
  for (const auto& [name, value] : changes) {
    // The equals sign keeps longer names apart: for PATH the key is "PATH=", while the first five
    // letters of a PATHEXT entry are "PATHE".
    const std::wstring key = upper(wide(name)) + L"=";
    std::erase_if(entries, [&key](const std::wstring& entry) {
      return upper(entry.substr(0, key.size())) == key;
    });
    // The old entry is already gone, so a variable mapped to nothing is unset simply by adding
    // none.
    if (value)
      entries.push_back(wide(name) + L"=" + wide(*value));
  }
  std::wstring result;
  for (const std::wstring& entry : entries) {
    result += entry;
    result += L'\0';
  }
  // This second zero in a row closes the whole block.
  result += L'\0';
  return result;
}

// --- programs of the Linux machine ---------------------------------------------------------------

bool is_windows_path(std::string_view text) {
  // A drive letter, a colon and a separator are required, so "C:\x" counts and "C:x" does not. The
  // cast matters because isalpha() is undefined for negative values.
  return text.size() >= 3 && std::isalpha(static_cast<unsigned char>(text[0])) && text[1] == ':' &&
         (text[2] == '\\' || text[2] == '/');
}

// The Linux path of a Windows path, as Wine maps it.
std::string linux_path(const fs::path& windows_path) {
  using UnixFileName = char*(CDECL*)(const wchar_t*);
  // Looked up once and kept. The function exists only in Wine's kernel32, so a null pointer means
  // real Windows.
  static const auto convert = reinterpret_cast<UnixFileName>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (convert == nullptr)
    throw std::runtime_error("programs of the Linux machine can only be started under Wine");
  char* name = convert(fs::absolute(windows_path).c_str());
  if (name == nullptr)
    throw std::runtime_error("no Linux path for " + path_text(windows_path));
  std::string result(name);
  // Wine allocates the name on the process heap, so it goes back there once copied.
  HeapFree(GetProcessHeap(), 0, name);
  return result;
}

std::vector<std::string> linux_arguments(const std::vector<std::string>& argv) {
  std::vector<std::string> result;
  // Only an argument that begins as a Windows path is converted; one with a path further in, after
  // an option name for example, is passed on as it is.
  for (const std::string& argument : argv)
    result.push_back(is_windows_path(argument) ? linux_path(fs::path(wide(argument))) : argument);
  return result;
}

// `env` applied with env(1) in front of the program.
std::vector<std::string> with_environment(
    std::vector<std::string> argv, const std::map<std::string, std::optional<std::string>>& env) {
  if (env.empty())
    return argv;
  std::vector<std::string> result{"env"};
  for (const auto& [name, value] : env) {
    if (value) {
      result.push_back(name + "=" + (is_windows_path(*value) ? linux_path(wide(*value)) : *value));
    } else {
      result.insert(result.end(), {"-u", name});
    }
  }
  result.insert(result.end(), argv.begin(), argv.end());
  return result;
}

// Starts `script` in the Linux machine's shell with `arguments` ($1, $2, …). Wine starts such a
// program detached: no handle follows it and none of ours reach it.
void start_shell(const std::string& script, const std::vector<std::string>& arguments) {
  // The second "sh" becomes $0 of the script, so that the arguments start at $1.
  std::vector<std::string> argv{"sh", "-c", script, "sh"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  auto started = platform::win32::start_program(L"Z:\\bin\\sh", command_line(argv));
  if (const int* error = std::get_if<int>(&started))
    throw std::runtime_error("cannot start the Linux shell: error " + std::to_string(*error));
}

// Waits for `file` to appear (written by a Linux program); its content, or nothing on timeout.
std::optional<std::string> wait_for_file(const fs::path& file, std::chrono::seconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    std::error_code ignored;
    // The file is read as soon as it exists, so its writer must fill it under another name and
    // rename it, as both scripts below do.
    if (fs::exists(file, ignored))
      return read_file(file);
    Sleep(10);
  }
  return std::nullopt;
}

// The caller owns the folder and removes it. A name that is already taken makes create_directory()
// answer false, and the next one is tried.
fs::path fresh_folder() {
  std::random_device random;
  const fs::path base = fs::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path candidate = base / ("korvale-linux-" + std::to_string(random()));
    if (fs::create_directory(candidate))
      return candidate;
  }
  throw std::runtime_error("could not create a temporary folder");
}

// True while the Linux process `pid` runs (a zombie counts as ended).
bool linux_process_alive(int pid) {
  const std::string stat = read_file(fs::path(L"Z:\\proc") / std::to_wstring(pid) / L"stat");
  // The state letter comes two places after the parenthesis that closes the program's name: in
  // "123 (sh) S 1" that is index 7, and S is at 9. The last parenthesis is searched for because
  // the name may contain some itself. A process that is gone has no such file, and the empty text
  // counts as ended.
  const size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

}  // namespace

ChildProcess::ChildProcess(std::vector<std::string> argv,
                           const std::map<std::string, std::optional<std::string>>& env) {
  if (argv.empty())
    throw std::runtime_error("no program to start");
  // A leading slash marks a program of the Linux machine; everything else is started through
  // Windows.
  if (argv[0].starts_with('/')) {
    start_linux_program(argv, env);
  } else {
    start_windows_program(argv, env);
  }
}

void ChildProcess::start_windows_program(
    const std::vector<std::string>& argv,
    const std::map<std::string, std::optional<std::string>>& env) {
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  if (!CreatePipe(&read_end, &write_end, &inheritable, 0))
    throw std::runtime_error("CreatePipe failed");
  // Both ends were created inheritable, but only the write end is meant for the program.
  SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);

  // The job ends the program when the test process ends, however it ends.
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = write_end;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  // A Windows program runs on the machine of the test run's prefix: a WINEPREFIX meant for the
  // Linux backend's stand-in prefix does not apply (and would point Wine elsewhere).
  auto windows_env = env;
  windows_env.erase("WINEPREFIX");
  // CreateProcessW may write into the command line, so it gets a buffer of its own.
  std::wstring line = command_line(argv);
  std::wstring block = environment_block(windows_env);
  PROCESS_INFORMATION info{};
  // Started suspended so that it joins the job before it runs, and whatever it starts belongs to
  // the job too. The new process group lets stop() address Ctrl-Break to it by its process id.
  const BOOL created =
      CreateProcessW(wide(argv[0]).c_str(), line.data(), nullptr, nullptr, TRUE,
                     CREATE_UNICODE_ENVIRONMENT | CREATE_NEW_PROCESS_GROUP | CREATE_SUSPENDED,
                     block.data(), nullptr, &startup, &info);
  // Taken before the CloseHandle calls, which could change it.
  const DWORD error = GetLastError();
  // The program has its own copy; with this one open, the reader would never reach the end of the
  // pipe.
  CloseHandle(write_end);
  if (!created) {
    CloseHandle(read_end);
    CloseHandle(job);
    throw std::runtime_error("cannot start " + argv[0] + ": error " + std::to_string(error));
  }
  AssignProcessToJobObject(job, info.hProcess);
  ResumeThread(info.hThread);
  CloseHandle(info.hThread);
  process_ = info.hProcess;
  process_id_ = info.dwProcessId;
  job_ = job;
  // The thread owns read_end from here on, and read_output() closes it.
  reader_ = std::thread([this, read_end] { read_output(read_end); });
}

void ChildProcess::start_linux_program(
    const std::vector<std::string>& argv,
    const std::map<std::string, std::optional<std::string>>& env) {
  linux_files_ = fresh_folder();
  const fs::path output = *linux_files_ / "output";
  const fs::path pid = *linux_files_ / "pid";
  // The output file is created before its path is converted. The pid file does not exist yet, so
  // below its name is appended to the folder's converted path.
  write_file(output, "");
  // The shell's process id becomes the program's through exec.
  std::vector<std::string> arguments{linux_path(output), linux_path(*linux_files_) + "/pid"};
  for (const std::string& argument : with_environment(linux_arguments(argv), env))
    arguments.push_back(argument);
  // The pid is written to a side file and renamed, so that wait_for_file() never reads half a
  // number. The shift leaves the program and its arguments in "$@".
  start_shell(R"(out=$1; pid=$2; shift 2
echo $$ >"$pid.new" && mv "$pid.new" "$pid" && exec "$@" </dev/null >"$out" 2>&1)",
              arguments);
  const auto written = wait_for_file(pid, std::chrono::seconds(30));
  if (!written || std::atoi(written->c_str()) <= 0)
    throw std::runtime_error("the Linux program " + argv[0] + " did not start");
  linux_pid_ = std::atoi(written->c_str());
}

ChildProcess::~ChildProcess() {
  stop();
}

std::string ChildProcess::output() const {
  // A Linux program writes to a file, not through the reader thread. That file goes with the
  // folder in stop(), so its output has to be read before then.
  if (linux_files_)
    return read_file(*linux_files_ / "output");
  std::lock_guard lock(mutex_);
  return output_;
}

ProcessId ChildProcess::pid() const {
  return linux_pid_ != 0 ? static_cast<ProcessId>(linux_pid_) : process_id_;
}

// Ends whichever kind of program was started and releases what belongs to it. Each part clears its
// member when done, so a repeated call finds nothing left to do and answers 0.
int ChildProcess::stop() {
  DWORD code = 0;
  if (process_ != nullptr) {
    // Ctrl-Break asks a console program to end as Ctrl-C would; one that does not, or that has no
    // console to receive it (under Wine a program whose output is a pipe has none), is ended.
    const bool asked = GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, process_id_);
    // The program gets 10 seconds to end by itself; after that it is ended with exit code 1.
    if (!asked || WaitForSingleObject(process_, 10000) != WAIT_OBJECT_0) {
      TerminateProcess(process_, 1);
      WaitForSingleObject(process_, INFINITE);
    }
    GetExitCodeProcess(process_, &code);
    CloseHandle(process_);
    // Closing the job also ends anything the program started that still runs and holds the pipe,
    // so the reader joined below can finish.
    CloseHandle(job_);
    process_ = nullptr;
    job_ = nullptr;
  }
  if (linux_pid_ > 0) {
    // A Linux process has no Windows handle here, so the Linux kill command carries the signal.
    run_program({"kill", "-TERM", std::to_string(linux_pid_)});
    // Checks up to 500 times with 20 ms between, about 10 seconds in all, before the harder
    // signal.
    for (int wait = 0; wait < 500 && linux_process_alive(linux_pid_); ++wait)
      Sleep(20);
    if (linux_process_alive(linux_pid_))
      run_program({"kill", "-KILL", std::to_string(linux_pid_)});
    // Forgotten at once, because the system may give the number to another process.
    linux_pid_ = 0;
  }
  if (linux_files_) {
    std::error_code ignored;
    fs::remove_all(*linux_files_, ignored);
    linux_files_.reset();
  }
  if (reader_.joinable())
    reader_.join();
  // For a Linux program the code is still the 0 it started with, as its exit status is not
  // collected.
  return static_cast<int>(code);
}

void ChildProcess::read_output(void* pipe) {
  char buffer[4096];
  DWORD count = 0;
  // ReadFile fails once the last write end is closed, which ends the loop. The lock covers only
  // the append, so output() does not wait for the program to write.
  while (ReadFile(pipe, buffer, sizeof buffer, &count, nullptr) && count > 0) {
    std::lock_guard lock(mutex_);
    output_.append(buffer, count);
  }
  CloseHandle(pipe);
}

std::optional<int> exit_code(int status) {
  // On Windows the status is already the plain exit code, so nothing has to be unpacked.
  return status;
}

// Runs a Linux program to its end without its output and answers its exit code, or -1 when no
// status arrives within 120 seconds.
int run_program(const std::vector<std::string>& argv) {
  const fs::path folder = fresh_folder();
  const fs::path status = folder / "status";
  std::vector<std::string> arguments{linux_path(folder) + "/status"};
  for (const std::string& argument : linux_arguments(argv))
    arguments.push_back(argument);
  // The shell stays as the parent here, without exec, because it has to write down the exit code
  // afterwards: a program that ends with 3 leaves "3" in the file, and atoi() makes it 3 again.
  start_shell(R"(status=$1; shift
"$@" </dev/null >/dev/null 2>&1; echo $? >"$status.new"; mv "$status.new" "$status")",
              arguments);
  const auto written = wait_for_file(status, std::chrono::seconds(120));
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  return written ? std::atoi(written->c_str()) : -1;
}

}  // namespace korvale::test
