/*
 * Tests how a file is recognised as a program from its header, for ELF and for PE. The ELF cases
 * start from a real executable of this computer and change one header field at a time, while the
 * PE cases build a minimal header from nothing. Each case is written to disk and read back by the
 * check, which answers yes or no, or gives an error when the file cannot be read.
 */
#include "updater/program_kind.h"

#include <gtest/gtest.h>

#include <functional>

#include "support/temp_dir.h"

namespace korvale::updater {
namespace {

// The ELF header values the cases set (numbers of the ELF format; <elf.h> is not on every system
// that runs this suite).
constexpr std::uint16_t kElfRelocatable = 1;  // ET_REL
constexpr std::uint16_t kElfExecutable = 2;   // ET_EXEC
constexpr char kElfClass32 = 1;               // ELFCLASS32

namespace fs = std::filesystem;

// Low byte first, as both formats store it here: 0x8664 is written as 64 86. The string must
// already reach past the place written.
void put16(std::string& bytes, size_t at, std::uint16_t value) {
  bytes[at] = static_cast<char>(value & 0xFF);
  bytes[at + 1] = static_cast<char>(value >> 8);
}

void put32(std::string& bytes, size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i)
    bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// A PE header: "MZ", e_lfanew 0x80, "PE\0\0", the machine and the characteristics.
std::string pe_image(std::uint16_t machine, std::uint16_t characteristics) {
  std::string bytes(0x200, '\0');
  bytes[0] = 'M';
  bytes[1] = 'Z';
  put32(bytes, 0x3C, 0x80);
  // The length is given because a plain C string would end at the first NUL, leaving just "PE".
  bytes.replace(0x80, 4, std::string("PE\0\0", 4));
  // The machine field follows the 4-byte signature, so it sits at 0x80 + 4.
  put16(bytes, 0x84, machine);
  // The characteristics are the last field of the 20-byte file header: 4 bytes of signature and 18
  // of earlier fields give 22.
  put16(bytes, 0x80 + 22, characteristics);
  return bytes;
}

TEST(ProgramKind, KnowsALinuxExecutableForThisProcessor) {
  const std::string real = test::read_file("/bin/true");
  ASSERT_FALSE(real.empty());
  // Bytes 18 and 19 of an ELF header name the processor. Taking them from the real file lets the
  // case pass on whichever processor runs the test.
  const std::uint16_t machine = static_cast<std::uint16_t>(real[18] | (real[19] << 8));
  struct Case {
    const char* what;
    std::function<std::string()> bytes;
    bool executable;
  };
  // A shared library has the same ELF type as a position-independent executable, so the type alone
  // cannot part the first case from the library; the interpreter does.
  const Case cases[] = {
      {"a position-independent executable", [&] { return real; }, true},
      {"with data appended", [&] { return real + "tag"; }, true},
      {"the same file as a fixed-address executable",
       [&] {
         std::string bytes = real;
         // Bytes 16 and 17 hold the file's type.
         put16(bytes, 16, kElfExecutable);
         return bytes;
       },
       true},
      {"a shared library (no interpreter)",
       [&] { return test::read_file("/usr/lib/x86_64-linux-gnu/libz.so.1"); }, false},
      {"for another processor",
       [&] {
         std::string bytes = real;
         // One more than this processor's number is enough to be a different one.
         put16(bytes, 18, static_cast<std::uint16_t>(machine + 1));
         return bytes;
       },
       false},
      {"32-bit",
       [&] {
         std::string bytes = real;
         // Byte 4 of the identification is the class, 32-bit or 64-bit.
         bytes[4] = kElfClass32;
         return bytes;
       },
       false},
      {"a relocatable object",
       [&] {
         std::string bytes = real;
         put16(bytes, 16, kElfRelocatable);
         return bytes;
       },
       false},
      {"a script", [] { return std::string("#!/bin/sh\necho new launcher\n"); }, false},
      {"a Windows program", [] { return pe_image(0x8664, 0x0022); }, false},
      {"cut after its magic", [&] { return real.substr(0, 20); }, false},
      {"empty", [] { return std::string(); }, false},
  };
  test::TempDir dir;
  for (const Case& c : cases) {
    test::write_file(dir / "program", c.bytes());
    const auto executable = is_elf_executable(dir / "program", machine);
    // ok() says the file could be read; the value below says whether it is a program. A script or
    // an empty file is a plain no, not an error.
    ASSERT_TRUE(executable.ok()) << c.what;
    EXPECT_EQ(*executable, c.executable) << c.what;
  }
  // A file that cannot be opened is an error, so a caller can tell it from a file of the wrong
  // kind.
  const auto missing = is_elf_executable(dir / "missing", machine);
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(missing.error().text().starts_with("io: "));
}

TEST(ProgramKind, KnowsAWindowsProgramForTheGivenMachines) {
  struct Case {
    const char* what;
    std::string bytes;
    bool executable;
  };
  // In the characteristics 0x0002 marks an executable image and 0x2000 a DLL. So 0x0022 passes,
  // 0x2022 fails for the DLL bit, and 0x0020 fails because 0x0002 is not set.
  const Case cases[] = {
      {"an x64 program", pe_image(0x8664, 0x0022), true},
      {"an x86 program", pe_image(0x014C, 0x0102), true},
      {"an ARM64 program", pe_image(0xAA64, 0x0022), false},
      {"a DLL", pe_image(0x8664, 0x2022), false},
      {"not marked executable", pe_image(0x8664, 0x0020), false},
      {"header beyond the end",
       [] {
         std::string bytes = pe_image(0x8664, 0x0022);
         // Far beyond the 0x200 bytes of the file, and so near the top of a signed 32-bit number
         // that adding the 24 header bytes would pass it.
         put32(bytes, 0x3C, 0x7FFFFFF0);
         return bytes;
       }(),
       false},
      {"an MS-DOS program", std::string("MZ") + std::string(100, '\0'), false},
      {"a Linux program", test::read_file("/bin/true"), false},
  };
  test::TempDir dir;
  for (const Case& c : cases) {
    test::write_file(dir / "setup.exe", c.bytes);
    // The caller lists the machines it accepts, here x64 and x86; that is why the well-formed
    // ARM64 header is refused.
    const auto executable = is_pe_executable(dir / "setup.exe", {0x8664, 0x014C});
    ASSERT_TRUE(executable.ok()) << c.what;
    EXPECT_EQ(*executable, c.executable) << c.what;
  }
}

}  // namespace
}  // namespace korvale::updater
