// The taskbar identity of the page's window. A browser's application window would be grouped with
// the browser (or under an identity the browser makes from the page's address, which holds a fresh
// token each run), and pinning it would pin a browser command that no longer works. The program
// gives the window its own application identity, and the command, name and icon that a pinned
// button starts: the program itself.
// Thread-safety: may be called from any thread.
#pragma once

#include <windows.h>

#include <filesystem>
#include <string>

namespace korvale::windows {

struct TaskbarIdentity {
  std::wstring app_id;            // "com.ketra.korvale.launcher"
  std::filesystem::path program;  // KorvaleLauncher.exe, started by a pinned button
  std::wstring display_name;      // the pinned button's name
};

// Gives this process `identity.app_id`, so that its own windows (message boxes) group with the
// page.
void take_process_identity(const TaskbarIdentity& identity);

// Gives `window` (of any process) the identity. False when the system refuses it.
bool give_window_identity(HWND window, const TaskbarIdentity& identity);

}  // namespace korvale::windows
