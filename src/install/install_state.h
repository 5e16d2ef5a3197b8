// InstallState: the registry of running installs and their cancel flags, shared by every
// install_plugin and cancel_install call. Bundle ids are told apart as the file system tells
// folder names apart (on Windows without regard to case: "A" and "a" are one install there).
// Thread-safety: every member may be called from any thread. One mutex guards the map and is
// held for a single insert, lookup or removal, never across a wait.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace korvale {

class InstallState {
 public:
  using CancelFlag = std::shared_ptr<std::atomic<bool>>;

  InstallState() = default;
  InstallState(const InstallState&) = delete;
  InstallState& operator=(const InstallState&) = delete;

  // Registers an install of `bundle_id` with a fresh cancel flag (false) and returns the flag;
  // returns nullptr when an install of that id is already registered.
  CancelFlag register_install(const std::string& bundle_id);

  // Removes the entry of `bundle_id`, if any.
  void unregister(const std::string& bundle_id);

  // Sets the cancel flag of `bundle_id`. Returns true iff an install of it is registered.
  bool cancel(const std::string& bundle_id);

 private:
  struct FolderNameLess {
    bool operator()(const std::string& a, const std::string& b) const;
  };

  std::mutex mutex_;
  std::map<std::string, CancelFlag, FolderNameLess> installs_;
};

}  // namespace korvale
