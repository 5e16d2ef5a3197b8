// Result<T>: a value or a CommandError, the return type of every fallible operation of the core.
// Errors are values: nothing in the core throws across a module border.
#pragma once

#include <cassert>
#include <optional>
#include <utility>
#include <variant>

#include "common/command_error.h"

namespace korvale {

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(CommandError error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // REQUIRES: ok().
  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  // REQUIRES: !ok().
  const CommandError& error() const& { return std::get<1>(state_); }
  CommandError&& error() && { return std::get<1>(std::move(state_)); }

 private:
  std::variant<T, CommandError> state_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(CommandError error) : error_(std::move(error)) {}

  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }

  // REQUIRES: !ok().
  const CommandError& error() const& { return *error_; }
  CommandError&& error() && { return std::move(*error_); }

 private:
  std::optional<CommandError> error_;
};

}  // namespace korvale
