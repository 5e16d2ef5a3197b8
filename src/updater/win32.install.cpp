// Windows backend of install.h: the update is an installer, run in passive mode.
#include <windows.h>

#include <atomic>
#include <string>
#include <system_error>
#include <variant>
#include <vector>

#include "platform/platform.h"
#include "platform/win32/win32_handle.h"
#include "platform/win32/win32_process.h"
#include "platform/win32/win32_text.h"
#include "updater/install.h"
#include "updater/program_kind.h"
#include "updater/win32.download_folder.h"

namespace korvale::updater {
namespace {

// Set once an installer runs: the installer then replaces the program and starts the new
// version itself, so a restart only ends this process.
std::atomic<bool> g_installer_started{false};

CommandError last_error() {
  return CommandError::io(platform::system_error_text(static_cast<int>(::GetLastError())));
}

// Starts `command_line` (its first word being `program`) without a console window; the process
// is not awaited.
Result<void> start_detached(const std::filesystem::path& program, std::wstring command_line) {
  auto started =
      platform::win32::start_program(program, std::move(command_line), {.no_window = true});
  if (const int* error = std::get_if<int>(&started))
    return CommandError::io(platform::system_error_text(*error));
  return {};
}

// The full path of msiexec.exe in the system folder: it is never looked up through the search
// path, which begins with the current folder.
Result<std::wstring> msiexec_path() {
  std::vector<wchar_t> folder(MAX_PATH);
  const UINT length = ::GetSystemDirectoryW(folder.data(), static_cast<UINT>(folder.size()));
  if (length == 0 || length >= folder.size())
    return last_error();
  return std::wstring(folder.data(), length) + L"\\msiexec.exe";
}

// Only the last component of a download's name, and something usable when there is none.
std::filesystem::path installer_name(std::string_view artifact_name) {
  const std::filesystem::path name = std::filesystem::path(std::string(artifact_name)).filename();
  if (name.empty() || name == "." || name == "..")
    return "korvale-update-setup.exe";
  return name;
}

}  // namespace

bool can_replace(const std::filesystem::path& /*target*/) {
  return true;  // the installer replaces the program, asking for rights itself when it must
}

Result<void> check_program_kind(const std::filesystem::path& staged) {
  // A 32-bit installer runs on 64-bit Windows as well.
#if defined(__aarch64__)
  auto executable = is_pe_executable(
      staged, {IMAGE_FILE_MACHINE_ARM64, IMAGE_FILE_MACHINE_AMD64, IMAGE_FILE_MACHINE_I386});
#else
  auto executable = is_pe_executable(staged, {IMAGE_FILE_MACHINE_AMD64, IMAGE_FILE_MACHINE_I386});
#endif
  if (!executable)
    return std::move(executable).error();
  if (*executable)
    return {};
  return CommandError::message(
      "the update is not a program for this computer: a Windows program (PE setup) was "
      "expected; the installed program is unchanged");
}

Result<std::filesystem::path> current_executable() {
  std::vector<wchar_t> buffer(MAX_PATH);
  while (true) {
    const DWORD length =
        ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0)
      return last_error();
    if (length < buffer.size())
      return std::filesystem::path(std::wstring(buffer.data(), length));
    buffer.resize(buffer.size() * 2);
  }
}

Result<std::filesystem::path> update_download_folder() {
  std::error_code error;
  std::filesystem::path folder = std::filesystem::temp_directory_path(error);
  if (error)
    return platform::io_error(error);
  return folder / "korvale-launcher-update";
}

Result<std::filesystem::path> create_staging_file(const std::filesystem::path& /*target*/,
                                                  std::string_view artifact_name) {
  auto folder = update_download_folder();
  if (!folder)
    return std::move(folder).error();
  std::error_code error;
  std::filesystem::create_directories(*folder, error);
  if (error)
    return platform::io_error(error);
  const std::filesystem::path file = *folder / installer_name(artifact_name);
  const platform::win32::UniqueHandle created(::CreateFileW(
      file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!created)
    return last_error();
  return file;
}

Result<void> install_artifact(const std::filesystem::path& staged,
                              const std::filesystem::path& /*target*/) {
  // Windows Installer packages run through msiexec; other installers take the passive switch
  // themselves. Both by their full path.
  std::wstring extension = staged.extension().wstring();
  for (wchar_t& c : extension)
    c = static_cast<wchar_t>(::towlower(c));
  Result<void> started;
  if (extension == L".msi") {
    auto msiexec = msiexec_path();
    if (!msiexec)
      return std::move(msiexec).error();
    started = start_detached(
        *msiexec, platform::win32::command_line({*msiexec, L"/i", staged.wstring(), L"/passive"}));
  } else {
    started = start_detached(staged, platform::win32::command_line({staged.wstring(), L"/P"}));
  }
  if (!started)
    return started;
  // The installer waits for this program to end before it replaces its files; the program ends
  // once the page has its answer and asks for the restart.
  g_installer_started = true;
  return {};
}

CommandError restart_process(const std::filesystem::path& executable) {
  if (g_installer_started) {
    ::ExitProcess(0);
  }
  if (auto started = start_detached(executable, ::GetCommandLineW()); !started)
    return std::move(started).error();
  ::ExitProcess(0);
}

bool installer_started() {
  return g_installer_started;
}

}  // namespace korvale::updater
