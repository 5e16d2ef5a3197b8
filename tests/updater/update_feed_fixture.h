// UpdaterTest: a real HTTPS download server that serves an update feed and releases signed by the
// real minisign program, and the file an update replaces, in a folder of its own.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/download_server.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "updater/minisign_tool.h"
#include "updater/programs.h"
#include "updater/updater.h"

namespace korvale::updater {

namespace fs = std::filesystem;
using test::DownloadServer;
using test::MinisignKeys;

constexpr const char* kFeedPath = "/updater/launcher/latest.json";
constexpr const char* kOldProgram = "#!/bin/sh\necho old launcher\n";

// Stops a case at the point where it installs: on Windows the install step starts the downloaded
// setup program and ends this process, so it runs there in a child (tests/win32).
#ifdef _WIN32
#define SKIP_INSTALLING_ON_WINDOWS() \
  GTEST_SKIP() << "the Windows install step ends the process; tests/win32 runs it in a child"
#else
#define SKIP_INSTALLING_ON_WINDOWS() static_cast<void>(0)
#endif

class UpdaterTest : public ::testing::Test {
 protected:
  UpdaterTest() {
    env_.set("SSL_CERT_FILE", server_.certificate().string());
    test::write_file(target_, kOldProgram);
    fs::permissions(target_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
  }

  UpdaterSettings settings() const {
    UpdaterSettings settings;
    settings.endpoint = server_.url(kFeedPath);
    settings.public_key = keys_.public_key_setting();
    settings.current_version = "0.3.13";
    settings.target = "linux-x86_64";
    settings.install_target = target_;
    settings.http.user_agent = "KorvaleLauncher/0.3.13";
    return settings;
  }

  // Publishes `content` as the download of `version`, signed by `signer`, and the feed that
  // offers it. `signed_content` is what the signature covers (the content itself by default).
  void publish(const std::string& version, const std::string& content, const MinisignKeys& signer,
               bool legacy = false, std::optional<std::string> signed_content = std::nullopt) {
    const std::string path = "/downloads/korvale-launcher-" + version;
    server_.put_file(path, signed_content.value_or(content));
    const std::string signature =
        signer.sign_release(server_.root() / path.substr(1), version, legacy);
    server_.put_file(path, content);
    const Json feed = {
        {"version", version},
        {"notes", "What is new in " + version},
        {"pub_date", "2026-12-01T10:00:00Z"},
        {"platforms",
         {{"windows-x86_64", {{"url", server_.url("/nothing.msi")}, {"signature", "x"}}},
          {"linux-x86_64", {{"url", server_.url(path)}, {"signature", test::base64(signature)}}}}}};
    server_.put_file(kFeedPath, feed.dump());
  }

  // The files beside the program: only the program itself, whatever happened.
  std::vector<std::string> install_folder() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(install_dir_.path()))
      names.push_back(entry.path().filename().string());
    return names;
  }

  DownloadServer server_{{.https = true, .root = {}}};
  test::ScopedEnv env_;
  MinisignKeys keys_;
  test::TempDir install_dir_;
  const fs::path target_ = install_dir_ / "korvale-launcher";
};

}  // namespace korvale::updater
