// A package fetched from an address into the launcher's downloads folder under a name of its own,
// for a command that then reads it as a package file; removed when the value goes away.
// Thread-safety: used by one thread.
#pragma once

#include <filesystem>
#include <string>

#include "cli/session.h"
#include "common/result.h"

namespace korvale::cli {

class FetchedPackage {
 public:
  FetchedPackage() = default;
  ~FetchedPackage();
  FetchedPackage(const FetchedPackage&) = delete;
  FetchedPackage& operator=(const FetchedPackage&) = delete;

  // Downloads `address`, showing its progress; Ctrl-C stops it.
  Result<void> fetch(const Session& session, const std::string& address);

  const std::filesystem::path& file() const { return file_; }

 private:
  std::filesystem::path file_;
};

}  // namespace korvale::cli
