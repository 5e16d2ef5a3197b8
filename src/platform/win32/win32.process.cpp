#include <windows.h>

#include <memory>
#include <optional>
#include <vector>

#include "platform/process.h"
#include "platform/win32/win32_process.h"
#include "platform/win32/win32_text.h"

namespace korvale::platform {
namespace win32 {
namespace {

struct AttributeListDeleter {
  void operator()(LPPROC_THREAD_ATTRIBUTE_LIST list) const {
    DeleteProcThreadAttributeList(list);
    delete[] reinterpret_cast<unsigned char*>(list);
  }
};
using AttributeList = std::unique_ptr<_PROC_THREAD_ATTRIBUTE_LIST, AttributeListDeleter>;

// The launcher's standard streams, duplicated as inheritable handles for the child. A launcher
// without a console (the usual case for a window program) has none to pass on.
struct InheritedStreams {
  UniqueHandle input, output, error;
  std::vector<HANDLE> handles;  // those of the three that exist, for the inheritance list
};

UniqueHandle inheritable_copy(DWORD which) {
  const HANDLE original = GetStdHandle(which);
  if (original == nullptr || original == INVALID_HANDLE_VALUE)
    return UniqueHandle();
  HANDLE copy = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), original, GetCurrentProcess(), &copy, 0, TRUE,
                       DUPLICATE_SAME_ACCESS)) {
    return UniqueHandle();
  }
  return UniqueHandle(copy);
}

InheritedStreams standard_streams() {
  InheritedStreams streams{inheritable_copy(STD_INPUT_HANDLE),
                           inheritable_copy(STD_OUTPUT_HANDLE),
                           inheritable_copy(STD_ERROR_HANDLE),
                           {}};
  for (const UniqueHandle* stream : {&streams.input, &streams.output, &streams.error}) {
    if (stream->get() != nullptr)
      streams.handles.push_back(stream->get());
  }
  return streams;
}

// An attribute list that limits inheritance to `handles`, so that no other inheritable handle
// of the launcher leaks into the child and stays open there. Nothing, with the system's error
// code set, when the list cannot be made.
std::optional<AttributeList> inheritance_list(std::vector<HANDLE>& handles) {
  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  auto* storage = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(new unsigned char[size]);
  if (!InitializeProcThreadAttributeList(storage, 1, 0, &size)) {
    delete[] reinterpret_cast<unsigned char*>(storage);
    return std::nullopt;
  }
  AttributeList list(storage);
  if (!UpdateProcThreadAttribute(list.get(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles.data(),
                                 handles.size() * sizeof(HANDLE), nullptr, nullptr)) {
    const DWORD error = GetLastError();
    list.reset();
    SetLastError(error);
    return std::nullopt;
  }
  return list;
}

int last_error() {
  return static_cast<int>(GetLastError());
}

}  // namespace

std::variant<StartedProcess, int> start_program(const std::filesystem::path& program,
                                                std::wstring command_line,
                                                const StartOptions& options) {
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof(STARTUPINFOW);
  DWORD flags = 0;
  if (options.no_window)
    flags |= CREATE_NO_WINDOW;
  if (options.job != nullptr)
    flags |= CREATE_SUSPENDED;

  InheritedStreams streams;
  std::optional<AttributeList> attributes;
  if (options.standard_streams)
    streams = standard_streams();
  if (!streams.handles.empty()) {
    attributes = inheritance_list(streams.handles);
    if (!attributes)
      return last_error();
    startup.StartupInfo.cb = sizeof(STARTUPINFOEXW);
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = streams.input.get();
    startup.StartupInfo.hStdOutput = streams.output.get();
    startup.StartupInfo.hStdError = streams.error.get();
    startup.lpAttributeList = attributes->get();
    flags |= EXTENDED_STARTUPINFO_PRESENT;
  }

  PROCESS_INFORMATION created{};
  // No environment block (the launcher's is inherited) and no working folder (the launcher's).
  if (!CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr,
                      streams.handles.empty() ? FALSE : TRUE, flags, nullptr, nullptr,
                      &startup.StartupInfo, &created)) {
    return last_error();
  }
  const UniqueHandle thread(created.hThread);
  StartedProcess started{UniqueHandle(created.hProcess), created.dwProcessId, false};
  if (options.job != nullptr) {
    // Suspended until it is in the job, so that it starts nothing outside it.
    started.in_job = AssignProcessToJobObject(options.job, started.process.get()) != FALSE;
    ResumeThread(thread.get());
  }
  return started;
}

UniqueHandle job_ending_with_launcher() {
  UniqueHandle job(CreateJobObjectW(nullptr, nullptr));
  if (!job)
    return job;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags =
      JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_SILENT_BREAKAWAY_OK;
  if (!SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits,
                               sizeof(limits))) {
    job.reset();
  }
  return job;
}

}  // namespace win32

std::optional<int> start_process(std::string_view windows_path) {
  const auto program = win32::to_wide(windows_path);
  if (!program)
    return static_cast<int>(ERROR_INVALID_NAME);
  // The program's own path, quoted, is the whole command line: the child sees no arguments.
  // It is never awaited: its handle is released at once.
  auto started = win32::start_program(*program, L"\"" + *program + L"\"",
                                      {.no_window = true, .standard_streams = true});
  if (const int* error = std::get_if<int>(&started))
    return *error;
  return std::nullopt;
}

}  // namespace korvale::platform
