#include <windows.h>

#include <memory>
#include <vector>

#include "platform/process.h"
#include "platform/win32/win32_text.h"

namespace korvale::platform {
namespace {

// A handle owned by the launcher, closed when the value goes away.
class OwnedHandle {
 public:
  explicit OwnedHandle(HANDLE handle = nullptr) : handle_(handle) {}
  OwnedHandle(OwnedHandle&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
  OwnedHandle& operator=(OwnedHandle&&) = delete;
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  ~OwnedHandle() {
    if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE)
      CloseHandle(handle_);
  }

  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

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
  OwnedHandle input, output, error;
  std::vector<HANDLE> handles;  // those of the three that exist, for the inheritance list
};

OwnedHandle inheritable_copy(DWORD which) {
  const HANDLE original = GetStdHandle(which);
  if (original == nullptr || original == INVALID_HANDLE_VALUE)
    return OwnedHandle();
  HANDLE copy = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), original, GetCurrentProcess(), &copy, 0, TRUE,
                       DUPLICATE_SAME_ACCESS)) {
    return OwnedHandle();
  }
  return OwnedHandle(copy);
}

InheritedStreams standard_streams() {
  InheritedStreams streams{inheritable_copy(STD_INPUT_HANDLE),
                           inheritable_copy(STD_OUTPUT_HANDLE),
                           inheritable_copy(STD_ERROR_HANDLE),
                           {}};
  for (const OwnedHandle* stream : {&streams.input, &streams.output, &streams.error}) {
    if (stream->get() != nullptr)
      streams.handles.push_back(stream->get());
  }
  return streams;
}

// An attribute list that limits inheritance to `handles`, so that no other inheritable handle
// of the launcher (an open download, for one) leaks into the child and stays open there.
// Nothing, with the system's error code set, when the list cannot be made.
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

}  // namespace

std::optional<int> start_process(std::string_view windows_path) {
  const auto program = win32::to_wide(windows_path);
  if (!program)
    return static_cast<int>(ERROR_INVALID_NAME);
  // The program's own path, quoted, is the whole command line: the child sees no arguments.
  std::wstring command_line = L"\"" + *program + L"\"";

  InheritedStreams streams = standard_streams();
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof(STARTUPINFOW);
  DWORD flags = CREATE_NO_WINDOW;
  std::optional<AttributeList> attributes;
  if (!streams.handles.empty()) {
    attributes = inheritance_list(streams.handles);
    if (!attributes)
      return static_cast<int>(GetLastError());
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
  if (!CreateProcessW(program->c_str(), command_line.data(), nullptr, nullptr,
                      streams.handles.empty() ? FALSE : TRUE, flags, nullptr, nullptr,
                      &startup.StartupInfo, &created)) {
    return static_cast<int>(GetLastError());
  }
  // The child is never awaited: both of its handles are released at once.
  OwnedHandle process(created.hProcess);
  OwnedHandle thread(created.hThread);
  return std::nullopt;
}

}  // namespace korvale::platform
