// TempDir: a fresh folder under the system temporary folder, removed with everything in it when
// the value goes away.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace korvale::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view leaf) const { return path_ / leaf; }

 private:
  std::filesystem::path path_;
};

// Writes `content` to `file`, creating its parent folders.
void write_file(const std::filesystem::path& file, std::string_view content);

// The whole content of `file`, or the empty text when it cannot be read.
std::string read_file(const std::filesystem::path& file);

// Every file below `root` with its content, by its path inside `root` ("/" between names, in
// UTF-8 on every system); nothing when `root` does not exist.
std::map<std::string, std::string> files_under(const std::filesystem::path& root);

}  // namespace korvale::test
