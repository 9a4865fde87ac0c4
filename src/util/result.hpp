/*
 * Carries a failure back as a return value. A function returns either its value or Unexpected
 * around an error, and both convert implicitly to the Result or Status it declares. Callers test
 * the object before reading the value or the error, and nodiscard lets the compiler warn when a
 * return is ignored.
 */
#pragma once
// A value or an error, for calls that fail without throwing.

#include <utility>
#include <variant>

namespace vellumor {

template <class E>
struct Unexpected {
  E error;
};
// Lets Unexpected{done.error()} deduce E as a plain type, so the error is held by value.
template <class E>
Unexpected(E) -> Unexpected<E>;

template <class T, class E>
class [[nodiscard]] Result {
 public:
  // The state is chosen by index, not by type, so T and E may be the same type.
  Result(T value)
      : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT(google-explicit-constructor)
  Result(Unexpected<E> failure)                              // NOLINT(google-explicit-constructor)
      : state_(std::in_place_index<1>, std::move(failure.error)) {}

  [[nodiscard]] bool has_value() const { return state_.index() == 0; }
  explicit operator bool() const { return has_value(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  // Call only after a failed test: std::get throws std::bad_variant_access when a value is held.
  [[nodiscard]] const E& error() const { return std::get<1>(state_); }

 private:
  std::variant<T, E> state_;
};

// Result<void, E>: success carries nothing.
template <class E>
class [[nodiscard]] Status {
 public:
  Status() = default;
  Status(Unexpected<E> failure)
      : failed_(true), error_(std::move(failure.error)) {}  // NOLINT(google-explicit-constructor)

  [[nodiscard]] bool has_value() const { return !failed_; }
  explicit operator bool() const { return !failed_; }
  [[nodiscard]] const E& error() const { return error_; }

 private:
  bool failed_ = false;
  // E must be default-constructible, and a success still holds one: for RclError that is code 1,
  // so test the status before reading error().
  E error_{};
};

}  // namespace vellumor
