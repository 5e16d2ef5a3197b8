// HeadWatch: the connections of the loopback transport that are waiting for, or still reading, a
// request head, or the body of a call that passed the gate. Each holds a worker of the server
// meanwhile, so a client that sends its head a byte at a time could hold them all and leave the
// page's calls waiting. Their number is capped, per client address and in all; a connection that
// goes over a cap cuts the one (of that client, or of all) that has waited longest, so that a new
// request always gets its turn, and the page, whose heads arrive whole, keeps being answered.
// Thread-safety: every member may be called from any thread.
#pragma once

#include <cstddef>
#include <list>
#include <mutex>
#include <string>

namespace korvale::bridge {

// How many connections may wait for a head at once.
struct HeadLimits {
  size_t per_client = 16;
  size_t total = 32;
};

class HeadWatch {
 public:
  // What a watched connection is told when it is cut.
  class Cuttable {
   public:
    // Makes the connection end at its next read or wait; called with the watch's lock held.
    virtual void cut() = 0;

   protected:
    ~Cuttable() = default;
  };

  explicit HeadWatch(HeadLimits limits = {}) : limits_(limits) {}

  // Watches `connection` of `client` (its address) until leave(); cuts the longest waiting
  // connections when this one goes over a cap. Watching twice is watching once.
  void enter(Cuttable& connection, const std::string& client);
  // Stops watching `connection`; nothing when it is not watched.
  void leave(Cuttable& connection);

  size_t watched() const;

 private:
  struct Entry {
    Cuttable* connection;
    std::string client;
  };

  const HeadLimits limits_;
  mutable std::mutex mutex_;
  std::list<Entry> entries_;  // oldest first
};

}  // namespace korvale::bridge
