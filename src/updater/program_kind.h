// What kind of program a downloaded update is, read from its headers, so that a correctly signed
// file of the wrong kind (a script, a library, a program for another system) never replaces the
// launcher.
// Thread-safety: stateless.
#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>

#include "common/result.h"

namespace korvale::updater {

// Returns true iff `file` is a 64-bit little-endian ELF executable for `machine` (an EM_* number):
// of type ET_EXEC, or ET_DYN with a PT_INTERP program header (a position-independent executable;
// a shared library has none). Fails with an io error when the file cannot be read.
Result<bool> is_elf_executable(const std::filesystem::path& file, std::uint16_t machine);

// Returns true iff `file` is a PE image ("MZ" header, "PE\0\0" signature) for one of `machines`
// (IMAGE_FILE_MACHINE_* numbers) that is marked executable and is no DLL. Fails with an io error
// when the file cannot be read.
Result<bool> is_pe_executable(const std::filesystem::path& file,
                              std::initializer_list<std::uint16_t> machines);

}  // namespace korvale::updater
