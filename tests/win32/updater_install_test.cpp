/*
 * Checks the update's install step, from naming the staged file to refusing a file of the wrong
 * kind and starting the installer. The last test needs separate programs, since a restart ends the
 * process that asks for it: a copy of the reporting child plays the installer, and
 * update_install_child.exe plays the launcher. What they did is read from the exit status and from
 * the files they leave in the report folder.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <variant>

#include "platform/win32/win32_process.h"
#include "platform/win32/win32_text.h"
#include "support/temp_dir.h"
#include "updater/install.h"
#include "win32/child_watch.h"

namespace korvale::updater {
namespace {

namespace fs = std::filesystem;

TEST(UpdaterInstall, FindsTheRunningProgram) {
  const auto executable = current_executable();
  ASSERT_TRUE(executable) << executable.error().text();
  EXPECT_EQ(executable->filename(), "win32_updater_test.exe");
  EXPECT_TRUE(fs::is_regular_file(*executable));
}

TEST(UpdaterInstall, StagesTheInstallerInTheTemporaryFolderUnderItsOwnName) {
  const struct {
    const char* artifact;
    const char* file_name;
  } cases[] = {
      {"Korvale for Editor_0.4.0_x64-setup.exe", "Korvale for Editor_0.4.0_x64-setup.exe"},
      {"korvale_0.4.0_x64_en-US.msi", "korvale_0.4.0_x64_en-US.msi"},
      {"../../escape.exe", "escape.exe"},
      {"", "korvale-update-setup.exe"},
  };
  for (const auto& c : cases) {
    // The result must not depend on the installed program's folder, and of the artifact only the
    // last path component may survive.
    const auto staged = create_staging_file("C:\\unused\\korvale.exe", c.artifact);
    ASSERT_TRUE(staged) << c.artifact << ": " << staged.error().text();
    EXPECT_EQ(staged->filename(), c.file_name);
    EXPECT_EQ(staged->parent_path(), fs::temp_directory_path() / "korvale-launcher-update");
    EXPECT_TRUE(fs::is_regular_file(*staged));
    EXPECT_EQ(fs::file_size(*staged), 0u);
    fs::remove(*staged);
  }
}

TEST(UpdaterInstall, TakesOnlyAWindowsProgramAsTheUpdate) {
  const auto executable = current_executable();
  ASSERT_TRUE(executable);
  EXPECT_TRUE(check_program_kind(*executable).ok()) << "this test program is a Windows program";
  test::TempDir dir;
  // "MZ" begins as a Windows program does but ends there, so looking at two bytes is not enough.
  // The ELF literal is split because "\x7fE" would read the E as a hex digit.
  for (const char* content : {"#!/bin/sh\necho new launcher\n",
                              "\x7f"
                              "ELF\x02\x01",
                              "MZ"}) {
    test::write_file(dir / "setup.exe", content);
    const auto checked = check_program_kind(dir / "setup.exe");
    ASSERT_FALSE(checked.ok()) << content;
    EXPECT_EQ(checked.error().text(),
              "the update is not a program for this computer: a Windows program (PE setup) was "
              "expected; the installed program is unchanged");
  }
}

// Runs `program` with `argument` and returns its exit status once it ends (or 259 after 30 s).
DWORD run_and_wait(const fs::path& program, const fs::path& argument) {
  auto started = platform::win32::start_program(
      program, platform::win32::command_line({program.wstring(), argument.wstring()}));
  const auto* process = std::get_if<platform::win32::StartedProcess>(&started);
  if (process == nullptr)
    return static_cast<DWORD>(-1);
  // The child waits up to 3000 x 20 ms = 60 s for its release, so a launcher that waited for the
  // installer would outlast these 30 s and give 259.
  WaitForSingleObject(process->process.get(), 30000);
  DWORD status = 0;
  GetExitCodeProcess(process->process.get(), &status);
  return status;
}

TEST(UpdaterInstall, StartsTheInstallerInPassiveModeAnswersAndEndsOnRestart) {
  test::TempDir temp;
  // The spaces matter: unquoted, this name would split into three arguments and raise the reported
  // count above 2.
  const fs::path installer = temp / "Korvale Setup 0.4.0.exe";
  fs::copy_file(test::ChildWatch::program(), installer);
  const fs::path launcher = test::ChildWatch::program().parent_path() / "update_install_child.exe";

  test::ChildWatch child(temp / "report");
  // The launcher's own code returns only 2 to 6, so 0 means that the restart ended it.
  EXPECT_EQ(run_and_wait(launcher, installer), 0u);
  ASSERT_TRUE(child.wait_started()) << child.diagnosis();
  // The installer's own name and its one switch, the passive mode.
  EXPECT_EQ(child.report().argc, 2);
  // The program could answer the page before it ended.
  EXPECT_TRUE(fs::exists(temp / "report" / "answered"));
  EXPECT_TRUE(child.release());
}

}  // namespace
}  // namespace korvale::updater
