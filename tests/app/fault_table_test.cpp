// The fault table: ways in which an attacker or an unlucky user could lose extensions or have the
// launcher do unsafe work, one row each. Every row starts from real files in a throw-away prefix,
// does what the user (or a program start) does, and checks the answer and every file on disk
// afterwards.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "app/command_table.h"
#include "cli/korvale_process.h"
#include "common/text.h"
#include "common/warnings.h"
#include "hosts/host_app.h"
#include "install/event_recorder.h"
#include "install/zip_builder.h"
#include "platform/file_tree.h"
#include "support/download_server.h"
#include "support/folder_link.h"
#include "support/pinned_file.h"
#include "support/raw_socket.h"
#include "support/scoped_env.h"
#include "support/serve_process.h"
#include "support/small_volume.h"
#include "support/temp_dir.h"
#include "support/wine_prefix.h"
#include "updater/minisign_tool.h"
#include "updater/programs.h"
#include "updater/updater.h"

namespace korvale {
namespace {

namespace fs = std::filesystem;
using ::testing::AllOf;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Matcher;
using ::testing::Not;
using ::testing::StartsWith;

// Files by path: "ext/…" in the per-user extensions folder, "sys/…" in the all-users one,
// "data/…" in the launcher's data folder, "bin/…" in a folder of programs. A path ending in "/" is
// an empty folder, and one whose content is kLink a link (never followed). As an expected content,
// "*" only asks the file to be there, and kServeProgram for the bytes of the korvale-serve
// program.
using Files = std::map<std::string, std::string>;
constexpr const char* kServeProgram = "<the korvale-serve program>";
constexpr const char* kLink = "<a link>";
constexpr const char* kFeedPath = "/latest.json";

#ifdef _WIN32
constexpr bool kOnWindows = true;
#else
constexpr bool kOnWindows = false;
#endif

// `text` with each "\r\n" line end written "\n".
std::string plain_line_ends(std::string text) {
  for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at))
    text.erase(at, 1);
  return text;
}

// A text naming paths with "/", with the system's own separator ("\\" on Windows).
std::string native(std::string text) {
  if (kOnWindows)
    std::replace(text.begin(), text.end(), '/', '\\');
  return text;
}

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
    if (!kOnWindows)
      env_.set("CommonProgramFiles(x86)", "C:\\common");
    clear_system_extensions();
  }
  ~World() { clear_system_extensions(); }
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  fs::path extensions() const { return prefix_.user_extensions(); }
  // The all-users extensions folder, inside the prefix's drive C.
  fs::path system_extensions() const {
    return prefix_.drive_c() / "common" / "Adobe" / "CEP" / "extensions";
  }
  fs::path data() const { return prefix_.roaming() / "KorvaleLauncher"; }
  // The all-users folder of a row is inside the prefix on Linux, which goes with it; on Windows
  // drive C is the machine's own, so what a row put there goes with the row.
  void clear_system_extensions() const {
    if (!kOnWindows)
      return;
    std::error_code ignored;
    fs::remove_all(system_extensions(), ignored);
  }
  fs::path programs() const { return programs_.path(); }
  test::WinePrefix& prefix() { return prefix_; }
  // The download server and the update key are made for the rows that use them only: a server is
  // a program of its own and a key pair a run of minisign.
  test::DownloadServer& server() {
    if (!server_)
      server_.emplace();
    return *server_;
  }
  test::EventRecorder& events() { return events_; }

  // An HTTPS download server whose certificate the core trusts from now on.
  test::DownloadServer& https_server() {
    if (!https_server_) {
      https_server_.emplace(test::DownloadServerConfig{.https = true, .root = {}});
      env_.set("SSL_CERT_FILE", https_server_->certificate().string());
    }
    return *https_server_;
  }

  fs::path resolve(const std::string& path) const {
    if (path.starts_with("ext/"))
      return extensions() / path.substr(4);
    if (path.starts_with("sys/"))
      return system_extensions() / path.substr(4);
    if (path.starts_with("data/"))
      return data() / path.substr(5);
    if (path.starts_with("bin/"))
      return programs() / path.substr(4);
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
    collect("sys/", system_extensions(), files);
    collect("data/", data(), files);
    collect("bin/", programs(), files);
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
    server().put_file(path, test::read_file(scratch / "p.zxp"));
    return server().url(path);
  }

  // Serves version 2.0 of an extension and answers its address.
  std::string package_v2() {
    return serve_package("/v2.zxp", {{"CSXS/manifest.xml", test::manifest_xml("2.0")}});
  }

  // Makes the file at `path` impossible to remove until the row ends; false when this machine
  // offers no way to.
  bool pin(const std::string& path,
           test::PinnedFile::Target target = test::PinnedFile::Target::kFile) {
    auto pinned = std::make_shared<test::PinnedFile>(resolve(path), target);
    keep.push_back(pinned);
    return pinned->pinned();
  }

  // Makes `path` a link to the folder `target`, removed again (as a link) when the row ends;
  // false when this machine can make none.
  bool link(const std::string& path, const std::string& target) {
    const fs::path link = resolve(path);
    keep.push_back(
        std::shared_ptr<void>(nullptr, [link](void*) { test::remove_folder_link(link); }));
    return test::make_folder_link(resolve(target), link);
  }

  // Calls a command of the core and tells how it ended: "ok <json>" or "error <text>", and for
  // an install also " | <last progress phase>".
  std::string call(std::string_view name, const Json& args) {
    const CommandEntry* entry = find_command(name);
    if (entry == nullptr)
      return "no command " + std::string(name);
    Result<Json> answer = entry->run(args, context_);
    std::string text = answer ? "ok " + json_text(*answer) : "error " + answer.error().text();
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

  // Publishes `program` as release 0.4.0 on the HTTPS server, signed with this world's key, and
  // the feed that offers it. The signature's trusted comment names release `signed_as` as the
  // release tooling writes it; an empty `signed_as` leaves minisign's own comment.
  void publish_update(const std::string& program, const std::string& signed_as = "0.4.0") {
    test::DownloadServer& server = https_server();
    server.put_file("/releases/launcher-0.4.0", program);
    const fs::path file = server.root() / "releases/launcher-0.4.0";
    const std::string signature =
        signed_as.empty() ? keys().sign(file) : keys().sign_release(file, signed_as);
    server.put_file(kFeedPath, Json{{"version", "0.4.0"},
                                    {"url", server.url("/releases/launcher-0.4.0")},
                                    {"signature", test::base64(signature)}}
                                   .dump());
  }

  // The updater settings of a launcher at bin/korvale-launcher, reading the feed above.
  updater::UpdaterSettings update_settings() {
    updater::UpdaterSettings settings;
    settings.endpoint = https_server().url(kFeedPath);
    settings.public_key = keys().public_key_setting();
    settings.current_version = "0.3.13";
    settings.target = "linux-x86_64";
    settings.install_target = programs() / "korvale-launcher";
    return settings;
  }

  // korvale-serve, copied into bin/ so that an update can only ever replace the copy, started
  // with `args` and the update key of this world.
  std::unique_ptr<test::ServeProcess> start_serve_copy(std::vector<std::string> args) {
    const char* serve = std::getenv("KORVALE_SERVE");
    if (serve == nullptr)
      throw std::runtime_error("KORVALE_SERVE is not set");
    fs::copy_file(serve, programs() / "korvale-serve");
    test::ScopedEnv program;
    program.set("KORVALE_SERVE", (programs() / "korvale-serve").string());
    args.insert(args.end(), {"--update-endpoint", https_server().url(kFeedPath), "--update-pubkey",
                             keys().public_key_setting()});
    return std::make_unique<test::ServeProcess>(test::ServeConfig{
        args, {{"NO_COLOR", "1"}, {"SSL_CERT_FILE", https_server().certificate().string()}}});
  }

  // Registers Premiere Pro in the prefix, with its program in drive_c.
  void register_premiere() {
    prefix_.write_system_reg(
        "[Software\\\\Adobe\\\\Premiere Pro\\\\24.0] 1\n"
        "\"InstallPath\"=\"C:\\\\Premiere\"\n");
    test::write_file(prefix_.drive_c() / "Premiere/Adobe Premiere Pro.exe", "MZ");
  }

  // Puts the folder `where` ("roaming": the user's roaming folder, holding the extensions and
  // the launcher's data; "sys/": the all-users extensions folder) on a volume of its own of
  // `bytes`, until the row ends. Answers why not when this machine cannot.
  std::optional<std::string> small_volume(const std::string& where, std::uint64_t bytes) {
    const fs::path folder = where == "roaming" ? prefix_.roaming() : resolve(where);
    fs::create_directories(folder);
    auto volume = std::make_shared<test::SmallVolume>(folder, bytes);
    keep.push_back(volume);
    if (!volume->mounted())
      return volume->why_not();
    fs::create_directories(extensions());
    return std::nullopt;
  }

  // Serves a catalogue of `plugins` and answers its address.
  std::string serve_catalogue(const Json& plugins) {
    server().put_file("/catalogue.json", Json{{"schemaVersion", 1}, {"plugins", plugins}}.dump());
    return server().url("/catalogue.json");
  }

  // Runs the korvale program to its end and tells what it did: "exit N | out: …| err: …", where
  // "(nothing)" stands for an empty standard error. Line ends read "\n" on every system (Windows
  // writes "\r\n" on a console stream); a carriage return anywhere else stays, to be seen.
  std::string korvale(const std::vector<std::string>& args) {
    std::map<std::string, std::optional<std::string>> env;
    for (const char* name : {"SPDLOG_LEVEL", "http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY",
                             "HTTPS_PROXY", "ALL_PROXY"})
      env[name] = std::nullopt;
    const test::KorvaleRun run = test::run_korvale(args, env);
    return "exit " + std::to_string(run.status) + " | out: " + plain_line_ends(run.out) +
           "| err: " + (run.err.empty() ? "(nothing)" : plain_line_ends(run.err));
  }

 private:
  // Links are recorded as links and never followed (std::filesystem on Windows cannot tell one).
  static void collect(const std::string& prefix, const fs::path& folder, Files& files) {
    if (!fs::exists(folder))
      return;
    for (const auto& entry : fs::directory_iterator(folder)) {
      const std::string relative = prefix + path_text(entry.path().filename());
      std::error_code error;
      switch (platform::file_kind(entry.path(), error)) {
        case platform::FileKind::kLink:
          files[relative] = kLink;
          break;
        case platform::FileKind::kFolder:
          if (fs::is_empty(entry.path()))
            files[relative + "/"] = "";
          else
            collect(relative + "/", entry.path(), files);
          break;
        default:
          files[relative] = test::read_file(entry.path());
      }
    }
  }

  test::WinePrefix prefix_;
  test::TempDir programs_;
  test::ScopedEnv env_;
  const test::MinisignKeys& keys() {
    if (!keys_)
      keys_.emplace();
    return *keys_;
  }

  std::optional<test::DownloadServer> server_;
  std::optional<test::DownloadServer> https_server_;
  std::optional<test::MinisignKeys> keys_;
  InstallState state_;
  test::EventRecorder events_;
  CommandContext context_{state_, events_, command_settings()};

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
  // Folders put on small volumes of their own before the files are written (World::small_volume()).
  std::vector<std::pair<std::string, std::uint64_t>> volumes = {};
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
             return std::string("skip: no way to pin a file here");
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
             return std::string("skip: no way to pin a file here");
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
     .before = with(installed_v1("ext/.korvale-old-com.k.a"),
                    {{"ext/.korvale-new-com.k.a/CSXS/manifest.xml", kManifest2}}),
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

// The developer's own working folder, which they link into the extensions folder.
const Files kDevelopersFolder = {{"bin/dev/CSXS/manifest.xml", kManifest1},
                                 {"bin/dev/src/main.js", "work in progress"}};

// Under Wine no call removes or renames a link as a link (they reach the folder it points to), so
// there the launcher must fail and leave the link; elsewhere it removes or replaces the link.
template <typename T>
T unless_wine(T expected, T under_wine) {
  return test::under_wine() ? under_wine : expected;
}

const char* const kNoLinkHere = "skip: no folder link can be made on this machine";

// A bundle id of `length` bytes.
std::string long_id(size_t length) {
  return "com.k." + std::string(length - 6, 'x');
}

// Version 1.0 of an extension whose panel Premiere Pro (and an application the launcher does not
// know) loads.
const std::string kManifestForPremiere =
    "<ExtensionManifest ExtensionBundleId=\"com.k.a\" ExtensionBundleVersion=\"1.0\">\n"
    "  <ExecutionEnvironment><HostList>\n"
    "    <Host Name=\"PPRO\" Version=\"[22.0,99.9]\"/>\n"
    "    <Host Name=\"DRWV\" Version=\"[20.0,99.9]\"/>\n"
    "  </HostList></ExecutionEnvironment>\n"
    "</ExtensionManifest>\n";

const Fault kLinksLeftoversAndFilesInUse[] = {
    {.name = "LinkedFolder_AnUninstallRemovesTheLinkNeverTheDevelopersFiles",
     .before = kDevelopersFolder,
     .act =
         [](World& w) {
           if (!w.link("ext/com.k.a", "bin/dev"))
             return std::string(kNoLinkHere);
           return w.call("uninstall_plugin", {{"bundleId", "com.k.a"}});
         },
     .answer = unless_wine<Matcher<std::string>>(
         "ok null", StartsWith("error io: could not remove the link ")),
     .after = unless_wine(kDevelopersFolder, with(kDevelopersFolder, {{"ext/com.k.a", kLink}}))},
    {.name = "LinkedFolder_AnInstallReplacesTheLinkNeverTheDevelopersFiles",
     .before = kDevelopersFolder,
     .act =
         [](World& w) {
           if (!w.link("ext/com.k.a", "bin/dev"))
             return std::string(kNoLinkHere);
           return w.call("install_plugin", {{"bundleId", "com.k.a"}, {"zxpUrl", w.package_v2()}});
         },
     .answer = unless_wine<Matcher<std::string>>(
         AllOf(StartsWith("ok {\"bundleId\":\"com.k.a\""), HasSubstr("| done")),
         AllOf(StartsWith("error io: could not remove the link "), HasSubstr("| installing"))),
     .after = with(kDevelopersFolder,
                   {{"data/downloads/com.k.a.zxp", "*"},
                    {"data/staging/", ""},
                    unless_wine<std::pair<const std::string, std::string>>(
                        {"ext/com.k.a/CSXS/manifest.xml", kManifest2}, {"ext/com.k.a", kLink})})},
    {.name = "LinkedFolder_TheListingLeavesOutALink",
     .before = with(installed_v1(), kDevelopersFolder),
     .act =
         [](World& w) {
           if (!w.link("ext/com.k.link", "bin/dev"))
             return std::string(kNoLinkHere);
           return w.call("list_installed_plugins", Json::object());
         },
     .answer = AllOf(StartsWith("ok [{\"bundleId\":\"com.k.a\""), Not(HasSubstr("com.k.link"))),
     .after = with(with(installed_v1(), kDevelopersFolder), {{"ext/com.k.link", kLink}})},
    {.name = "LinkedFolder_StartUpRemovesALeftoverLinkNeverItsFolder",
     .before = with(installed_v1(), kDevelopersFolder),
     .act =
         [](World& w) {
           if (!w.link("ext/.korvale-trash-1-com.k.a", "bin/dev"))
             return std::string(kNoLinkHere);
           w.start_and_stop_serve();
           return std::string("started");
         },
     .answer = "started",
     .after = with(with(installed_v1(), kDevelopersFolder),
                   unless_wine(Files{}, Files{{"ext/.korvale-trash-1-com.k.a", kLink}}))},
    {.name = "RemovedAfterSwap_AnUninstalledExtensionStaysRemovedAfterAStart",
     // A finished update whose old copy could be neither removed nor set aside as discarded.
     .before = {{"ext/com.k.a/CSXS/manifest.xml", kManifest2},
                {"ext/.korvale-old-com.k.a/lib/old.js", "old"}},
     .act =
         [](World& w) {
           const std::string removed = w.call("uninstall_plugin", {{"bundleId", "com.k.a"}});
           w.start_and_stop_serve();
           return removed + " | " + w.call("list_installed_plugins", Json::object());
         },
     .answer = "ok null | ok []",
     .after = {}},
    {.name = "LongBundleId_AnIdTooLongForTheLaunchersOwnNamesIsRefused",
     .before = installed_v1(),
     .act =
         [](World& w) {
           return w.call("install_plugin",
                         {{"bundleId", long_id(240)}, {"zxpUrl", w.package_v2()}});
         },
     .answer = AllOf(StartsWith("error invalid bundle id \"com.k.xxx"),
                     HasSubstr("longer than the 235 bytes"), HasSubstr("| no event")),
     .after = installed_v1()},
    {.name = "LongBundleId_TheLongestIdKeepsAnOldCopyAsideUnderItsOwnName",
     // Nothing is written where it would be skipped: the path is too long to clean up there.
     .before = kOnWindows ? Files{} : installed_v1("ext/" + long_id(235)),
     .act =
         [](World& w) {
           if (kOnWindows)
             return std::string(
                 "skip: the path of a 235-byte id in the extensions folder passes "
                 "the 260 characters Windows allows for a path (MAX_PATH)");
           if (!w.pin("ext/" + long_id(235) + "/lib/old.js"))
             return std::string("skip: no way to pin a file here");
           return w.call("install_plugin",
                         {{"bundleId", long_id(235)}, {"zxpUrl", w.package_v2()}});
         },
     .answer = HasSubstr("| done"),
     .after = {{"ext/" + long_id(235) + "/CSXS/manifest.xml", kManifest2},
               {"ext/.korvale-trash-1-" + long_id(235) + "/lib/old.js", "old"},
               {"data/downloads/" + long_id(235) + ".zxp", "*"},
               {"data/staging/", ""}}},
    {.name = "InUse_AnUpdateOfAFolderInUseNamesTheHostToCloseAndKeepsTheOldVersion",
     .before = {{"ext/com.k.a/CSXS/manifest.xml", kManifestForPremiere},
                {"ext/com.k.a/lib/old.js", "old"}},
     .act =
         [](World& w) {
           // The host holds the folder of the panel it has loaded.
           if (!w.pin("ext/com.k.a", test::PinnedFile::Target::kFolderHeldOpen))
             return std::string("skip: Linux renames a folder whatever is open in it");
           return w.call("install_plugin", {{"bundleId", "com.k.a"}, {"zxpUrl", w.package_v2()}});
         },
     .answer = AllOf(StartsWith("error io: "),
                     HasSubstr(native("/com.k.a is in use by another program (")),
                     HasSubstr("); close Adobe Premiere Pro and try again | installing")),
     .after = {{"ext/com.k.a/CSXS/manifest.xml", kManifestForPremiere},
               {"ext/com.k.a/lib/old.js", "old"},
               {"data/downloads/com.k.a.zxp", "*"},
               {"data/staging/", ""}}},
};

// A package holding `entry`, named after a Windows device, is refused before anything is written,
// on every platform: on Windows the entry would be written to the device.
Fault device_name_row(const char* name, const std::string& entry) {
  return {
      .name = name,
      .before = installed_v1(),
      .act =
          [entry](World& w) {
            const std::string url =
                w.serve_package("/p.zxp", {{"CSXS/manifest.xml", kManifest2}, {entry, "x"}});
            return w.call("install_plugin", {{"bundleId", "com.k.a"}, {"zxpUrl", url}});
          },
      .answer = AllOf(StartsWith("error zip: entry " + entry +
                                 " is named after the Windows "
                                 "device "),
                      HasSubstr("which Windows would write to instead of a file"),
                      HasSubstr("| installing")),
      .after = with(installed_v1(), {{"data/downloads/com.k.a.zxp", "*"}, {"data/staging/", ""}})};
}

const std::string kManifest200 = test::manifest_xml("2.0.0");

// A catalogue offering version 1.0.0 of com.k.a; answers the catalogue's address.
std::string serve_catalogue_at_1(World& w) {
  const std::string url =
      w.serve_package("/v1.zxp", {{"CSXS/manifest.xml", test::manifest_xml("1.0.0")}});
  return w.serve_catalogue(Json::array({{{"id", "com.k.a"},
                                         {"name", "Kit"},
                                         {"hostApp", "premiere"},
                                         {"latestVersion", "1.0.0"},
                                         {"zxpUrl", url}}}));
}

// Runs korvale with `args` against the catalogue at 1.0.0, and counts the package's requests.
std::function<std::string(World&)> korvale_at_1(std::vector<std::string> args) {
  return [args](World& w) {
    std::vector<std::string> line{"--catalogue-url", serve_catalogue_at_1(w)};
    line.insert(line.end(), args.begin(), args.end());
    const std::string answer = w.korvale(line);
    return answer +
           " | package requests: " + std::to_string(w.server().requests_for("/v1.zxp").size());
  };
}

const char* const kLeftAsItIs =
    "exit 0 | out: com.k.a 2.0.0 is newer than the catalogue's 1.0.0; left as it is (install "
    "installs the catalogue's)\n| err: (nothing) | package requests: 0";

const Fault kWrongResult[] = {
    device_name_row("Round2Row4_AnEntryNamedNulIsRefused", "js/nul.js"),
    device_name_row("Round2Row4_AnEntryNamedAuxWithAnExtensionIsRefused", "js/AUX.txt"),
    device_name_row("Round2Row4_AFolderNamedConIsRefused", "Con/panel.html"),
    device_name_row("Round2Row4_ADeviceNameWithTrailingSpacesAndDotsIsRefused", "logs/lpt9 .log."),
    {.name = "Round2Row5_UpdateAllNeverInstallsAnOlderVersion",
     .before = {{"ext/com.k.a/CSXS/manifest.xml", kManifest200}},
     .act = korvale_at_1({"update", "--all"}),
     .answer = kLeftAsItIs,
     .after = {{"ext/com.k.a/CSXS/manifest.xml", kManifest200}}},
    {.name = "Round2Row5_UpdateOfANamedExtensionNeverInstallsAnOlderVersion",
     .before = {{"ext/com.k.a/CSXS/manifest.xml", kManifest200}},
     .act = korvale_at_1({"update", "com.k.a"}),
     .answer = kLeftAsItIs,
     .after = {{"ext/com.k.a/CSXS/manifest.xml", kManifest200}}},
    {.name = "Round2Row5_InstallStillInstallsTheCataloguesVersion",
     .before = {{"ext/com.k.a/CSXS/manifest.xml", kManifest200}},
     .act = korvale_at_1({"install", "com.k.a"}),
     .answer = AllOf(StartsWith("exit 0 | out: Installed com.k.a 1.0.0 for this user in "),
                     HasSubstr("| package requests: 1")),
     .after = {{"ext/com.k.a/CSXS/manifest.xml", test::manifest_xml("1.0.0")},
               {"data/downloads/com.k.a.zxp", "*"},
               {"data/staging/", ""}}},
    {.name = "ListInstalledListsWhatIsInstalledWithoutTheCatalogue",
     .before = with(installed_v1(), {{"sys/com.k.s/CSXS/manifest.xml", kManifest2}}),
     .act =
         [](World& w) {
           if (kOnWindows)
             return std::string(
                 "skip: Windows reads the all-users folder of the machine, not the row's");
           return w.korvale(
               {"--catalogue-url", "http://127.0.0.1:1/catalogue.json", "list", "--installed"});
         },
     .answer = AllOf(StartsWith("exit 0 | out: BUNDLE ID"),
                     HasSubstr("com.k.a    -     1.0        -       catalogue unavailable"),
                     HasSubstr("com.k.s    -     2.0        -       catalogue unavailable"),
                     HasSubstr("| err: korvale: list: http: error sending request for url "
                               "(http://127.0.0.1:1/catalogue.json): the connection was refused "
                               "(127.0.0.1)\n")),
     .after = with(installed_v1(), {{"sys/com.k.s/CSXS/manifest.xml", kManifest2}})},
    {.name = "RemoveOfTheAllUsersCopyLeavesTheUsersCopy",
     .before = with(installed_v1(), {{"sys/com.k.a/CSXS/manifest.xml", kManifest2}}),
     .act =
         [](World& w) {
           if (kOnWindows)
             return std::string(
                 "skip: Windows reads the all-users folder of the machine, not the row's");
           return w.call("uninstall_plugin", {{"bundleId", "com.k.a"}, {"scope", "system"}});
         },
     .answer = "ok null",
     .after = installed_v1()},
    {.name = "Round2Row6_ListWritesNoControlCharacterOfTheCatalogue",
     .before = installed_v1(),
     .act =
         [](World& w) {
           const std::string catalogue =
               w.serve_catalogue(Json::array({{{"id", "com.k.\u009b2Ja"},
                                               {"name", "\x1b]0;owned\x07Kit\x1b[2J \u202e1.0"},
                                               {"hostApp", "premiere"},
                                               {"latestVersion", "2.0\r"},
                                               {"zxpUrl", "https://downloads.example/a.zxp"}}}));
           return w.korvale({"--catalogue-url", catalogue, "list"});
         },
     .answer = AllOf(StartsWith("exit 0 | out: BUNDLE ID"),
                     HasSubstr("com.k.\\u009B2Ja  \\u001B]0;owned\\u0007Kit\\u001B[2J \\u202E1.0  "
                               "-          2.0\\u000D"),
                     HasSubstr("com.k.a"), Not(HasSubstr("\x1b")), Not(HasSubstr("\x07")),
                     Not(HasSubstr("\r")), Not(HasSubstr("\u009b")), Not(HasSubstr("\u202e"))),
     .after = installed_v1()},
    {.name = "Round2Row6_ABundleIdWithAC1ControlInstallsNothing",
     .before = installed_v1(),
     .act =
         [](World& w) {
           return w.call("install_plugin",
                         {{"bundleId", "com.k.a\u0085"}, {"zxpUrl", w.package_v2()}});
         },
     .answer = AllOf(StartsWith("error invalid bundle id \"com.k.a\\u0085\": control characters"),
                     HasSubstr("| no event")),
     .after = installed_v1()},
    {.name = "Round2Row6_ABundleIdWithABidiOverrideRemovesNothing",
     .before = with(installed_v1(), {{"ext/com.k.b/index.html", "b"}}),
     .act =
         [](World& w) {
           return w.call("uninstall_plugin", {{"bundleId", "com.k.\u202e\u2066a"}});
         },
     .answer = StartsWith("error invalid bundle id \"com.k.\\u202E\\u2066a\": control characters "
                          "and bidirectional overrides are not allowed"),
     .after = with(installed_v1(), {{"ext/com.k.b/index.html", "b"}})},
};

void PrintTo(const Fault& fault, std::ostream* out) {
  *out << fault.name;
}

// Runs a row from `folder` as the current folder, and goes back afterwards.
class InFolder {
 public:
  explicit InFolder(const fs::path& folder) : previous_(fs::current_path()) {
    fs::current_path(folder);
  }
  ~InFolder() { fs::current_path(previous_); }
  InFolder(const InFolder&) = delete;
  InFolder& operator=(const InFolder&) = delete;

 private:
  fs::path previous_;
};

// How an update attempt ended, as World::call() tells a command's answer.
std::string update_answer(const Result<void>& installed) {
  return installed ? "ok" : "error " + installed.error().text();
}

// A package of `count` empty entries that each declare 4 GiB unpacked: a few kilobytes that
// claim terabytes.
std::string serve_claiming_package(World& w, int count) {
  std::vector<test::ZipEntry> entries;
  for (int i = 0; i < count; ++i)
    entries.push_back(
        test::zip_file("claim/" + std::to_string(i), "", test::ZipEntry::Method::kStore));
  test::TempDir scratch;
  test::write_zip(scratch / "p.zxp", entries);
  // 0xFFFFFFFF would mean "see the ZIP64 record"; one less is the largest plain size.
  test::set_declared_sizes(scratch / "p.zxp", "claim/", 0xFFFFFFFE);
  w.server().put_file("/claims.zxp", test::read_file(scratch / "p.zxp"));
  return w.server().url("/claims.zxp");
}

// Serves a package of com.k.a 2.0 with `mib` MiB of bytes that do not compress, stored.
std::string serve_noise_package(World& w, int mib) {
  std::string noise(static_cast<size_t>(mib) << 20, '\0');
  std::uint32_t seed = 1;
  for (char& byte : noise) {
    seed = seed * 1103515245u + 12345u;
    byte = static_cast<char>(seed >> 16);
  }
  test::TempDir scratch;
  test::write_zip(scratch / "p.zxp",
                  {test::zip_file("CSXS/manifest.xml", kManifest2),
                   test::zip_file("media.bin", noise, test::ZipEntry::Method::kStore)});
  w.server().put_file("/noise.zxp", test::read_file(scratch / "p.zxp"));
  return w.server().url("/noise.zxp");
}

// Whether the volume of `folder` still has the 64 MiB free that every install keeps.
std::string margin_of(const fs::path& folder) {
  const std::uintmax_t free = fs::space(folder).available;
  return free >= (std::uintmax_t{64} << 20) ? "64 MiB kept free"
                                            : "only " + std::to_string(free >> 20) + " MiB free";
}

const char* const kPlainHttpReason =
    "plain http to downloads.example could be read and changed on its way; only https is "
    "allowed, except to this computer (127.0.0.1, ::1, localhost)";

const Fault kTrust[] = {
    {.name = "Row6_APackageRedirectedToPlainHttpElsewhereIsRefused",
     .before = with(installed_v1(), {{"data/downloads/com.k.a.zxp", "previous"}}),
     .act =
         [](World& w) {
           w.https_server().set_rule("/p.zxp", {{"redirect", "http://downloads.example/p.zxp"}});
           return w.call("install_plugin",
                         {{"bundleId", "com.k.a"}, {"zxpUrl", w.https_server().url("/p.zxp")}});
         },
     .answer = AllOf(StartsWith("error http: refused redirect from https://127.0.0.1:"),
                     HasSubstr("to url (http://downloads.example/p.zxp): "),
                     HasSubstr(kPlainHttpReason), HasSubstr("| downloading")),
     .after = with(installed_v1(), {{"data/downloads/com.k.a.zxp", "previous"}})},
    {.name = "Row6_ACatalogueOverPlainHttpFromElsewhereIsRefused",
     .before = installed_v1(),
     .act =
         [](World& w) {
           return w.call("fetch_manifest", {{"url", "http://downloads.example/catalogue.json"}});
         },
     .answer =
         AllOf(StartsWith("error http: refused url (http://downloads.example/catalogue.json): "),
               HasSubstr(kPlainHttpReason)),
     .after = installed_v1()},
    {.name = "Row7_ASignedUpdateThatIsNoProgramForThisSystemIsRefused",
     .before = {{"bin/korvale-launcher", "old launcher"}},
     .act =
         [](World& w) {
           w.publish_update("#!/bin/sh\necho signed, but a script\n");
           updater::Updater updater(w.update_settings());
           return update_answer(updater.download_and_install([](const auto&) {}));
         },
     .answer = kOnWindows ? "error the update is not a program for this computer: a Windows "
                            "program (PE setup) was expected; the installed program is unchanged"
                          : "error the update is not a program for this computer: a 64-bit x86-64 "
                            "Linux executable (ELF) was expected; the installed program is "
                            "unchanged",
     .after = {{"bin/korvale-launcher", "old launcher"}}},
    {.name = "Row8_KorvaleServeWithoutAnUpdateTargetNeverReplacesItself",
     .before = {},
     .act =
         [](World& w) {
           w.publish_update(test::linux_program("the launcher"));
           auto serve = w.start_serve_copy({});
           const std::string answers = serve->invoke("updater.check").dump() + " " +
                                       serve->invoke("updater.download_and_install").dump();
           serve->stop();
           return answers + " | feed requests: " +
                  std::to_string(w.https_server().requests_for(kFeedPath).size());
         },
     .answer = "{\"ok\":true,\"value\":null} {\"ok\":false,\"error\":\"the self-update is off: no "
               "program file to replace was named\"} | feed requests: 0",
     .after = {{"bin/korvale-serve", kServeProgram}}},
    {.name = "Row8_ALauncherThatCannotWriteItsFolderOffersNoSelfUpdate",
     .before = {{"bin/korvale-launcher", "old launcher"}},
     .act =
         [](World& w) {
           w.publish_update(test::linux_program("the launcher"));
           if (!w.pin("bin/", test::PinnedFile::Target::kFolderContents))
             return std::string("skip: no way to make a folder unwritable here");
           // korvale-serve stands for a launcher installed where it cannot write.
           test::ServeProcess serve(test::ServeConfig{
               {"--update-endpoint", w.https_server().url(kFeedPath), "--update-pubkey",
                w.update_settings().public_key, "--update-target",
                (w.programs() / "korvale-launcher").string()},
               {{"NO_COLOR", "1"}, {"SSL_CERT_FILE", w.https_server().certificate().string()}}});
           const Json offer = serve.invoke("updater.check");
           const Json installed = serve.invoke("updater.download_and_install");
           return offer.value("value", Json()).value("installable", Json("<none>")).dump() + " " +
                  installed.dump();
         },
     .answer = StartsWith("false {\"ok\":false,\"error\":\"updates of this launcher come through "
                          "the system's package manager: it cannot replace its own file "),
     .after = {{"bin/korvale-launcher", "old launcher"}}},
    {.name = "Row8_ALauncherFromThePackageManagerNeverReplacesItself",
     .before = {{"bin/korvale-launcher", "old launcher"}},
     .act =
         [](World& w) {
           w.publish_update(test::linux_program("the launcher"));
           // Writable as it is, the file belongs to the package manager (run as root, say).
           updater::UpdaterSettings settings = w.update_settings();
           settings.updates_by_package_manager = true;
           updater::Updater updater(settings);
           const std::string offered = updater.check() ? "offered" : "no offer";
           return offered + (updater.installable() ? " installable " : " not installable ") +
                  update_answer(updater.download_and_install([](const auto&) {})) +
                  " | artifact requests: " +
                  std::to_string(w.https_server().requests_for("/releases/launcher-0.4.0").size());
         },
     .answer = "offered not installable error updates of this launcher come through the system's "
               "package manager | artifact requests: 0",
     .after = {{"bin/korvale-launcher", "old launcher"}}},
    {.name = "Round2Row7_AnOlderSignedReleaseOfferedAsNewIsRefused",
     .before = {{"bin/korvale-launcher", "old launcher"}},
     .act =
         [](World& w) {
           w.publish_update(test::linux_program("release 0.3.0"), "0.3.0");
           updater::Updater updater(w.update_settings());
           return update_answer(updater.download_and_install([](const auto&) {}));
         },
     .answer = "error the update offered as version 0.4.0 is signed as release 0.3.0; the "
               "installed program is unchanged",
     .after = {{"bin/korvale-launcher", "old launcher"}}},
    {.name = "Round2Row7_ASignatureThatNamesNoReleaseIsRefused",
     .before = {{"bin/korvale-launcher", "old launcher"}},
     .act =
         [](World& w) {
           w.publish_update(test::linux_program("the launcher"), "");
           updater::Updater updater(w.update_settings());
           return update_answer(updater.download_and_install([](const auto&) {}));
         },
     .answer = AllOf(StartsWith("error the update's signature names no release of this launcher "
                                "(its trusted comment is \"timestamp:"),
                     HasSubstr("not \"korvale-launcher <version> <file name>\"); the installed "
                               "program is unchanged")),
     .after = {{"bin/korvale-launcher", "old launcher"}}},
    {.name = "Round2Row8_AFeedRedirectedToPlainHttpOnThisComputerIsRefused",
     .before = {{"bin/korvale-launcher", "old launcher"}},
     .act =
         [](World& w) {
           w.publish_update(test::linux_program("the launcher"));
           w.server().put_file(kFeedPath, test::read_file(w.https_server().root() / "latest.json"));
           w.https_server().set_rule(kFeedPath, {{"redirect", w.server().url(kFeedPath)}});
           updater::Updater updater(w.update_settings());
           const auto offer = updater.check();
           return (offer ? std::string("ok") : "error " + offer.error().text()) +
                  " | plain requests: " + std::to_string(w.server().requests().size());
         },
     .answer = AllOf(StartsWith("error http: refused redirect from https://127.0.0.1:"),
                     HasSubstr("/latest.json to url (http://127.0.0.1:"),
                     HasSubstr("plain http to 127.0.0.1 could be read and changed on its way; "
                               "only https is allowed for this download, also to this computer"),
                     EndsWith(" | plain requests: 0")),
     .after = {{"bin/korvale-launcher", "old launcher"}}},
    {.name = "Round2Row8_AnUpdateFileRedirectedToPlainHttpIsNeverInstalled",
     .before = {{"bin/korvale-launcher", "old launcher"}},
     .act =
         [](World& w) {
           const std::string program = test::linux_program("the launcher");
           w.publish_update(program);
           w.server().put_file("/launcher-0.4.0", program);
           w.https_server().set_rule("/releases/launcher-0.4.0",
                                     {{"redirect", w.server().url("/launcher-0.4.0")}});
           updater::Updater updater(w.update_settings());
           const std::string answer =
               update_answer(updater.download_and_install([](const auto&) {}));
           return answer + " | plain requests: " + std::to_string(w.server().requests().size());
         },
     .answer = AllOf(StartsWith("error http: refused redirect from https://127.0.0.1:"),
                     HasSubstr("/releases/launcher-0.4.0 to url (http://127.0.0.1:"),
                     HasSubstr("only https is allowed for this download, also to this computer"),
                     EndsWith(" | plain requests: 0")),
     .after = {{"bin/korvale-launcher", "old launcher"}}},
    {.name = "Round2Row9_PlainHttpToThisComputerNeverGoesThroughAProxy",
     .before = installed_v1(),
     .act =
         [](World& w) {
           auto proxy = std::make_shared<test::DownloadServer>();
           w.keep.push_back(proxy);
           const std::string catalogue = serve_catalogue_at_1(w);
           test::ScopedEnv env;
           for (const char* name : {"http_proxy", "HTTP_PROXY", "ALL_PROXY"})
             env.set(name, proxy->base_url());
           const std::string fetched = w.call("fetch_manifest", {{"url", catalogue}});
           const std::string installed =
               w.call("install_plugin", {{"bundleId", "com.k.a"}, {"zxpUrl", w.package_v2()}});
           return fetched.substr(0, fetched.find(' ')) + " " + installed +
                  " | proxy requests: " + std::to_string(proxy->requests().size());
         },
     .answer = AllOf(StartsWith("ok ok {\"bundleId\":\"com.k.a\""), HasSubstr("| done"),
                     EndsWith(" | proxy requests: 0")),
     .after = {{"ext/com.k.a/CSXS/manifest.xml", kManifest2},
               {"data/downloads/com.k.a.zxp", "*"},
               {"data/staging/", ""}}},
};

// Starts korvale-serve, has it close a connection first (which leaves that connection waiting out
// TIME_WAIT on the bridge's port), stops it and starts it again on the same port.
std::string restart_on_the_same_port() {
  int port = 0;
  {
    test::ServeProcess first({{}, {{"NO_COLOR", "1"}}});
    port = first.port();
    test::RawSocket client(port);
    client.send("GET /ipc/events HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!client.closed_by_peer() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  test::ServeProcess again({{"--port", std::to_string(port)}, {{"NO_COLOR", "1"}}});
  return std::string(again.port() == port ? "the restart listens on the same port"
                                          : "the restart moved to another port") +
         " | " + again.invoke("app.version")["ok"].dump();
}

// With the `slow` connections open to `serve`, each sent `piece(n)` about every 3 s (n counting
// from 0, until `piece` answers nothing), makes a valid call and tells whether it was answered at
// once and whether every slow client was cut off within seconds.
std::string call_among_slow_clients(
    test::ServeProcess& serve, std::vector<std::unique_ptr<test::RawSocket>>& slow,
    const std::function<std::optional<std::string>(size_t)>& piece) {
  using std::chrono::seconds;
  using std::chrono::steady_clock;
  std::atomic<bool> done{false};
  std::thread trickle([&] {
    for (size_t step = 0; !done; ++step) {
      const std::optional<std::string> bytes = piece(step);
      if (!bytes)
        return;
      for (auto& socket : slow)
        socket->send(*bytes);
      for (int wait = 0; wait < 30 && !done; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  const auto asked = steady_clock::now();
  Json answer;
  try {
    answer = serve.invoke("app.identifier");
  } catch (const std::exception& failure) {
    answer = std::string("no answer: ") + failure.what();
  }
  const bool at_once = steady_clock::now() - asked < seconds(15);
  const auto deadline = steady_clock::now() + seconds(30);
  size_t cut = 0;
  while (steady_clock::now() < deadline) {
    cut = static_cast<size_t>(std::count_if(slow.begin(), slow.end(),
                                            [](auto& socket) { return socket->closed_by_peer(); }));
    if (cut == slow.size())
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  done = true;
  trickle.join();
  return std::string(at_once ? "the call answered at once: " : "the call waited: ") +
         answer.dump() + " | " +
         (cut == slow.size() ? std::string("every slow client cut off")
                             : std::to_string(slow.size() - cut) + " slow clients still served");
}

// Opens `count` connections to korvale-serve that each send a request head one byte every few
// seconds, without a token, as a client trying to hold every worker of the bridge.
std::string slow_clients_and_a_call(size_t count) {
  test::ServeProcess serve({{}, {{"NO_COLOR", "1"}}});
  std::vector<std::unique_ptr<test::RawSocket>> slow;
  for (size_t i = 0; i < count; ++i) {
    slow.push_back(std::make_unique<test::RawSocket>(serve.port()));
    slow.back()->send("P");
  }
  const std::string head = "OST /ipc/app.name HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  return call_among_slow_clients(serve, slow, [&](size_t step) -> std::optional<std::string> {
    if (step >= head.size())
      return std::nullopt;
    return head.substr(step, 1);
  });
}

const Fault kBoundedResources[] = {
    {.name = "Row10_ACatalogueOverItsLimitIsRefused",
     .before = {},
     .act =
         [](World& w) {
           w.server().put_file("/catalogue.json", std::string((8 << 20) + 1, ' '));
           return w.call("fetch_manifest", {{"url", w.server().url("/catalogue.json")}});
         },
     .answer = AllOf(StartsWith("error http: the response for url (http://127.0.0.1:"),
                     HasSubstr("/catalogue.json) is larger than the limit of 8 MiB")),
     .after = {}},
    {.name = "Row10_AnUpdateFeedOverItsLimitIsRefused",
     .before = {{"bin/korvale-launcher", "old launcher"}},
     .act =
         [](World& w) {
           w.https_server().put_file(kFeedPath, std::string((4 << 20) + 1, ' '));
           w.https_server().set_rule(kFeedPath, {{"chunked", true}});
           updater::Updater updater(w.update_settings());
           auto offer = updater.check();
           return offer ? std::string("ok") : "error " + offer.error().text();
         },
     .answer = AllOf(StartsWith("error http: the response for url (https://127.0.0.1:"),
                     HasSubstr("/latest.json) is larger than the limit of 4 MiB")),
     .after = {{"bin/korvale-launcher", "old launcher"}}},
    {.name = "Row10_APackageAnnouncingMoreThanTheDiskHoldsIsRefusedBeforeWriting",
     .before = with(installed_v1(), {{"data/downloads/com.k.a.zxp", "previous"}}),
     .act =
         [](World& w) {
           const std::string url = w.package_v2();
           w.server().set_rule("/v2.zxp", {{"content_length", std::uint64_t{1} << 50}});
           return w.call("install_plugin", {{"bundleId", "com.k.a"}, {"zxpUrl", url}});
         },
     .answer = AllOf(StartsWith("error io: the package announces 1 PiB, more than the "),
                     HasSubstr(native("/downloads allows (64 MiB are kept free) | downloading"))),
     .after = with(installed_v1(), {{"data/downloads/com.k.a.zxp", "previous"}})},
    {.name = "Row10_APackageDeclaringMoreThanTheDiskHoldsIsNotUnpacked",
     .before = installed_v1(),
     .act =
         [](World& w) {
           const std::string url = serve_claiming_package(w, 1000);
           return w.call("install_plugin", {{"bundleId", "com.k.a"}, {"zxpUrl", url}});
         },
     .answer =
         AllOf(StartsWith("error io: the package unpacks to 3.9 TiB, more than the "),
               HasSubstr(native("/staging/com.k.a allows (64 MiB are kept free) | installing"))),
     .after = with(installed_v1(), {{"data/downloads/com.k.a.zxp", "*"}, {"data/staging/", ""}})},
    {.name = "Row10_AnEntryThatUnpacksToMoreThanItDeclaresIsStopped",
     .before = installed_v1(),
     .act =
         [](World& w) {
           test::TempDir scratch;
           test::write_zip(scratch / "p.zxp",
                           {test::zip_file("CSXS/manifest.xml", kManifest2),
                            test::zip_file("bomb.bin", std::string(4 << 20, '\0'))});
           test::set_declared_sizes(scratch / "p.zxp", "bomb.bin", 1000);
           w.server().put_file("/bomb.zxp", test::read_file(scratch / "p.zxp"));
           return w.call("install_plugin",
                         {{"bundleId", "com.k.a"}, {"zxpUrl", w.server().url("/bomb.zxp")}});
         },
     .answer = "error zip: entry bomb.bin unpacks to more than the 1000 bytes it declares | "
               "installing",
     .after = with(installed_v1(), {{"data/downloads/com.k.a.zxp", "*"}, {"data/staging/", ""}})},
    {.name = "Round2Row13_AChunkedPackageKeepsItsVolumesMarginFree",
     .before = installed_v1(),
     .act =
         [](World& w) {
           // 40 MiB that do not compress, sent without a length, onto a volume of 128 MiB: the
           // package and its unpacked copy together would leave less than 64 MiB.
           const std::string url = serve_noise_package(w, 40);
           w.server().set_rule("/noise.zxp", {{"chunked", true}});
           const std::string answer =
               w.call("install_plugin", {{"bundleId", "com.k.a"}, {"zxpUrl", url}});
           return answer + " | " + margin_of(w.extensions());
         },
     .answer = AllOf(StartsWith("error io: the package unpacks to 40 MiB, more than the "),
                     EndsWith(native("/staging/com.k.a allows (64 MiB are kept free) | "
                                     "installing | 64 MiB kept free"))),
     .after = with(installed_v1(), {{"data/downloads/com.k.a.zxp", "*"}, {"data/staging/", ""}}),
     .volumes = {{"roaming", std::uint64_t{128} << 20}}},
    {.name = "Round2Row13_TheAllUsersFolderOnItsOwnVolumeIsChecked",
     .before = {},
     .act =
         [](World& w) {
           const std::string url = serve_noise_package(w, 40);
           const std::string answer = w.call(
               "install_plugin", {{"bundleId", "com.k.a"}, {"zxpUrl", url}, {"scope", "system"}});
           return answer + " | " + margin_of(w.system_extensions());
         },
     .answer = AllOf(StartsWith("error io: the package unpacks to 40 MiB, more than the 96 MiB "),
                     EndsWith(native("/common/Adobe/CEP/extensions allows (64 MiB are kept free) "
                                     "| installing | 64 MiB kept free"))),
     .after = {{"data/downloads/com.k.a.zxp", "*"}, {"data/staging/", ""}},
     .volumes = {{"sys/", std::uint64_t{96} << 20}}},
    {.name = "Row11_WineIsNeverTakenFromARelativePathEntry",
     .before = {{"bin/tools/wine", "#!/bin/sh\ntouch wine-ran\n"}},
     .act =
         [](World& w) {
           if (kOnWindows)
             return std::string("skip: Windows starts a host by its registered path, never wine");
           w.register_premiere();
           fs::permissions(w.programs() / "tools/wine", fs::perms::owner_all);
           InFolder here(w.programs());
           test::ScopedEnv env;
           env.set("PATH", "tools");
           return w.call("launch_host_app", {{"host", "premiere"}});
         },
     .answer = "error failed to launch Adobe Premiere Pro: No such file or directory (os error 2)",
     .after = {{"bin/tools/wine", "#!/bin/sh\ntouch wine-ran\n"}}},
    {.name = "SharedPort_NoOtherProgramCanBindTheBridgesPort",
     .before = {},
     .act =
         [](World&) {
           test::ServeProcess serve({{}, {{"NO_COLOR", "1"}}});
           const bool taken = test::bind_shared(serve.port());
           return std::string(taken ? "a second listener bound the port"
                                    : "the port is the "
                                      "bridge's alone") +
                  " | " + serve.invoke("app.version")["ok"].dump();
         },
     .answer = "the port is the bridge's alone | true",
     .after = {}},
    {.name = "SharedPort_ARestartedBridgeListensOnItsPortAgain",
     .before = {},
     .act = [](World&) { return restart_on_the_same_port(); },
     .answer = "the restart listens on the same port | true",
     .after = {}},
    {.name = "SlowClients_AreCutOffWhileACallIsStillAnswered",
     .before = {},
     .act = [](World&) { return slow_clients_and_a_call(70); },
     .answer = AllOf(StartsWith("the call answered at once: {\"ok\":true,\"value\":\"com."),
                     HasSubstr(" | every slow client cut off")),
     .after = {}},
};

// Opens `count` connections to korvale-serve that each send a whole request head announcing a
// body, without a token, then the body a byte every few seconds, as a client trying to hold every
// worker of the bridge while it reads bodies.
std::string slow_bodies_and_a_call(size_t count) {
  test::ServeProcess serve({{}, {{"NO_COLOR", "1"}}});
  const std::string host = "Host: 127.0.0.1:" + std::to_string(serve.port()) + "\r\n";
  std::vector<std::unique_ptr<test::RawSocket>> slow;
  for (size_t i = 0; i < count; ++i) {
    slow.push_back(std::make_unique<test::RawSocket>(serve.port()));
    // Most to a page address, more than the bridge has workers; the others to a call without its
    // token.
    const char* target = i % 4 != 3 ? "/index.html" : "/ipc/app.name";
    slow.back()->send(std::string("POST ") + target + " HTTP/1.1\r\n" + host +
                      "Content-Length: 100000\r\n\r\n");
  }
  return call_among_slow_clients(serve, slow,
                                 [](size_t) { return std::optional<std::string>("x"); });
}

// A package whose manifest names a host with terminal control characters in its name, in a
// catalogue at 1.0.0.
std::string serve_catalogue_with_a_hostile_host(World& w) {
  const std::string manifest =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ExtensionManifest Version=\"7.0\" "
      "ExtensionBundleId=\"com.k.a\" ExtensionBundleVersion=\"1.0.0\"><ExecutionEnvironment>"
      "<HostList><Host Name=\"X\u009b2J\u009d0;owned\u009c\u202e\" Version=\"[1.0,99.9]\"/>"
      "</HostList></ExecutionEnvironment></ExtensionManifest>\n";
  const std::string url = w.serve_package("/v1.zxp", {{"CSXS/manifest.xml", manifest}});
  return w.serve_catalogue(Json::array({{{"id", "com.k.a"},
                                         {"name", "Kit"},
                                         {"hostApp", "premiere"},
                                         {"latestVersion", "1.0.0"},
                                         {"zxpUrl", url}}}));
}

// Text that is not UTF-8 (an argument on Linux) is answered with U+FFFD in its place, never a
// crash; what a package says reaches the terminal escaped; no local program without the token
// makes the bridge wait for a body.
const Fault kForeignText[] = {
    {.name = "Round3Row1_VerifyAnswersInJsonForANameThatIsNotUtf8",
     .before = {},
     .act =
         [](World& w) {
           if (kOnWindows)
             return std::string("skip: Windows arguments are UTF-16, always text");
           return w.korvale({"verify", "missing-\xff.zxp", "--json"});
         },
     .answer = AllOf(StartsWith("exit 1 | out: "), HasSubstr("missing-\xef\xbf\xbd.zxp"),
                     Not(HasSubstr("\xff"))),
     .after = {}},
    {.name = "Round3Row5_InstallWarningsFromAPackageReachTheTerminalEscaped",
     .before = {},
     .act =
         [](World& w) {
           return w.korvale(
               {"--catalogue-url", serve_catalogue_with_a_hostile_host(w), "install", "com.k.a"});
         },
     .answer = AllOf(StartsWith("exit 0 | out: Installed com.k.a 1.0.0"),
                     HasSubstr("korvale: com.k.a: warning: needs X\\u009B2J\\u009D0;owned"
                               "\\u009C\\u202E, which this launcher does not look for"),
                     Not(HasSubstr("\u009b")), Not(HasSubstr("\u202e"))),
     .after = {{"ext/com.k.a/CSXS/manifest.xml", "*"},
               {"data/downloads/com.k.a.zxp", "*"},
               {"data/staging/", ""}}},
    {.name = "Round3Row2_BodiesWithoutTheTokenCannotHoldTheBridge",
     .before = {},
     .act = [](World&) { return slow_bodies_and_a_call(100); },
     .answer = AllOf(StartsWith("the call answered at once: {\"ok\":true,\"value\":\"com."),
                     HasSubstr(" | every slow client cut off")),
     .after = {}},
};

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
  for (const auto& [folder, bytes] : fault.volumes) {
    if (auto why_not = world.small_volume(folder, bytes))
      GTEST_SKIP() << "no small volume here: " << *why_not;
  }
  world.write(fault.before);

  const std::string answer = fault.act(world);
  if (answer.starts_with("skip: "))
    GTEST_SKIP() << answer;
  EXPECT_THAT(answer, fault.answer);

  Files after = world.snapshot();
  for (const auto& [path, content] : fault.after) {
    if (!after.contains(path))
      continue;
    if (content == "*")
      after[path] = "*";
    else if (content == kServeProgram)
      after[path] = after[path] == test::read_file(std::getenv("KORVALE_SERVE"))
                        ? kServeProgram
                        : "<another program of " + std::to_string(after[path].size()) + " bytes>";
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
INSTANTIATE_TEST_SUITE_P(LinksLeftoversAndFilesInUse, FaultTable,
                         ::testing::ValuesIn(kLinksLeftoversAndFilesInUse), row_name);
INSTANTIATE_TEST_SUITE_P(WrongResult, FaultTable, ::testing::ValuesIn(kWrongResult), row_name);
INSTANTIATE_TEST_SUITE_P(DowngradeAndTrust, FaultTable, ::testing::ValuesIn(kTrust), row_name);
INSTANTIATE_TEST_SUITE_P(BoundedResources, FaultTable, ::testing::ValuesIn(kBoundedResources),
                         row_name);
INSTANTIATE_TEST_SUITE_P(ForeignText, FaultTable, ::testing::ValuesIn(kForeignText), row_name);

}  // namespace
}  // namespace korvale
