#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "install/folder_tree.h"
#include "support/temp_dir.h"

namespace korvale {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::write_file;

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A staging folder on another file system than `target` when the machine has one (/dev/shm).
class ScratchOnOtherVolume {
 public:
  ScratchOnOtherVolume() : path_(fs::path("/dev/shm") / ("korvale-" + std::to_string(getpid()))) {}
  ~ScratchOnOtherVolume() { fs::remove_all(path_); }
  bool usable(const fs::path& other) const {
    struct stat a {
    }, b{};
    return fs::is_directory("/dev/shm") && stat("/dev/shm", &a) == 0 &&
           stat(other.c_str(), &b) == 0 && a.st_dev != b.st_dev;
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

TEST(SwapIntoPlace, ReplacesTheOldFolderAndLeavesNothingBeside) {
  TempDir dir;
  write_file(dir / "ext/com.a/old-only.txt", "old");
  write_file(dir / "ext/com.a/shared.txt", "old");
  write_file(dir / "staging/com.a/shared.txt", "new");
  fs::create_directories(dir / "staging/com.a/empty");

  ASSERT_TRUE(swap_into_place(dir / "staging/com.a", dir / "ext/com.a").ok());
  EXPECT_EQ(names_in(dir / "ext"), std::vector<std::string>{"com.a"});
  EXPECT_EQ(names_in(dir / "ext/com.a"), (std::vector<std::string>{"empty", "shared.txt"}));
  EXPECT_EQ(read_file(dir / "ext/com.a/shared.txt"), "new");
}

TEST(SwapIntoPlace, CopiesWhenTheStagingFolderIsOnAnotherVolume) {
  TempDir dir;
  ScratchOnOtherVolume scratch;
  if (!scratch.usable(dir.path()))
    GTEST_SKIP() << "no second file system here";
  write_file(scratch.path() / "com.a/CSXS/manifest.xml", "new");
  write_file(dir / "ext/com.a/old.txt", "old");

  auto swapped = swap_into_place(scratch.path() / "com.a", dir / "ext/com.a");
  ASSERT_TRUE(swapped.ok()) << swapped.error().text();
  EXPECT_EQ(names_in(dir / "ext"), std::vector<std::string>{"com.a"});
  EXPECT_EQ(names_in(dir / "ext/com.a"), std::vector<std::string>{"CSXS"});
  EXPECT_EQ(read_file(dir / "ext/com.a/CSXS/manifest.xml"), "new");
}

TEST(SwapIntoPlace, KeepsTheOldFolderWhenTheNewOneCannotBeBroughtIn) {
  TempDir dir;
  write_file(dir / "ext/com.a/old.txt", "old");
  auto swapped = swap_into_place(dir / "staging/missing", dir / "ext/com.a");
  ASSERT_FALSE(swapped.ok());
  EXPECT_TRUE(swapped.error().text().starts_with("io: ")) << swapped.error().text();
  EXPECT_EQ(names_in(dir / "ext"), std::vector<std::string>{"com.a"});
  EXPECT_EQ(read_file(dir / "ext/com.a/old.txt"), "old");
}

}  // namespace
}  // namespace korvale
