// Folder links as a developer makes them (their working folder linked into the extensions folder),
// and whether the Windows suites run under Wine, whose links behave otherwise.
#pragma once

#include <filesystem>

namespace korvale::test {

// Makes a link at `link` to the folder `target`. On Linux a symbolic link. On Windows a directory
// symbolic link; under Wine, whose CreateSymbolicLinkW makes nothing, a symbolic link of the Linux
// machine (made by its ln), which Wine shows as a reparse point. False when no link could be made.
bool make_folder_link(const std::filesystem::path& target, const std::filesystem::path& link);

// Removes the link `link` itself, if it is still there, never what it points to; under Wine through
// the Linux machine's rm, since no Windows call removes a link there.
void remove_folder_link(const std::filesystem::path& link);

// True when the program runs under Wine. There a link can be seen (a reparse point) but neither
// removed nor renamed as a link: Wine's calls reach the folder it points to.
bool under_wine();

}  // namespace korvale::test
