/*
 * Gives each task its own thread and a list entry that the thread marks finished under the mutex;
 * finished threads are joined at the next spawn or in the destructor.
 */
#include "runtime/task_runner.h"

#include <algorithm>

namespace korvale {

TaskRunner::~TaskRunner() {
  // Joined outside the lock, because each ending task needs the mutex to mark itself finished.
  std::list<Task> remaining;
  {
    std::lock_guard lock(mutex_);
    remaining.swap(tasks_);
  }
  for (Task& task : remaining) {
    if (task.thread.joinable())
      task.thread.join();
  }
}

void TaskRunner::spawn(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  reap_finished_locked();
  // List nodes keep their address through insertions, erasures of others and swap, so the thread
  // may hold a reference to its slot.
  Task& slot = tasks_.emplace_back();
  slot.thread = std::thread([this, &slot, task = std::move(task)] {
    task();
    std::lock_guard done_lock(mutex_);
    slot.finished = true;
  });
}

size_t TaskRunner::running() const {
  std::lock_guard lock(mutex_);
  return static_cast<size_t>(
      std::count_if(tasks_.begin(), tasks_.end(), [](const Task& t) { return !t.finished; }));
}

void TaskRunner::reap_finished_locked() {
  for (auto it = tasks_.begin(); it != tasks_.end();) {
    if (it->finished) {
      it->thread.join();
      it = tasks_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace korvale
