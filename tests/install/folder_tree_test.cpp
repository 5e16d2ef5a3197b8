/*
 * Tests the steps that put a finished extension folder in place of an old one, and the handling of
 * what an interrupted replacement leaves behind. A swap works with helper folders beside the
 * target, named .korvale-new-, .korvale-old- or .korvale-trash-N- plus the target's name. The
 * settle tests lay out such leftovers by hand and check which copy survives, while the parser
 * tests pin down which names count as helpers. The remaining test checks the message for a folder
 * that another program holds open, which names the programs found in the extension's manifest.
 */
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <map>
#include <optional>

#include "install/folder_in_use.h"
#include "install/folder_tree.h"
#include "support/temp_dir.h"

namespace korvale {
namespace {

namespace fs = std::filesystem;
using test::files_under;
using test::read_file;
using test::TempDir;
using test::write_file;

// Lists one level, dot names included, so that a forgotten helper folder shows up. Sorting is
// needed because directory_iterator gives no fixed order.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

#ifndef _WIN32
// A staging folder on another file system than `target` when the machine has one (/dev/shm).
class ScratchOnOtherVolume {
 public:
  // The process id keeps test programs that run at the same time apart. The folder itself is
  // created by the first write into it; the destructor's remove_all accepts a path that does not
  // exist.
  ScratchOnOtherVolume() : path_(fs::path("/dev/shm") / ("korvale-" + std::to_string(getpid()))) {}
  ~ScratchOnOtherVolume() { fs::remove_all(path_); }
  bool usable(const fs::path& other) const {
    // The struct keyword is required here, because stat is also the name of the function called
    // below.
    struct stat a {
    }, b{};
    // Different st_dev values mean different file systems, between which a plain rename fails and
    // the swap has to copy. When /dev/shm is absent or on the same device, the test has nothing to
    // show.
    return fs::is_directory("/dev/shm") && stat("/dev/shm", &a) == 0 &&
           stat(other.c_str(), &b) == 0 && a.st_dev != b.st_dev;
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};
#endif

TEST(SwapIntoPlace, ReplacesTheOldFolderAndLeavesNothingBeside) {
  TempDir dir;
  write_file(dir / "ext/com.a/old-only.txt", "old");
  write_file(dir / "ext/com.a/shared.txt", "old");
  write_file(dir / "staging/com.a/shared.txt", "new");
  // An empty folder holds no file that would bring it along, so it is checked separately.
  fs::create_directories(dir / "staging/com.a/empty");

  ASSERT_TRUE(swap_into_place(dir / "staging/com.a", dir / "ext/com.a").ok());
  EXPECT_EQ(names_in(dir / "ext"), std::vector<std::string>{"com.a"});
  EXPECT_EQ(names_in(dir / "ext/com.a"), (std::vector<std::string>{"empty", "shared.txt"}));
  EXPECT_EQ(read_file(dir / "ext/com.a/shared.txt"), "new");
}

TEST(SwapIntoPlace, CopiesWhenTheStagingFolderIsOnAnotherVolume) {
#ifdef _WIN32
  GTEST_SKIP() << "Wine answers a folder move across file systems with access denied, where "
                  "Windows answers ERROR_NOT_SAME_DEVICE (which the swap copies on)";
#else
  TempDir dir;
  ScratchOnOtherVolume scratch;
  // GTEST_SKIP returns from the test, and the destructors of scratch and dir still run.
  if (!scratch.usable(dir.path()))
    GTEST_SKIP() << "no second file system here";
  write_file(scratch.path() / "com.a/CSXS/manifest.xml", "new");
  write_file(dir / "ext/com.a/old.txt", "old");

  auto swapped = swap_into_place(scratch.path() / "com.a", dir / "ext/com.a");
  ASSERT_TRUE(swapped.ok()) << swapped.error().text();
  EXPECT_EQ(names_in(dir / "ext"), std::vector<std::string>{"com.a"});
  EXPECT_EQ(names_in(dir / "ext/com.a"), std::vector<std::string>{"CSXS"});
  EXPECT_EQ(read_file(dir / "ext/com.a/CSXS/manifest.xml"), "new");
#endif
}

TEST(SwapIntoPlace, KeepsTheOldFolderWhenTheNewOneCannotBeBroughtIn) {
  TempDir dir;
  write_file(dir / "ext/com.a/old.txt", "old");
  // The staging folder does not exist, so bringing it in must fail. The old folder has to be back
  // under its own name afterwards, with no helper beside it.
  auto swapped = swap_into_place(dir / "staging/missing", dir / "ext/com.a");
  ASSERT_FALSE(swapped.ok());
  EXPECT_TRUE(swapped.error().text().starts_with("io: ")) << swapped.error().text();
  EXPECT_EQ(names_in(dir / "ext"), std::vector<std::string>{"com.a"});
  EXPECT_EQ(read_file(dir / "ext/com.a/old.txt"), "old");
}

TEST(SettleSwap, FinishesOrRollsBackWhatAnInterruptedSwapLeft) {
  using Files = std::map<std::string, std::string>;
  struct Case {
    const char* what;
    Files before;
    Files after;
  };
  // With com.a present, its helpers are deleted. With com.a absent, the new copy decides: old and
  // new together mean that the swap stopped between its renames, so old goes back; old without new
  // means that the swap had finished and com.a was removed later, so old is deleted too. A new
  // copy alone is dropped. Names must match the whole target, so com.ab is not touched for com.a.
  const Case cases[] = {
      {"stopped between the renames: the old copy goes back",
       {{".korvale-old-com.a/v", "1"}, {".korvale-new-com.a/v", "2"}},
       {{"com.a/v", "1"}}},
      {"an old copy that a finished swap could not remove, the extension removed since: it "
       "stays removed",
       {{".korvale-old-com.a/v", "1"}, {".korvale-trash-2-com.a/v", "0"}},
       {}},
      {"stopped before the first rename of a fresh install: nothing stays",
       {{".korvale-new-com.a/v", "2"}},
       {}},
      {"stopped after the second rename: only the new folder stays",
       {{"com.a/v", "2"}, {".korvale-old-com.a/v", "1"}, {".korvale-trash-3-com.a/v", "0"}},
       {{"com.a/v", "2"}}},
      {"other extensions' helpers and a plain file of that name are left alone",
       {{"com.a/v", "2"}, {".korvale-old-com.b/v", "1"}, {".korvale-trash-1-com.ab/v", "0"}},
       {{"com.a/v", "2"}, {".korvale-old-com.b/v", "1"}, {".korvale-trash-1-com.ab/v", "0"}}},
      {"a plain file is never put back",
       {{".korvale-old-com.a", "1"}},
       {{".korvale-old-com.a", "1"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    fs::create_directories(dir / "ext");
    for (const auto& [path, content] : c.before)
      write_file(dir / "ext" / path, content);
    EXPECT_TRUE(settle_swap(dir / "ext/com.a").ok());
    EXPECT_EQ(files_under(dir / "ext"), c.after);
  }
}

TEST(FolderInUse, NamesTheHostsThatTheExtensionsManifestLists) {
  struct Case {
    const char* manifest;  // nullptr: none
    const char* hosts;
  };
  // The answer lists the known hosts in a fixed order, whatever the order in the manifest, and
  // names each once: PHSP, AEFT, PPRO, PPRO gives Premiere Pro, After Effects and Photoshop. PHXS
  // and PHSP both mean Photoshop. An unknown code such as DRWV is left out, and a general phrase
  // stands in when no known host remains. The attribute must be exactly Name, so xName does not
  // count.
  const Case cases[] = {
      {R"(<HostList><Host Name="PPRO" Version="[22.0,99.9]"/></HostList>)", "Adobe Premiere Pro"},
      {R"(<HostList><Host Name="PHXS"/><Host Name="DRWV"/><Host Version="1" Name="AEFT"/></HostList>)",
       "Adobe After Effects and Adobe Photoshop"},
      {R"(<Host Name="PHSP"/><Host Name="AEFT"/><Host Name="PPRO"/><Host Name="PPRO"/>)",
       "Adobe Premiere Pro, Adobe After Effects and Adobe Photoshop"},
      {R"(<Host xName="PPRO" Name="AEFT"/>)", "Adobe After Effects"},
      {R"(<HostList><Host Name="DRWV"/></HostList><!-- PPRO -->)",
       "the Adobe application that uses it"},
      {nullptr, "the Adobe application that uses it"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    fs::create_directories(dir / "com.a");
    if (c.manifest != nullptr)
      write_file(dir / "com.a/CSXS/manifest.xml", c.manifest);
    // The error code is made up; no file is really held open here.
    const CommandError error = folder_in_use_error(
        dir / "com.a", std::make_error_code(std::errc::device_or_resource_busy));
    EXPECT_EQ(error.kind(), ErrorKind::kIo);
    EXPECT_TRUE(error.detail().ends_with(std::string("); close ") + c.hosts + " and try again"))
        << error.detail();
    EXPECT_TRUE(error.detail().find("com.a is in use by another program (") != std::string::npos)
        << error.detail();
  }
}

TEST(SwapHelper, IsKnownByItsNameAlone) {
  using Role = SwapHelper::Role;
  struct Case {
    const char* name;
    std::optional<Role> role;
    const char* target;
  };
  // The first prefix decides and the rest is the target, so ".korvale-old-.korvale-new-x" is an
  // outgoing copy of ".korvale-new-x". A trash name needs a number and then a hyphen: "12-com.a-b"
  // splits at the first hyphen, which leaves "com.a-b". An empty target is refused.
  const Case cases[] = {
      {".korvale-new-com.a", Role::kIncoming, "com.a"},
      {".korvale-old-com.a", Role::kOutgoing, "com.a"},
      {".korvale-old-.korvale-new-x", Role::kOutgoing, ".korvale-new-x"},
      {".korvale-trash-12-com.a-b", Role::kDiscarded, "com.a-b"},
      {".korvale-trash-x-com.a", std::nullopt, ""},
      {".korvale-trash--com.a", std::nullopt, ""},
      {".korvale-trash-1-", std::nullopt, ""},
      {".korvale-new-", std::nullopt, ""},
      {"com.a", std::nullopt, ""},
      {".korvale-other-com.a", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    const auto helper = parse_swap_helper(c.name);
    ASSERT_EQ(helper.has_value(), c.role.has_value()) << c.name;
    if (helper) {
      EXPECT_EQ(helper->role, *c.role) << c.name;
      EXPECT_EQ(helper->target_name, c.target) << c.name;
    }
  }
}

}  // namespace
}  // namespace korvale
