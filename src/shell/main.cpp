// korvale-launcher: the desktop program. One window shows the embedded page, which drives the
// core through the shell's bridge.
#include "shell/startup.h"

int main() {
  korvale::shell::run_launcher({});
}
