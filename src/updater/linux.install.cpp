// Linux backend of install.h: the update is the program's new executable.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include <elf.h>

#include "platform/platform.h"
#include "updater/install.h"
#include "updater/program_kind.h"

namespace korvale::updater {
namespace {

CommandError last_error() {
  return platform::io_error(std::error_code(errno, std::generic_category()));
}

// Closes a file descriptor when it goes out of scope.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0)
      ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Every descriptor above the standard streams is closed by exec, so that the new run does not
// inherit sockets or files it knows nothing of.
void close_on_exec_above_stdio() {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
    const int fd = std::atoi(entry.path().filename().c_str());
    if (fd > 2) {
      const int flags = ::fcntl(fd, F_GETFD);
      if (flags >= 0)
        ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    }
  }
}

std::vector<std::string> own_arguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::vector<std::string> arguments;
  std::string argument;
  while (std::getline(in, argument, '\0'))
    arguments.push_back(argument);
  return arguments;
}

#if defined(__x86_64__)
constexpr std::uint16_t kMachine = EM_X86_64;
constexpr const char* kMachineName = "x86-64";
#elif defined(__aarch64__)
constexpr std::uint16_t kMachine = EM_AARCH64;
constexpr const char* kMachineName = "AArch64";
#else
#error "the update's program kind is not known for this processor"
#endif

}  // namespace

bool can_replace(const std::filesystem::path& target) {
  // The update is renamed over the program from a file created beside it.
  return ::access(target.parent_path().c_str(), W_OK | X_OK) == 0;
}

Result<void> check_program_kind(const std::filesystem::path& staged) {
  auto executable = is_elf_executable(staged, kMachine);
  if (!executable)
    return std::move(executable).error();
  if (*executable)
    return {};
  return CommandError::message(
      std::string("the update is not a program for this computer: a 64-bit ") + kMachineName +
      " Linux executable (ELF) was expected; the installed program is unchanged");
}

Result<std::filesystem::path> current_executable() {
  std::error_code error;
  std::string path = std::filesystem::read_symlink("/proc/self/exe", error).string();
  if (error)
    return platform::io_error(error);
  constexpr std::string_view kDeleted = " (deleted)";
  if (path.ends_with(kDeleted))
    path.resize(path.size() - kDeleted.size());
  return std::filesystem::path(path);
}

Result<std::filesystem::path> create_staging_file(const std::filesystem::path& target,
                                                  std::string_view /*artifact_name*/) {
  std::string pattern =
      (target.parent_path() / ("." + target.filename().string() + ".update-XXXXXX")).string();
  const Fd fd(::mkstemp(pattern.data()));
  if (fd.get() < 0)
    return last_error();
  return std::filesystem::path(pattern);
}

Result<void> install_artifact(const std::filesystem::path& staged,
                              const std::filesystem::path& target) {
  struct stat old_file {};
  const mode_t mode = ::stat(target.c_str(), &old_file) == 0 ? (old_file.st_mode & 07777) : 0755;
  {
    const Fd file(::open(staged.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0 || ::fchmod(file.get(), mode) != 0 || ::fsync(file.get()) != 0)
      return last_error();
  }
  if (::rename(staged.c_str(), target.c_str()) != 0)
    return last_error();
  // Make the rename itself durable; the new file is already in place, so a failure here leaves
  // nothing to undo.
  const Fd folder(::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() >= 0)
    ::fsync(folder.get());
  return {};
}

bool installer_started() {
  return false;
}

CommandError restart_process(const std::filesystem::path& executable) {
  std::vector<std::string> arguments = own_arguments();
  if (arguments.empty())
    arguments.push_back(executable.string());
  std::vector<char*> argv;
  for (std::string& argument : arguments)
    argv.push_back(argument.data());
  argv.push_back(nullptr);
  close_on_exec_above_stdio();
  // The signal mask survives exec; the new run starts with none blocked, as any program does.
  sigset_t none;
  sigemptyset(&none);
  pthread_sigmask(SIG_SETMASK, &none, nullptr);
  ::execv(executable.c_str(), argv.data());
  return last_error();
}

}  // namespace korvale::updater
