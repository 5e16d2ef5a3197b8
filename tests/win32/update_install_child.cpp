// Hands the file named by its one argument to the update's install step, as the launcher does
// with a verified installer, then asks for the restart, as the page does once it has shown the
// update as ready: the step starts the installer in passive mode and returns, and the restart
// ends this process with 0 and starts nothing, leaving that to the installer. Between the two it
// writes the file "answered" into the folder named by KORVALE_CHILD_DIR, as the page gets its
// answer there. Exit status 3: the install step failed; 4: the restart returned, which it does
// only when it failed.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "updater/install.h"

int wmain(int argc, wchar_t** argv) {
  if (argc != 2)
    return 2;
  const auto installed = korvale::updater::install_artifact(argv[1], {});
  if (!installed) {
    std::fprintf(stderr, "%s\n", installed.error().text().c_str());
    return 3;
  }
  if (!korvale::updater::installer_started())
    return 5;
  if (const wchar_t* folder = _wgetenv(L"KORVALE_CHILD_DIR"))
    std::ofstream(std::filesystem::path(folder) / "answered") << "null\n";
  const auto executable = korvale::updater::current_executable();
  if (!executable)
    return 6;
  const auto failure = korvale::updater::restart_process(*executable);
  std::fprintf(stderr, "%s\n", failure.text().c_str());
  return 4;
}
