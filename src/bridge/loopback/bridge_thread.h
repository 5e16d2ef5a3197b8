// BridgeThread: the loopback bridge served on a thread of its own while a front end's main thread
// runs its window. Stopping gives the calls still being answered a bounded time, since one may
// wait for the user (a dialog); after that the thread is left behind and the process ends
// without it.
// Thread-safety: one thread owns the value.
#pragma once

#include <future>
#include <memory>
#include <thread>

#include "bridge/loopback/loopback_server.h"

namespace korvale::bridge {

class BridgeThread {
 public:
  // Starts serving `server`, which must be bound and must outlive the thread: a thread left
  // behind still uses it, so the program ends without taking the server apart.
  explicit BridgeThread(LoopbackServer& server);
  ~BridgeThread() { stop(); }
  BridgeThread(const BridgeThread&) = delete;
  BridgeThread& operator=(const BridgeThread&) = delete;

  // Stops the bridge and waits (a bounded time) for its thread. Idempotent.
  void stop();

 private:
  LoopbackServer& server_;
  // Shared with the thread, which may outlive the value.
  std::shared_ptr<std::promise<void>> ended_ = std::make_shared<std::promise<void>>();
  std::future<void> done_;
  std::thread thread_;
};

}  // namespace korvale::bridge
