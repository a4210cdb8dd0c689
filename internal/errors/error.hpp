// Errors as values: every failure in quarvel travels as an Error inside a
// Result<T>, never as an exception that escapes a handler.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <variant>

#include <fmt/format.h>

namespace quarvel {

// An error message plus, when it wraps another error, that cause.
// what() is the full text ("failed to load config: open x: no such file");
// cause() reaches the wrapped error, as the "%w" of a message keeps it.
class Error {
 public:
  Error() = default;
  explicit Error(std::string message) : message_(std::move(message)) {}

  // Builds an error from a fmt format string.
  template <typename... Args>
  static Error Format(fmt::format_string<Args...> format, Args&&... args) {
    return Error(fmt::format(format, std::forward<Args>(args)...));
  }

  // An error that is an answer, not a failure: the process ends with
  // `exit_code` and nothing is printed (diff's 1 for "differences found").
  static Error Quiet(int exit_code) {
    Error e;
    e.exit_code_ = exit_code;
    e.quiet_ = true;
    return e;
  }

  // This error with the exit status the process is to end with (1 unless set).
  Error withExitCode(int exit_code) const {
    Error e = *this;
    e.exit_code_ = exit_code;
    return e;
  }

  // Returns "<context>: <this error>" with this error kept as the cause.
  Error wrap(std::string_view context) const {
    Error outer(fmt::format("{}: {}", context, message_));
    outer.cause_ = std::make_shared<Error>(*this);
    outer.exit_code_ = exit_code_;
    return outer;
  }

  // Like wrap, for messages where the cause is not at the end: the format
  // string takes the cause's text as its last argument ("error calling {}: {}").
  template <typename... Args>
  Error wrapf(fmt::format_string<Args..., const std::string&> format, Args&&... args) const {
    Error outer(fmt::format(format, std::forward<Args>(args)..., message_));
    outer.cause_ = std::make_shared<Error>(*this);
    outer.exit_code_ = exit_code_;
    return outer;
  }

  const std::string& what() const { return message_; }
  const Error* cause() const { return cause_.get(); }
  int exitCode() const { return exit_code_; }
  bool quiet() const { return quiet_; }

  // Walks the chain of causes down to the innermost error.
  const Error& root() const { return cause_ ? cause_->root() : *this; }

 private:
  std::string message_;
  std::shared_ptr<const Error> cause_;
  int exit_code_ = 1;
  bool quiet_ = false;
};

// Tag type to build a failed Result from an Error: `return Unexpected(err);`
struct Unexpected {
  Error error;
  explicit Unexpected(Error e) : error(std::move(e)) {}
};

// Holds a value or an Error. Member names follow std::expected so the type
// can be swapped for the standard one once the toolchain offers it.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}         // NOLINT
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}     // NOLINT
  Result(Unexpected u) : state_(std::in_place_index<1>, std::move(u.error)) {}  // NOLINT

  bool has_value() const { return state_.index() == 0; }
  explicit operator bool() const { return has_value(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const Error& error() const { return std::get<1>(state_); }

 private:
  std::variant<T, Error> state_;
};

// The result of an operation that yields nothing but may fail.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)), failed_(true) {}     // NOLINT
  Result(Unexpected u) : error_(std::move(u.error)), failed_(true) {}  // NOLINT

  bool has_value() const { return !failed_; }
  explicit operator bool() const { return !failed_; }
  const Error& error() const { return error_; }

 private:
  Error error_;
  bool failed_ = false;
};

using Status = Result<void>;

// "<op> <path>: <reason>" for a failed system call, with the C library's
// reason in lower case: "open project-ci.yaml: no such file or directory".
Error SystemError(std::string_view op, std::string_view path, int errnum);

// Success value for Status-returning functions: `return Ok();`
inline Status Ok() { return Status(); }

}  // namespace quarvel
