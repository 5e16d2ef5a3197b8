// Hands the file named by its one argument to the update's install step, as the launcher does
// with a verified installer: the step starts it in passive mode and ends this process with 0. An
// exit status of 3 means the step returned, which it does only when it failed.
#include <cstdio>

#include "updater/install.h"

int wmain(int argc, wchar_t** argv) {
  if (argc != 2)
    return 2;
  const auto installed = korvale::updater::install_artifact(argv[1], {});
  if (!installed)
    std::fprintf(stderr, "%s\n", installed.error().text().c_str());
  return 3;
}
