// The signature suites' fixtures (made at build time by make_signing_fixtures.py): certificates
// and signed package folders, and the ways a signed package is tampered with.
#pragma once

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace korvale::test {

// The fixtures' folder (KORVALE_SIGNING_FIXTURES).
std::filesystem::path signing_fixtures();

// Copies the fixture package `name` ("signed", "chain", "unsigned", …) to `folder`.
void copy_fixture_package(std::string_view name, const std::filesystem::path& folder);

// One way to tamper with the signed package unpacked in a folder, and the problem the check names.
struct TamperCase {
  std::string name;
  std::string package;  // the fixture package it starts from
  std::function<void(const std::filesystem::path& folder)> apply;
  std::string problem;  // the refusal's text
};

// Names the case in test output.
inline void PrintTo(const TamperCase& tamper, std::ostream* out) {
  *out << tamper.name;
}

// One byte changed, a file added, a file removed, signatures.xml edited, the certificate swapped,
// a reference to a file that is not there, a signature that is no XML.
std::vector<TamperCase> tamper_cases();

}  // namespace korvale::test
