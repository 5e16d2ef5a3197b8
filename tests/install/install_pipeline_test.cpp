/*
 * Runs whole plugin installs against a local download server and a Wine prefix, and checks the
 * answer, the events and the files left on disk. A test serves a package, optionally sets a rule
 * that makes the server stall, slow down or break off, and calls install, which blocks until the
 * install ends. To act in the middle, a test either runs install on a second thread and waits for
 * an event, or hooks on_event, which runs inside the install. Most failure tests first install
 * version 1.0 and then require its folder to be unchanged, byte for byte.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <map>
#include <set>
#include <thread>

#include <fmt/format.h>

#include "common/text.h"
#include "install/event_recorder.h"
#include "install/install_pipeline.h"
#include "install/zip_builder.h"
#include "support/download_server.h"
#include "support/pinned_file.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/wine_prefix.h"

namespace korvale {
namespace {

namespace fs = std::filesystem;
using test::files_under;
using test::incompressible_bytes;
using test::read_file;
using test::sha256_hex;
using test::write_file;
using test::zip_file;
using test::ZipEntry;

std::string upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), ::toupper);
  return text;
}

// Expected events are built with install_progress, so they follow any change in its JSON. The
// literal text compared in the first test is what pins the format down.
Json progress(const char* phase, std::uint64_t done, std::optional<std::uint64_t> total) {
  return install_progress("com.k.a", phase, done, total);
}

// GoogleTest makes a new fixture object for each test, so prefix, server, install state and
// recorder start fresh. The prefix has to be activated before an install, because the folders are
// looked up through it. All installs of one test share state_, which is how a cancel or a second
// install of the same id finds the running one.
class InstallPipelineTest : public ::testing::Test {
 protected:
  void SetUp() override { prefix_.activate(); }

  fs::path extensions() const { return prefix_.user_extensions(); }
  fs::path extension(std::string_view id) const { return extensions() / std::string(id); }
  fs::path launcher() const { return prefix_.roaming() / "KorvaleLauncher"; }
  fs::path package_file(std::string_view id) const {
    return launcher() / "downloads" / (std::string(id) + ".zxp");
  }

  // Serves a package of `entries` at `path` and answers its bytes.
  std::string serve(const std::string& path, const std::vector<ZipEntry>& entries) {
    // The zip writer works on a path, so the archive takes a detour through a scratch folder and
    // is read back before that folder goes.
    test::TempDir scratch;
    test::write_zip(scratch / "p.zxp", entries);
    std::string bytes = read_file(scratch / "p.zxp");
    server_.put_file(path, bytes);
    return bytes;
  }

  // A package of version `version` with one file of its own.
  std::string serve_version(const std::string& path, std::string_view version,
                            size_t noise_size = 20000) {
    // The version in the file name tells which package a folder came from. The bytes do not: the
    // seed is the length of the version text, so "1.0" and "2.0" get the same noise.
    // Incompressible content keeps the package about as large as noise_size, which the tests that
    // stall the server after a given number of bytes depend on.
    return serve(
        path,
        {test::zip_folder("CSXS/"), zip_file("CSXS/manifest.xml", test::manifest_xml(version)),
         zip_file("only-in-" + std::string(version) + ".bin",
                  incompressible_bytes(noise_size, static_cast<unsigned>(version.size())))});
  }

  Result<InstallOutcome> install(std::string id, const std::string& path,
                                 std::optional<std::string> digest = std::nullopt,
                                 test::EventRecorder* events = nullptr) {
    // The scope is fixed to the user's folder; the tests for all users build their own request.
    InstallRequest request{std::move(id), server_.url(path), std::move(digest),
                           InstallScope::kUser};
    return install_plugin(request, state_, events != nullptr ? *events : events_);
  }

  // Installs version 1.0 of com.k.a and forgets its events: the version a failure must keep.
  std::map<std::string, std::string> install_first_version() {
    serve_version("/v1.zxp", "1.0");
    // A separate recorder keeps these events out of events_, so that a test's checks on the first
    // or last event see its own install alone.
    test::EventRecorder quiet;
    auto installed = install("com.k.a", "/v1.zxp", std::nullopt, &quiet);
    // EXPECT is used because ASSERT can stand only in functions that return void.
    EXPECT_TRUE(installed.ok()) << installed.error().text();
    return files_under(extension("com.k.a"));
  }

  // Nothing of an install's work is left beside the extension folders or in staging.
  void expect_no_leftovers() {
    // Helper folders of a swap start with a dot and the ids used in these tests do not, so a
    // leading dot marks a leftover. The extensions folder may be missing when no install got that
    // far.
    std::set<std::string> names;
    if (fs::exists(extensions())) {
      for (const auto& entry : fs::directory_iterator(extensions()))
        names.insert(entry.path().filename().string());
    }
    for (const std::string& name : names)
      EXPECT_FALSE(name.starts_with(".")) << name;
    EXPECT_TRUE(files_under(launcher() / "staging").empty());
  }

  test::WinePrefix prefix_;
  test::DownloadServer server_;
  InstallState state_;
  test::EventRecorder events_;
};

TEST_F(InstallPipelineTest, ReportsEachPhaseInOrderAndAnswersTheRecord) {
  struct Case {
    const char* what;
    bool chunked;
    std::function<std::optional<std::string>(const std::string& sha)> digest;
    bool verifies;
  };
  // Digests are compared without regard to case, and an empty one is treated like none, so the
  // verifying phase is skipped for it.
  const Case cases[] = {
      {"announced length, no digest", false, [](auto&) { return std::nullopt; }, false},
      {"chunked, upper-case digest", true, [](auto& sha) { return upper(sha); }, true},
      {"lower-case digest", false, [](auto& sha) { return sha; }, true},
      {"empty digest means none", false, [](auto&) { return std::string(); }, false},
  };
  const std::string bytes = serve_version("/p.zxp", "2.1.0", 300000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Cases share one path, so the rule is set each time; a null rule makes the server send the
    // file plainly, with its length announced.
    server_.set_rule("/p.zxp", c.chunked ? Json{{"chunked", true}} : Json());
    test::EventRecorder events;
    auto installed = install("com.k.a", "/p.zxp", c.digest(sha256_hex(bytes)), &events);
    ASSERT_TRUE(installed.ok()) << installed.error().text();
    EXPECT_EQ(*installed, (InstalledPlugin{"com.k.a", "2.1.0", path_text(extension("com.k.a"))}));
    EXPECT_EQ(read_file(package_file("com.k.a")), bytes);
    EXPECT_EQ(read_file(extension("com.k.a") / "CSXS/manifest.xml"), test::manifest_xml("2.1.0"));

    std::vector<Json> seen = events.payloads();
    ASSERT_GE(seen.size(), 4u);
    // The first event goes out before the server has answered, so its total is null even when a
    // length is announced later.
    EXPECT_EQ(seen.front().dump(),
              R"({"bundleId":"com.k.a","phase":"downloading","bytesDone":0,"bytesTotal":null})");
    size_t i = 1;
    std::uint64_t done = 0;
    const Json total = c.chunked ? Json(nullptr) : Json(bytes.size());
    // Walks over the download events, starting after the first. The byte count may not fall, and
    // the total is the announced length or null for a chunked answer. On leaving the loop, i is
    // the index of the first event of the next phase.
    for (; i < seen.size() && seen[i]["phase"] == "downloading"; ++i) {
      EXPECT_GE(seen[i]["bytesDone"].get<std::uint64_t>(), done);
      done = seen[i]["bytesDone"];
      EXPECT_EQ(seen[i]["bytesTotal"], total);
    }
    EXPECT_GT(i, 1u) << "one event per received chunk";
    EXPECT_EQ(done, bytes.size());
    // Compared as a whole list, so an additional or repeated event after the download fails the
    // test as well.
    std::vector<Json> rest(seen.begin() + static_cast<long>(i), seen.end());
    std::vector<Json> expected;
    if (c.verifies)
      expected.push_back(progress("verifying", 0, std::nullopt));
    expected.push_back(progress("installing", 0, std::nullopt));
    expected.push_back(progress("done", 1, 1));
    EXPECT_EQ(rest, expected);
    for (const std::string& name : events.names())
      EXPECT_EQ(name, "plugin:install-progress");
  }
  // cancel answers true while an id is registered, so false shows that the install has signed off.
  EXPECT_FALSE(state_.cancel("com.k.a")) << "unregistered at the end";
  expect_no_leftovers();
}

TEST_F(InstallPipelineTest, AFailedRequestTouchesNoPackageFile) {
  // This file must survive, which requires the server's status to be checked before the package
  // file is opened for writing.
  write_file(package_file("com.k.a"), "previous package");
  auto failed = install("com.k.a", "/missing.zxp");
  ASSERT_FALSE(failed.ok());
  EXPECT_TRUE(failed.error().text().starts_with("http: ")) << failed.error().text();
  EXPECT_NE(failed.error().text().find("404"), std::string::npos) << failed.error().text();
  EXPECT_EQ(read_file(package_file("com.k.a")), "previous package");
  // A failure has no event of its own; the caller learns of it from the returned error.
  EXPECT_EQ(events_.payloads(), std::vector<Json>{progress("downloading", 0, std::nullopt)});
  EXPECT_FALSE(fs::exists(extension("com.k.a")));
}

TEST_F(InstallPipelineTest, AWrongDigestDeletesThePackageAndKeepsThePreviousVersion) {
  const auto previous = install_first_version();
  const std::string bytes = serve_version("/v2.zxp", "2.0");
  auto failed = install("com.k.a", "/v2.zxp", std::string(64, '0'));
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().kind(), ErrorKind::kMessage) << failed.error().text();
  // A package that failed its digest is deleted, and the last phase shows that the install stopped
  // before touching the extension.
  EXPECT_FALSE(fs::exists(package_file("com.k.a")));
  EXPECT_EQ(files_under(extension("com.k.a")), previous);
  EXPECT_EQ(events_.phases().back(), "verifying");
}

TEST_F(InstallPipelineTest, CancelDuringTheDownloadStopsAndKeepsThePreviousVersion) {
  const auto previous = install_first_version();
  const std::string bytes = serve_version("/v2.zxp", "2.0", 200000);
  // The server sends part of the package, then nothing: the cancel must end a stalled transfer.
  server_.set_rule("/v2.zxp", {{"hold_after", 100000}});
  // install blocks, so it runs on a second thread. Waiting for the first received bytes makes sure
  // that the id is registered and the transfer has begun before the cancel.
  auto running = std::async(std::launch::async, [&] { return install("com.k.a", "/v2.zxp"); });
  ASSERT_TRUE(events_.wait_for([](const Json& p) { return p["bytesDone"] > 0; }));
  EXPECT_TRUE(state_.cancel("com.k.a"));

  auto cancelled = running.get();
  ASSERT_FALSE(cancelled.ok());
  EXPECT_EQ(cancelled.error().text(), "cancelled");
  // The cancelled event carries zero bytes and no total, whatever had arrived by then.
  EXPECT_EQ(events_.payloads().back(), progress("cancelled", 0, std::nullopt));
  // The highest count has to be searched for, because the last event is the cancelled one with its
  // zero.
  std::uint64_t received = 0;
  for (const Json& payload : events_.payloads())
    received = std::max(received, payload["bytesDone"].get<std::uint64_t>());
  EXPECT_LT(received, bytes.size()) << "stopped while the server sent nothing";
  EXPECT_FALSE(fs::exists(package_file("com.k.a")));
  EXPECT_EQ(files_under(extension("com.k.a")), previous);
  EXPECT_FALSE(state_.cancel("com.k.a")) << "an idle id answers false";
}

TEST_F(InstallPipelineTest, CancelAtTheStartOfVerifyingStopsBeforeTheFolderIsTouched) {
  const auto previous = install_first_version();
  const std::string bytes = serve_version("/v2.zxp", "2.0");
  // The hook runs on the install's own thread, so the cancel is in place before the install can go
  // on from the verifying event. No timing is involved.
  events_.on_event = [&](const Json& payload) {
    if (payload["phase"] == "verifying")
      state_.cancel("com.k.a");
  };
  auto cancelled = install("com.k.a", "/v2.zxp", sha256_hex(bytes));
  ASSERT_FALSE(cancelled.ok());
  EXPECT_EQ(cancelled.error().text(), "cancelled");
  const std::vector<std::string> phases = events_.phases();
  EXPECT_EQ(std::vector<std::string>(phases.end() - 2, phases.end()),
            (std::vector<std::string>{"verifying", "cancelled"}));
  EXPECT_FALSE(fs::exists(package_file("com.k.a")));
  EXPECT_EQ(files_under(extension("com.k.a")), previous);
}

TEST_F(InstallPipelineTest, CancelDuringTheUnpackIsAcceptedButTheInstallCompletes) {
  serve_version("/p.zxp", "2.0");
  bool accepted = false;
  // At this point the id is still registered, so the cancel answers true, yet the install no
  // longer stops for it. The caller must therefore go by the outcome of the install, not by the
  // answer of cancel.
  events_.on_event = [&](const Json& payload) {
    if (payload["phase"] == "installing")
      accepted = state_.cancel("com.k.a");
  };
  auto installed = install("com.k.a", "/p.zxp");
  ASSERT_TRUE(installed.ok()) << installed.error().text();
  EXPECT_TRUE(accepted);
  EXPECT_EQ(events_.phases().back(), "done");
  EXPECT_EQ(installed->version, "2.0");
}

TEST_F(InstallPipelineTest, ABrokenPackageLeavesThePreviousVersionExactly) {
  const auto previous = install_first_version();
  struct Case {
    const char* what;
    std::function<std::string()> package;
    const char* prefix;
  };
  // Each package function puts its broken archive at /bad.zxp; the text it returns is not used.
  // The downloads themselves succeed, and the faults come to light in the installing phase.
  const Case cases[] = {
      {"encrypted entry",
       [&] {
         return serve("/bad.zxp", {zip_file("CSXS/manifest.xml", test::manifest_xml("2.0")),
                                   test::zip_encrypted_file("secret.js", "s")});
       },
       "zip: "},
      {"truncated archive",
       [&] {
         std::string bytes = serve_version("/bad.zxp", "2.0");
         // Replaces the whole package with its front half, which the server then serves as a
         // complete file. The download is therefore fine and the missing end is found on
         // unpacking.
         server_.put_file("/bad.zxp", bytes.substr(0, bytes.size() / 2));
         return bytes;
       },
       "zip: "},
      {"damaged entry data",
       [&] {
         std::string bytes =
             serve("/bad.zxp", {zip_file("CSXS/manifest.xml", test::manifest_xml("2.0")),
                                zip_file("data.bin", "GOODDATA", ZipEntry::Method::kStore)});
         // The entry is stored, so its content can be found in the archive. The replacement has
         // the same 8 bytes in length, which leaves the checksum as the one thing that is wrong.
         bytes.replace(bytes.find("GOODDATA"), 8, "BADDATA!");
         server_.put_file("/bad.zxp", bytes);
         return bytes;
       },
       "io: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.package();
    // The earlier cases have left events behind in their own recorders; a fresh one makes back()
    // belong to this case.
    test::EventRecorder events;
    auto failed = install("com.k.a", "/bad.zxp", std::nullopt, &events);
    ASSERT_FALSE(failed.ok());
    EXPECT_TRUE(failed.error().text().starts_with(c.prefix)) << failed.error().text();
    EXPECT_EQ(events.phases().back(), "installing");
    EXPECT_EQ(files_under(extension("com.k.a")), previous);
    expect_no_leftovers();
  }
}

// A package whose first entry, stored, is large enough to arrive in many chunks: its data ends at
// byte kFirstEntryEnd of the package.
constexpr size_t kFirstEntrySize = 200000;
const std::string kFirstEntryName = "assets/first.bin";
// A zip local header has 30 fixed bytes, followed by the name, here 16 bytes long. The data
// therefore ends at 30 + 16 + 200000 = 200046. A longer or shorter name needs another number here.
constexpr size_t kFirstEntryEnd = 30 + 16 + kFirstEntrySize;

// The order matters: the big entry comes first so that it is complete while the rest is still on
// its way. It is stored, which makes its place in the package predictable. The seeds 1 and 2 let a
// test produce the same bytes again for comparison.
std::vector<ZipEntry> overlap_package(std::string_view version) {
  return {
      zip_file(kFirstEntryName, incompressible_bytes(kFirstEntrySize, 1), ZipEntry::Method::kStore),
      zip_file("CSXS/manifest.xml", test::manifest_xml(version)),
      zip_file("assets/second.bin", incompressible_bytes(100000, 2))};
}

TEST_F(InstallPipelineTest, UnpacksWhileDownloadingAndSwapsOnlyAfterTheChecks) {
  const auto previous = install_first_version();
  const std::string bytes = serve("/v2.zxp", overlap_package("2.0"));
  // The server holds the package's last bytes until the test has looked, so the download is
  // still under way however fast or slow the machine is. Once the first entry has arrived, the
  // download waits (this runs on its thread) until that entry shows complete in staging, for
  // 20 s at most, then releases the rest.
  server_.set_rule("/v2.zxp", {{"hold_after", bytes.size() - 1000}});
  const std::string first = incompressible_bytes(kFirstEntrySize, 1);
  bool waited = false;
  std::uint64_t last_byte_meanwhile = 0;
  std::string staged_first;
  std::map<std::string, std::string> folder_meanwhile;
  events_.on_event = [&](const Json& payload) {
    // Acts once, on the first download event that reaches the end of the first entry. That is byte
    // 200046 of a package of about 300000, well before the point where the server holds back the
    // last 1000.
    if (waited || payload["phase"] != "downloading" || payload["bytesDone"] < kFirstEntryEnd)
      return;
    waited = true;
    const fs::path staged = launcher() / "staging/com.k.a" / kFirstEntryName;
    // A file that is still being written merely compares unequal and is read again. After 2000
    // rounds of 10 ms the loop gives up, so a failure shows in the checks below and does not hang
    // the test.
    for (int i = 0; i < 2000 && staged_first != first; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      staged_first = fs::exists(staged) ? read_file(staged) : "";
    }
    // The extension folder must be read before the rule is lifted; after that the download can
    // finish and the swap may follow.
    folder_meanwhile = files_under(extension("com.k.a"));
    last_byte_meanwhile = payload["bytesDone"];
    server_.set_rule("/v2.zxp", Json());
  };
  // With a digest in the request, the swap has to wait for the verifying phase as well as for the
  // end of the download.
  auto installed = install("com.k.a", "/v2.zxp", sha256_hex(bytes));
  ASSERT_TRUE(installed.ok()) << installed.error().text();
  EXPECT_EQ(installed->version, "2.0");
  EXPECT_LT(last_byte_meanwhile, bytes.size()) << "checked while downloading";
  EXPECT_EQ(staged_first, first) << "unpacked while downloading";
  EXPECT_EQ(folder_meanwhile, previous) << "the extension untouched until the checks";
  EXPECT_EQ(read_file(extension("com.k.a") / kFirstEntryName), first);
  EXPECT_EQ(read_file(extension("com.k.a") / "assets/second.bin"), incompressible_bytes(100000, 2));
  expect_no_leftovers();
}

TEST_F(InstallPipelineTest, AFailureWhileUnpackingDuringTheDownloadKeepsThePreviousVersion) {
  const auto previous = install_first_version();
  struct Case {
    const char* what;
    // Serves the package at /v2.zxp and answers the digest to ask for, if any.
    std::function<std::optional<std::string>()> serve_package;
    std::function<void(const Json& payload)> on_event;
    const char* answer;  // the start of the error text
    const char* last_phase;
    bool package_kept;
  };
  // Half of kFirstEntryEnd is byte 100023, in the middle of the first entry's data. Later events
  // may cancel again, which changes nothing.
  const auto cancel_inside_first_entry = [&](const Json& payload) {
    if (payload["phase"] == "downloading" && payload["bytesDone"] > kFirstEntryEnd / 2)
      state_.cancel("com.k.a");
  };
  // A wrong digest and a cancel delete the downloaded package; a broken transfer and a failed
  // unpack leave it where it is. In each case the staged files are removed and version 1.0 stays.
  const Case cases[] = {
      {"a wrong digest after the whole package is unpacked",
       [&] {
         serve("/v2.zxp", overlap_package("2.0"));
         return std::string(64, '0');
       },
       nullptr, "the package's SHA-256 digest", "verifying", false},
      {"the download breaks off inside an entry",
       [&] {
         serve("/v2.zxp", overlap_package("2.0"));
         server_.set_rule("/v2.zxp", {{"drop_after", kFirstEntryEnd / 2}});
         return std::nullopt;
       },
       nullptr, "http: ", "downloading", true},
      {"the central directory disagrees with a local header",
       [&] {
         std::string bytes = serve("/v2.zxp", overlap_package("2.0"));
         // The directory's record of the second entry: its checksum sits 30 bytes before its name.
         const size_t name = bytes.rfind("CSXS/manifest.xml");
         // In a directory record the checksum sits at offset 16 and the name at offset 46, hence
         // the 30 bytes. rfind is needed because the same name appears earlier in the local
         // header. The XOR with a nonzero value is certain to change the byte.
         bytes[name - 30] = static_cast<char>(bytes[name - 30] ^ 0x5A);
         server_.put_file("/v2.zxp", bytes);
         // The digest is taken after the change, so the verifying phase passes and the
         // disagreement has to be found while installing.
         return sha256_hex(bytes);
       },
       nullptr, "io: ", "installing", true},
      {"a cancel inside an entry",
       [&] {
         serve("/v2.zxp", overlap_package("2.0"));
         // Small pieces give many download events: the first entry spans about 12 pieces of 16384
         // bytes, so the cancel at its middle comes with some six pieces still to go.
         server_.set_rule("/v2.zxp", {{"slow", {{"bytes", 16384}, {"interval_ms", 5}}}});
         return std::nullopt;
       },
       cancel_inside_first_entry, "cancelled", "cancelled", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases all serve /v2.zxp, so a rule such as drop_after would otherwise also hit the next
    // one.
    server_.clear_rules();
    const std::optional<std::string> digest = c.serve_package();
    test::EventRecorder events;
    // A null on_event becomes an empty function, which the recorder does not call.
    events.on_event = c.on_event;
    auto failed = install("com.k.a", "/v2.zxp", digest, &events);
    ASSERT_FALSE(failed.ok());
    EXPECT_TRUE(failed.error().text().starts_with(c.answer)) << failed.error().text();
    EXPECT_EQ(events.phases().back(), c.last_phase);
    EXPECT_EQ(files_under(extension("com.k.a")), previous);
    EXPECT_EQ(fs::exists(package_file("com.k.a")), c.package_kept);
    expect_no_leftovers();
  }
}

TEST_F(InstallPipelineTest, UnpacksFromTheFinishedFileWhereStreamingCannotDecide) {
  const std::string manifest = test::manifest_xml("2.0");
  struct Case {
    const char* what;
    std::vector<test::RawZipEntry> entries;
    std::vector<size_t> directory_order;
    std::map<std::string, std::string> installed;
  };
  // In these packages the entries as they arrive do not tell the final result, and the directory
  // at the end decides. The order {0, 2, 1} lists "second" before "first", so "first" is the last
  // record of lib/a.js and wins, although its data comes earlier in the file.
  const Case cases[] = {
      {"a stored entry whose sizes follow its data",
       {{.name = "CSXS/manifest.xml", .content = manifest},
        {.name = "lib/a.js", .content = "stored", .deflate = false, .descriptor = true}},
       {},
       {{"CSXS/manifest.xml", manifest}, {"lib/a.js", "stored"}}},
      {"a local header that names another file than the directory",
       {{.name = "CSXS/manifest.xml", .content = manifest},
        {.name = "lib/good.js", .content = "code", .local_name = "lib/evil.js"}},
       {},
       {{"CSXS/manifest.xml", manifest}, {"lib/good.js", "code"}}},
      {"a directory in another order than the entries, the last of a name winning",
       {{.name = "CSXS/manifest.xml", .content = manifest},
        {.name = "lib/a.js", .content = "first"},
        {.name = "lib/a.js", .content = "second"}},
       {0, 2, 1},
       {{"CSXS/manifest.xml", manifest}, {"lib/a.js", "first"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    server_.put_file("/p.zxp", test::raw_zip(c.entries, c.directory_order));
    auto installed = install("com.k.a", "/p.zxp");
    ASSERT_TRUE(installed.ok()) << installed.error().text();
    EXPECT_EQ(installed->version, "2.0");
    EXPECT_EQ(files_under(extension("com.k.a")), c.installed);
    expect_no_leftovers();
  }
}

TEST_F(InstallPipelineTest, APlainFileAtTheExtensionPathFailsBeforeUnpacking) {
  // The id's path is taken by a plain file, which the install must neither replace nor delete. The
  // package is downloaded all the same, so the last phase is installing.
  write_file(extension("com.k.a"), "not a folder");
  serve_version("/p.zxp", "2.0");
  auto failed = install("com.k.a", "/p.zxp");
  ASSERT_FALSE(failed.ok());
  EXPECT_TRUE(failed.error().text().starts_with("io: ")) << failed.error().text();
  EXPECT_EQ(read_file(extension("com.k.a")), "not a folder");
  EXPECT_EQ(events_.phases().back(), "installing");
  expect_no_leftovers();
}

TEST_F(InstallPipelineTest, AReinstallReplacesTheWholeFolder) {
  install_first_version();
  const std::string bytes = serve_version("/v2.zxp", "2.0");
  auto installed = install("com.k.a", "/v2.zxp");
  ASSERT_TRUE(installed.ok()) << installed.error().text();
  EXPECT_EQ(installed->version, "2.0");
  const auto files = files_under(extension("com.k.a"));
  // The folder is replaced, not merged: a file that the new version lacks must be gone.
  EXPECT_FALSE(files.contains("only-in-1.0.bin"));
  EXPECT_TRUE(files.contains("only-in-2.0.bin"));
  EXPECT_EQ(read_file(package_file("com.k.a")), bytes) << "the package file is overwritten";
  expect_no_leftovers();
}

TEST_F(InstallPipelineTest, DifferentIdsInstallTogetherAndTheSameIdIsRefused) {
  serve_version("/a.zxp", "1.0", 100000);
  serve_version("/b.zxp", "2.0", 100000);
  // The first install's package is held halfway until the second of the same id was refused.
  server_.set_rule("/a.zxp", {{"hold_after", 50000}});
  // About 100000 bytes in steps of 8192 every 20 ms take roughly a quarter of a second, so the two
  // installs overlap.
  server_.set_rule("/b.zxp", {{"slow", {{"bytes", 8192}, {"interval_ms", 20}}}});
  test::EventRecorder events_a, events_b;
  auto a =
      std::async(std::launch::async, [&] { return install("com.k.a", "/a.zxp", {}, &events_a); });
  auto b =
      std::async(std::launch::async, [&] { return install("com.k.b", "/b.zxp", {}, &events_b); });
  // Once bytes have arrived, com.k.a is certainly registered, and the next install of it must be
  // refused.
  ASSERT_TRUE(events_a.wait_for([](const Json& p) { return p["bytesDone"] > 0; }));

  test::EventRecorder refused_events;
  // A different package is asked for under the same id, so the refusal depends on the id alone. It
  // comes before the first event.
  auto refused = install("com.k.a", "/b.zxp", std::nullopt, &refused_events);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text(), "an install of com.k.a is already in progress");
  EXPECT_TRUE(refused_events.payloads().empty());

  // Lifts the hold on the first package. This has to happen before a.get(), which would otherwise
  // wait for a transfer that the server does not continue.
  server_.set_rule("/a.zxp", Json());
  auto installed_a = a.get();
  auto installed_b = b.get();
  ASSERT_TRUE(installed_a.ok()) << installed_a.error().text();
  ASSERT_TRUE(installed_b.ok()) << installed_b.error().text();
  EXPECT_EQ(installed_a->version, "1.0");
  EXPECT_EQ(installed_b->version, "2.0");
  EXPECT_EQ(events_a.phases().back(), "done");
  EXPECT_EQ(events_b.phases().back(), "done");
}

// Names beyond ASCII in the id (the package file and folder names) and in the entries: on
// Windows every file is reached by its UTF-16 name, whatever the system code page.
TEST_F(InstallPipelineTest, InstallsIdsAndEntryNamesBeyondAscii) {
  const std::string id = "com.k.\xC3\xA9t\xC3\xA9-\xE6\x97\xA5\xE6\x9C\xAC";  // com.k.été-日本
  // The literal is split after \x9C because a hex escape takes in all hex digits that follow, and
  // the b and e of "bersicht" are such digits.
  const std::string entry =
      "\xC3\x9C"
      "bersicht/\xD0\xBF\xD1\x80\xD0\xB8.txt";  // Übersicht/при.txt
  serve("/u.zxp",
        {test::zip_folder("CSXS/"), zip_file("CSXS/manifest.xml", test::manifest_xml("1.5")),
         zip_file(entry, "text")});
  auto installed = install(id, "/u.zxp");
  ASSERT_TRUE(installed.ok()) << installed.error().text();
  // Building the path from a u8string marks the bytes as UTF-8; from a plain string, Windows would
  // read them in the system code page.
  const fs::path folder = extensions() / fs::path(std::u8string(id.begin(), id.end()));
  EXPECT_EQ(installed->install_path, path_text(folder));
  EXPECT_EQ(installed->version, "1.5");
  EXPECT_EQ(read_file(folder / fs::path(std::u8string(entry.begin(), entry.end()))), "text");
  EXPECT_TRUE(fs::exists(launcher() / "downloads" /
                         fs::path(std::u8string(id.begin(), id.end()) + u8".zxp")));
  expect_no_leftovers();
}

#ifdef _WIN32
// Windows folder names ignore case, so ids that differ only in case are one extension there: one
// install at a time, one cancel flag, and a reinstall replaces the folder of the other spelling.
TEST_F(InstallPipelineTest, IdsThatDifferOnlyInCaseAreOneExtensionOnWindows) {
  serve_version("/slow.zxp", "1.0", 100000);
  server_.set_rule("/slow.zxp", {{"hold_after", 50000}});
  test::EventRecorder slow_events;
  auto slow = std::async(std::launch::async,
                         [&] { return install("com.k.a", "/slow.zxp", {}, &slow_events); });
  ASSERT_TRUE(slow_events.wait_for([](const Json& p) { return p["bytesDone"] > 0; }));
  // The refusal repeats the id as it was typed, although the match ignores case.
  auto refused = install("COM.K.A", "/slow.zxp");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text(), "an install of COM.K.A is already in progress");
  EXPECT_TRUE(state_.cancel("Com.K.a"));
  // Waiting for the cancelled install to end also frees the id, without which the next install
  // would be refused.
  EXPECT_EQ(slow.get().error().kind(), ErrorKind::kCancelled);

  install_first_version();
  serve_version("/v2.zxp", "2.0");
  auto replaced = install("COM.K.A", "/v2.zxp");
  ASSERT_TRUE(replaced.ok()) << replaced.error().text();
  std::vector<std::string> names;
  for (const auto& found : fs::directory_iterator(extensions()))
    names.push_back(found.path().filename().string());
  // One folder remains, and it bears the spelling of the latest install.
  EXPECT_EQ(names, std::vector<std::string>{"COM.K.A"});
  EXPECT_EQ(replaced->version, "2.0");
  EXPECT_FALSE(files_under(extension("com.k.a")).contains("only-in-1.0.bin"));
  expect_no_leftovers();
}
#endif

TEST_F(InstallPipelineTest, RefusesBadIdsAndMissingFoldersBeforeAnyEvent) {
  serve_version("/p.zxp", "1.0");
  // Ids are checked before anything is sent, so not even the first downloading event may appear;
  // the last line of the test checks that for all of them.
  for (const char* id : {"", "..", "com.k.a.", "a\\b", "a/b", "C:x"}) {
    auto refused = install(id, "/p.zxp");
    ASSERT_FALSE(refused.ok()) << id;
    EXPECT_EQ(refused.error().kind(), ErrorKind::kMessage) << id;
  }
#ifndef _WIN32  // a Windows user always has a roaming folder
  // Without its registry file the prefix no longer resolves to an extensions folder, so a valid id
  // fails too.
  prefix_.remove_system_reg();
  auto no_folder = install("com.k.a", "/p.zxp");
  ASSERT_FALSE(no_folder.ok());
  EXPECT_EQ(no_folder.error().text(), "no CEP dir for scope");
#endif
  EXPECT_TRUE(events_.payloads().empty());
}

TEST_F(InstallPipelineTest, ABodyLongerThanItsAnnouncedLengthIsStopped) {
  const auto previous = install_first_version();
  serve_version("/v2.zxp", "2.0", 200000);
  // A length beside chunked coding: the transfer goes on past it, the package must not.
  server_.set_rule("/v2.zxp", {{"chunked", true}, {"headers", {{"Content-Length", "1000"}}}});
  auto failed = install("com.k.a", "/v2.zxp");
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().text(),
            "http: the package is longer than the 1000 bytes announced for it");
  EXPECT_EQ(files_under(extension("com.k.a")), previous);
  // What arrives beyond the announced length is not written: the package file holds at most the
  // 1000 bytes.
  EXPECT_LE(fs::file_size(package_file("com.k.a")), 1000u);
}

TEST_F(InstallPipelineTest, ALargePackageOfManyFilesStillInstalls) {
  // Hundreds of megabytes unpacked and ten thousand files pass the size checks that stop hostile
  // packages.
  std::vector<ZipEntry> entries{zip_file("CSXS/manifest.xml", test::manifest_xml("5.0")),
                                zip_file("media/zeros.bin", std::string(256u << 20, '\0'))};
  // The files are spread over 100 folders by i % 100, which puts number 9999 into lib/99. The 256
  // MiB of zeros compress to very little, so the download stays small while the unpacked size is
  // large.
  for (int i = 0; i < 10000; ++i)
    entries.push_back(zip_file(fmt::format("lib/{}/{}.js", i % 100, i), std::to_string(i)));
  serve("/large.zxp", entries);
  auto installed = install("com.k.a", "/large.zxp");
  ASSERT_TRUE(installed.ok()) << installed.error().text();
  EXPECT_EQ(installed->version, "5.0");
  EXPECT_EQ(fs::file_size(extension("com.k.a") / "media/zeros.bin"), 256u << 20);
  EXPECT_EQ(read_file(extension("com.k.a") / "lib/99/9999.js"), "9999");
  size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(extension("com.k.a")))
    files += entry.is_regular_file() ? 1 : 0;
  // The 10000 small files plus the manifest and zeros.bin; folders are not counted.
  EXPECT_EQ(files, 10002u);
  expect_no_leftovers();
}

TEST_F(InstallPipelineTest, SystemScopeInstallsIntoTheMachineWideFolder) {
  test::ScopedEnv env;
  // Set before the install, because the folder for all users is derived from this variable.
  // "C:\Common Files" leads to the prefix's C: drive, where the path below expects the result.
  env.set("CommonProgramFiles(x86)", "C:\\Common Files");
  serve_version("/p.zxp", "3.0");
  InstallRequest request{"com.k.a", server_.url("/p.zxp"), std::nullopt, InstallScope::kSystem};
  auto installed = install_plugin(request, state_, events_);
  ASSERT_TRUE(installed.ok()) << installed.error().text();
  const fs::path expected = prefix_.drive_c() / "Common Files/Adobe/CEP/extensions/com.k.a";
  EXPECT_EQ(read_file(expected / "CSXS/manifest.xml"), test::manifest_xml("3.0"));
  EXPECT_FALSE(fs::exists(extension("com.k.a")));
  fs::remove_all(prefix_.drive_c() / "Common Files");  // on Windows the machine's own drive
}

// Where a standard user may not write (Program Files on Windows), an install for all users is
// refused before anything is downloaded or written, saying what it needs.
TEST_F(InstallPipelineTest, SystemScopeWhereTheUserMayNotWriteIsRefusedBeforeAnything) {
  const fs::path common = prefix_.drive_c() / "Locked Common Files";
  fs::create_directories(common);
  // Makes the folder's contents unwritable. Where this has no effect the test cannot show
  // anything, and it clears its folder away before skipping, since GTEST_SKIP returns at once.
  test::PinnedFile locked(common, test::PinnedFile::Target::kFolderContents);
  if (!locked.pinned()) {
    fs::remove_all(common);
    GTEST_SKIP() << "no folder can be made unwritable here (a Windows program under Wine cannot "
                    "pin one; the installed program's page suite covers Windows)";
  }
  test::ScopedEnv env;
  env.set("CommonProgramFiles(x86)", "C:\\Locked Common Files");
  serve_version("/p.zxp", "3.0");
  InstallRequest request{"com.k.a", server_.url("/p.zxp"), std::nullopt, InstallScope::kSystem};
  auto refused = install_plugin(request, state_, events_);
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(
      refused.error().text().starts_with("installing for all users needs administrator rights: "))
      << refused.error().text();
  EXPECT_TRUE(events_.payloads().empty());
  // The refusal must come before the download, so no package file may exist, just as no event was
  // sent.
  EXPECT_FALSE(fs::exists(package_file("com.k.a")));
  // The folder must be writable again before it is removed. The check between the two shows that
  // the refused install left nothing in it, not even a trial file.
  locked.release();
  EXPECT_TRUE(fs::is_empty(common));
  fs::remove_all(common);
}

}  // namespace
}  // namespace korvale
