// TaskRunner: runs background commands, each on a thread of its own, so that stalled downloads
// never starve other commands. Blocking file work runs inside the task's own thread.
// Thread-safety: spawn() may be called from any thread. The destructor waits for every task.
#pragma once

#include <functional>
#include <list>
#include <mutex>
#include <thread>

namespace korvale {

class TaskRunner {
 public:
  TaskRunner() = default;
  TaskRunner(const TaskRunner&) = delete;
  TaskRunner& operator=(const TaskRunner&) = delete;
  ~TaskRunner();

  // Starts `task` on a new thread and returns at once.
  void spawn(std::function<void()> task);

  // Number of tasks still running.
  size_t running() const;

 private:
  void reap_finished_locked();

  struct Task {
    std::thread thread;
    bool finished = false;
  };

  mutable std::mutex mutex_;
  std::list<Task> tasks_;
};

}  // namespace korvale
