#pragma once
// A value that a test sets while a simulator's server thread reads it: every access
// takes the lock, so a test double stays free of data races.

#include <mutex>
#include <utility>

namespace testing_support {

template <typename T>
class Guarded {
 public:
  Guarded() = default;
  Guarded(T value) : value_(std::move(value)) {}  // NOLINT: set like the value itself
  Guarded& operator=(T value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
    return *this;
  }
  T Get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
  // Runs fn on the value under the lock and returns what it returns.
  template <typename Fn>
  auto With(Fn&& fn) {
    std::lock_guard lock(mutex_);
    return fn(value_);
  }

 private:
  mutable std::mutex mutex_;
  T value_ {};
};

}  // namespace testing_support
