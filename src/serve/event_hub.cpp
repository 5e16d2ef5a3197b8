/*
 * Formats each event once as a Server-Sent Events message and copies it into the queue of every
 * open subscription, where next() picks it up on the listener's own thread. The hub's mutex is
 * taken before a subscription's; subscription methods take only their own, so the two cannot
 * deadlock.
 */
#include "serve/event_hub.h"

namespace korvale::serve {

void EventHub::emit(std::string_view event, const Json& payload) {
  std::string message = "event: ";
  message.append(event);
  message += "\ndata: ";
  message += payload.dump();
  message += "\n\n";
  std::lock_guard lock(mutex_);
  // Unsubscribing only marks the subscription closed; its entry leaves the set here, at the next
  // event.
  std::erase_if(listeners_, [](const auto& listener) { return listener->closed(); });
  for (const auto& listener : listeners_)
    listener->push(message);
}

std::shared_ptr<EventHub::Subscription> EventHub::subscribe() {
  auto subscription = std::make_shared<Subscription>();
  std::lock_guard lock(mutex_);
  // A subscription made after close() starts out closed, so its first next() returns nothing
  // instead of waiting.
  if (closed_) {
    subscription->close();
  } else {
    listeners_.insert(subscription);
  }
  return subscription;
}

void EventHub::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  for (const auto& listener : listeners_)
    listener->close();
  listeners_.clear();
}

std::optional<std::string> EventHub::Subscription::next(std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  ready_.wait_for(lock, wait, [this] { return closed_ || !queue_.empty(); });
  // Closing wins over queued messages: whatever is still in the queue is dropped.
  if (closed_)
    return std::nullopt;
  // The wait timed out. A line starting with a colon is a comment that listeners ignore.
  if (queue_.empty())
    return std::string(": keep-alive\n\n");
  std::string message = std::move(queue_.front());
  queue_.pop_front();
  return message;
}

void EventHub::Subscription::unsubscribe() {
  close();
}

bool EventHub::Subscription::closed() {
  std::lock_guard lock(mutex_);
  return closed_;
}

void EventHub::Subscription::push(std::string message) {
  std::lock_guard lock(mutex_);
  if (closed_)
    return;
  queue_.push_back(std::move(message));
  ready_.notify_one();
}

void EventHub::Subscription::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  ready_.notify_all();
}

}  // namespace korvale::serve
