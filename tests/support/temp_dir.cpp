/*
 * Makes a temporary folder that lasts as long as its value, and offers helpers that write, read
 * and list files as plain bytes. files_under() uses read_file() to turn a folder tree into a map
 * that tests can compare.
 */
#include "support/temp_dir.h"

#include <stdlib.h>

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>

#include "common/text.h"

namespace korvale::test {

#ifdef _WIN32
// The Windows C runtime has no mkdtemp: try fresh random names until one can be created.
TempDir::TempDir() {
  std::random_device random;
  const auto base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    const auto candidate = base / ("korvale-test-" + std::to_string(random()));
    // False means the name is already taken, so another is tried; other failures throw.
    if (std::filesystem::create_directory(candidate)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("could not create a temporary folder");
}
#else
TempDir::TempDir() {
  // mkdtemp replaces the six X letters inside this string, so path_ is taken from it afterwards.
  std::string pattern = (std::filesystem::temp_directory_path() / "korvale-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr)
    throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}
#endif

TempDir::~TempDir() {
  std::error_code ignored;
  // Tests may leave read-only folders behind; make them writable so removal succeeds.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    // Done before increment() enters the folder, so its content can be reached. Links are left out
    // because permissions() would follow them and change a folder outside this one.
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
    }
  }
  std::filesystem::remove_all(path_, ignored);
}

void write_file(const std::filesystem::path& file, std::string_view content) {
  std::filesystem::create_directories(file.parent_path());
  // Binary mode keeps line ends as given on Windows; an existing file is replaced.
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

std::string read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

std::map<std::string, std::string> files_under(const std::filesystem::path& root) {
  std::map<std::string, std::string> files;
  if (!std::filesystem::exists(root))
    return files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    // A file b.txt in folder a gets the key "a/b.txt". Empty folders leave no entry.
    if (entry.is_regular_file())
      files[generic_path_text(entry.path().lexically_relative(root))] = read_file(entry.path());
  }
  return files;
}

}  // namespace korvale::test
