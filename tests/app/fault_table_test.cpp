// The fault table: ways in which an attacker or an unlucky user could lose extensions or have the
// launcher do unsafe work, one row each. Every row starts from real files in a throw-away prefix,
// does what the user (or a program start) does, and checks the answer and every file on disk
// afterwards.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/command_table.h"
#include "common/warnings.h"
#include "install/event_recorder.h"
#include "install/zip_builder.h"
#include "support/download_server.h"
#include "support/pinned_file.h"
#include "support/serve_process.h"
#include "support/temp_dir.h"
#include "support/wine_prefix.h"

namespace korvale {
namespace {

namespace fs = std::filesystem;
using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Matcher;
using ::testing::Not;
using ::testing::StartsWith;

// Files by path: "ext/…" in the per-user extensions folder, "data/…" in the launcher's data
// folder. A path ending in "/" is an empty folder.
using Files = std::map<std::string, std::string>;

// Warnings written by the core while a row runs.
std::mutex warnings_mutex;
std::vector<std::string> warnings_written;

void record_warning(std::string_view text) {
  std::lock_guard lock(warnings_mutex);
  warnings_written.emplace_back(text);
}

// The world one row runs in: a prefix, a download server and the command context of the core.
class World {
 public:
  World() {
    prefix_.activate();
    fs::create_directories(extensions());
  }

  fs::path extensions() const { return prefix_.user_extensions(); }
  fs::path data() const { return prefix_.roaming() / "KorvaleLauncher"; }
  test::DownloadServer& server() { return server_; }
  test::EventRecorder& events() { return events_; }

  fs::path resolve(const std::string& path) const {
    if (path.starts_with("ext/"))
      return extensions() / path.substr(4);
    if (path.starts_with("data/"))
      return data() / path.substr(5);
    throw std::invalid_argument("unknown root of " + path);
  }

  void write(const Files& files) const {
    for (const auto& [path, content] : files) {
      if (path.ends_with("/"))
        fs::create_directories(resolve(path));
      else
        test::write_file(resolve(path), content);
    }
  }

  // Every file and empty folder on disk under both roots; the lock files of running installs
  // are left out.
  Files snapshot() const {
    Files files;
    collect("ext/", extensions(), files);
    collect("data/", data(), files);
    std::erase_if(files, [](const auto& entry) { return entry.first.starts_with("data/locks/"); });
    return files;
  }

  // Serves a package holding `files` (paths inside the extension) at `path`.
  std::string serve_package(const std::string& path, const Files& files) {
    std::vector<test::ZipEntry> entries;
    for (const auto& [name, content] : files)
      entries.push_back(test::zip_file(name, content));
    test::TempDir scratch;
    test::write_zip(scratch / "p.zxp", entries);
    server_.put_file(path, test::read_file(scratch / "p.zxp"));
    return server_.url(path);
  }

  // Serves version 2.0 of an extension and answers its address.
  std::string package_v2() {
    return serve_package("/v2.zxp", {{"CSXS/manifest.xml", test::manifest_xml("2.0")}});
  }

  // Makes the file at `path` impossible to remove until the row ends; false when this machine
  // offers no way to.
  bool pin(const std::string& path) {
    auto pinned = std::make_shared<test::PinnedFile>(resolve(path));
    keep.push_back(pinned);
    return pinned->pinned();
  }

  // Calls a command of the core and tells how it ended: "ok <json>" or "error <text>", and for
  // an install also " | <last progress phase>".
  std::string call(std::string_view name, const Json& args) {
    const CommandEntry* entry = find_command(name);
    if (entry == nullptr)
      return "no command " + std::string(name);
    Result<Json> answer = entry->run(args, context_);
    std::string text = answer ? "ok " + answer->dump() : "error " + answer.error().text();
    if (name == "install_plugin") {
      const auto phases = events_.phases();
      text += " | " + (phases.empty() ? std::string("no event") : phases.back());
    }
    return text;
  }

  // Starts korvale-serve on this prefix, waits until it listens, and stops it.
  void start_and_stop_serve() {
    test::ServeProcess serve({{}, {{"NO_COLOR", "1"}}});
    serve.stop();
  }

 private:
  static void collect(const std::string& prefix, const fs::path& root, Files& files) {
    if (!fs::exists(root))
      return;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      const std::string relative = prefix + fs::relative(entry.path(), root).generic_string();
      if (entry.is_directory() && fs::is_empty(entry.path()))
        files[relative + "/"] = "";
      else if (!entry.is_directory())
        files[relative] = test::read_file(entry.path());
    }
  }

  test::WinePrefix prefix_;
  test::DownloadServer server_;
  InstallState state_;
  test::EventRecorder events_;
  CommandContext context_{state_, events_, default_command_settings()};

 public:
  // Whatever a row keeps alive until its checks are done (pins, locks); declared last so that it
  // goes before the prefix is removed.
  std::vector<std::shared_ptr<void>> keep;
};

struct Fault {
  const char* name;
  Files before;
  // What the user or the program does; answers as World::call() does.
  std::function<std::string(World&)> act;
  Matcher<std::string> answer;
  Files after;
  // A warning the row must write, when not empty.
  std::string warning = {};
};

const std::string kManifest1 = test::manifest_xml("1.0");
const std::string kManifest2 = test::manifest_xml("2.0");

// The first version of com.k.a, as installed before the row.
Files installed_v1(const std::string& folder = "ext/com.k.a") {
  return {{folder + "/CSXS/manifest.xml", kManifest1}, {folder + "/lib/old.js", "old"}};
}

Files with(Files files, const Files& more) {
  files.insert(more.begin(), more.end());
  return files;
}

const Fault kLostData[] = {
    {.name = "Row1_NulInBundleIdUninstallsNothing",
     .before = with(installed_v1(), {{"ext/com.k.b/index.html", "b"}}),
     .act =
         [](World& w) {
           return w.call("uninstall_plugin", Json::parse(R"({"bundleId": "..\u0000"})"));
         },
     .answer = AllOf(StartsWith("error invalid bundle id"), HasSubstr("..\\u0000"),
                     HasSubstr("control characters")),
     .after = with(installed_v1(), {{"ext/com.k.b/index.html", "b"}})},
    {.name = "Row1_ControlCharacterInBundleIdInstallsNothing",
     .before = installed_v1(),
     .act =
         [](World& w) {
           const std::string url = w.serve_package("/p.zxp", {{"CSXS/manifest.xml", kManifest2}});
           return w.call("install_plugin", {{"bundleId", "com.k.a\u001f"}, {"zxpUrl", url}});
         },
     .answer = AllOf(HasSubstr("control characters"), HasSubstr("| no event")),
     .after = installed_v1()},
    {.name = "Row2_AnOldCopyThatCannotBeRemovedStillCompletesTheInstall",
     .before = {{"ext/com.k.a/lib/old.js", "old"}},
     .act =
         [](World& w) {
           if (!w.pin("ext/com.k.a/lib/old.js"))
             return std::string("no way to pin a file here");
           return w.call("install_plugin", {{"bundleId", "com.k.a"}, {"zxpUrl", w.package_v2()}});
         },
     .answer = AllOf(StartsWith("ok {\"bundleId\":\"com.k.a\""), HasSubstr("\"version\":\"2.0\""),
                     HasSubstr("| done")),
     .after = {{"ext/com.k.a/CSXS/manifest.xml", kManifest2},
               {"ext/.korvale-trash-1-com.k.a/lib/old.js", "old"},
               {"data/downloads/com.k.a.zxp", "*"},
               {"data/staging/", ""}},
     .warning = ".korvale-old-com.k.a"},
    {.name = "Row2_AnOldCopyThatStillCannotBeRemovedBlocksNoLaterInstall",
     .before = with(installed_v1(), {{"ext/.korvale-old-com.k.a/lib/old.js", "old"}}),
     .act =
         [](World& w) {
           if (!w.pin("ext/.korvale-old-com.k.a/lib/old.js"))
             return std::string("no way to pin a file here");
           return w.call("install_plugin", {{"bundleId", "com.k.a"}, {"zxpUrl", w.package_v2()}});
         },
     .answer = HasSubstr("| done"),
     .after = {{"ext/com.k.a/CSXS/manifest.xml", kManifest2},
               {"ext/.korvale-trash-1-com.k.a/lib/old.js", "old"},
               {"data/downloads/com.k.a.zxp", "*"},
               {"data/staging/", ""}},
     .warning = ".korvale-old-com.k.a"},
    {.name = "Row2_TheLeftoverIsRemovedAtTheNextInstall",
     .before = with(installed_v1(), {{"ext/.korvale-trash-1-com.k.a/lib/old.js", "old"}}),
     .act =
         [](World& w) {
           return w.call("install_plugin", {{"bundleId", "com.k.a"}, {"zxpUrl", w.package_v2()}});
         },
     .answer = HasSubstr("| done"),
     .after = {{"ext/com.k.a/CSXS/manifest.xml", kManifest2},
               {"data/downloads/com.k.a.zxp", "*"},
               {"data/staging/", ""}}},
    {.name = "Row3_StartUpPutsBackAnOldCopyAndClearsEveryLeftover",
     .before = with(with(installed_v1("ext/.korvale-old-com.k.a"),
                         {{"ext/.korvale-new-com.k.a/CSXS/manifest.xml", kManifest2},
                          {"ext/com.k.b/CSXS/manifest.xml", kManifest2},
                          {"ext/.korvale-old-com.k.b/CSXS/manifest.xml", kManifest1},
                          {"ext/.korvale-new-com.k.c/half.js", "half"},
                          {"data/staging/com.k.d/CSXS/manifest.xml", kManifest2}}),
                    {{"data/downloads/com.k.d.zxp", "package"}}),
     .act =
         [](World& w) {
           w.start_and_stop_serve();
           return std::string("started");
         },
     .answer = "started",
     .after = with(installed_v1(), {{"ext/com.k.b/CSXS/manifest.xml", kManifest2},
                                    {"data/downloads/com.k.d.zxp", "package"},
                                    {"data/staging/", ""}})},
    {.name = "Row3_AnInstallFirstPutsBackTheOldCopyOfItsId",
     .before = installed_v1("ext/.korvale-old-com.k.a"),
     .act =
         [](World& w) {
           w.server().put_file("/broken.zxp", "not a zip archive");
           return w.call("install_plugin",
                         {{"bundleId", "com.k.a"}, {"zxpUrl", w.server().url("/broken.zxp")}});
         },
     .answer = AllOf(StartsWith("error zip: "), HasSubstr("| installing")),
     .after = with(installed_v1(),
                   {{"data/downloads/com.k.a.zxp", "not a zip archive"}, {"data/staging/", ""}})},
    {.name = "Row4_TheListingLeavesOutTheSwapsHelperFolders",
     .before = with(installed_v1(), {{"ext/.korvale-new-com.k.b/x", "x"},
                                     {"ext/.korvale-old-com.k.c/x", "x"},
                                     {"ext/.korvale-trash-2-com.k.d/x", "x"}}),
     .act = [](World& w) { return w.call("list_installed_plugins", Json::object()); },
     .answer = AllOf(StartsWith("ok [{\"bundleId\":\"com.k.a\""), Not(HasSubstr(".korvale-"))),
     .after = with(installed_v1(), {{"ext/.korvale-new-com.k.b/x", "x"},
                                    {"ext/.korvale-old-com.k.c/x", "x"},
                                    {"ext/.korvale-trash-2-com.k.d/x", "x"}})},
};

void PrintTo(const Fault& fault, std::ostream* out) {
  *out << fault.name;
}

class FaultTable : public ::testing::TestWithParam<Fault> {
 protected:
  void SetUp() override {
    std::lock_guard lock(warnings_mutex);
    warnings_written.clear();
    set_warning_writer(&record_warning);
  }
  void TearDown() override { set_warning_writer(nullptr); }
};

TEST_P(FaultTable, LeavesTheRightFilesOnDisk) {
  const Fault& fault = GetParam();
  World world;
  world.write(fault.before);

  EXPECT_THAT(fault.act(world), fault.answer);

  Files after = world.snapshot();
  // A downloaded package is compared by presence only, where the row says "*".
  for (const auto& [path, content] : fault.after) {
    if (content == "*" && after.contains(path))
      after[path] = "*";
  }
  EXPECT_EQ(after, fault.after);
  if (!std::string_view(fault.warning).empty()) {
    std::lock_guard lock(warnings_mutex);
    EXPECT_THAT(warnings_written, ::testing::Contains(HasSubstr(fault.warning)));
  }
}

std::string row_name(const ::testing::TestParamInfo<Fault>& info) {
  return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(LostData, FaultTable, ::testing::ValuesIn(kLostData), row_name);

}  // namespace
}  // namespace korvale
