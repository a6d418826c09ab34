#pragma once
// A value or a failure text. Failures cross module boundaries as values, never as exceptions.

#include <optional>
#include <string>
#include <utility>

#ifndef NDEBUG
#include <cstdio>
#include <cstdlib>
#if defined(__SANITIZE_ADDRESS__) && __has_include(<sanitizer/common_interface_defs.h>)
#include <sanitizer/common_interface_defs.h>
#endif
#endif

namespace tw {

namespace detail {
// Debug builds (the sanitizer run among them) stop at a value read from a failure, which would
// otherwise read an empty optional; release builds compile the check away. The failure's text
// is not printed: it may hold what the user typed.
inline void check_has_value([[maybe_unused]] bool ok) {
#ifndef NDEBUG
  if (!ok) {
    std::fputs("a value was read from a failed Result\n", stderr);
#if defined(__SANITIZE_ADDRESS__) && __has_include(<sanitizer/common_interface_defs.h>)
    __sanitizer_print_stack_trace();  // where it was read, since the abort alone does not say
#endif
    std::abort();
  }
#endif
}
}  // namespace detail

struct Error {
  std::string text;
};

inline Error fail(std::string text) { return Error{std::move(text)}; }

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}  // NOLINT: implicit by design
  Result(Error error) : error_(std::move(error.text)) {}  // NOLINT

  bool ok() const { return value_.has_value(); }
  explicit operator bool() const { return ok(); }

  T& value() & { return checked(); }
  const T& value() const& { return checked(); }
  T&& value() && { return std::move(checked()); }
  T* operator->() { return &checked(); }
  const T* operator->() const { return &checked(); }
  T& operator*() & { return checked(); }
  const T& operator*() const& { return checked(); }

  // The failure text; empty on success.
  const std::string& error() const { return error_; }

  T value_or(T fallback) const& { return ok() ? *value_ : std::move(fallback); }

 private:
  T& checked() {
    detail::check_has_value(ok());
    return *value_;
  }
  const T& checked() const {
    detail::check_has_value(ok());
    return *value_;
  }

  std::optional<T> value_;
  std::string error_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : failed_(true), error_(std::move(error.text)) {}  // NOLINT

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const std::string& error() const { return error_; }

 private:
  bool failed_ = false;
  std::string error_;
};

using Status = Result<void>;

}  // namespace tw
