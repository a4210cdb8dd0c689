// Errors as values: every failure in quarvel travels as an Error inside a
// Result<T>, never as an exception that escapes a handler.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <variant>

#include <fmt/format.h>

namespace quarvel {

// What went wrong, for callers that must tell failures apart without reading
// the message, and for the exit status of the process.
enum class ErrorKind {
  Failed,        // any failure without a more precise kind
  NotFound,      // a file or setting that does not exist
  InvalidInput,  // a value, option or file content that is not acceptable
  Refused,       // environment governance, a bound context or a policy said no
  WriteFailed,   // an opened file did not take its bytes (full disk, I/O error)
  Cancelled,     // a stop signal or a deadline ended the work
  EndOfInput,    // the input ended where an answer was expected
  Undetermined,  // the question of the command could not be answered (exit 2)
  Negative,      // not a failure: the command's answer is "no" (exit 1, silent)
};

// The exit status a run ends with when its command failed with `kind`.
int ExitCodeOf(ErrorKind kind);

// An error message plus, when it wraps another error, that cause.
// what() is the full text ("failed to load config: open x: no such file");
// cause() reaches the wrapped error, as the "%w" of a message keeps it.
// The kind and the line travel with the outermost error: wrapping keeps them.
class Error {
 public:
  Error() = default;
  explicit Error(std::string message, ErrorKind kind = ErrorKind::Failed)
      : message_(std::move(message)), kind_(kind) {}

  // Builds an error from a fmt format string.
  template <typename... Args>
  static Error Format(fmt::format_string<Args...> format, Args&&... args) {
    return Error(fmt::format(format, std::forward<Args>(args)...));
  }

  // An answer, not a failure: nothing is printed and the process ends with
  // status 1 (diff's "differences found", status's "not ready").
  static Error Negative() { return Error("", ErrorKind::Negative); }

  // This error as another kind, with its text and cause.
  Error withKind(ErrorKind kind) const {
    Error e = *this;
    e.kind_ = kind;
    return e;
  }

  // This error about line `line` (1-based) of the input it was read from:
  // a load failure carries its line, so that a report can point at the
  // place without reading the message.
  Error atLine(int line) const {
    Error e = *this;
    e.line_ = line;
    return e;
  }

  // Returns "<context>: <this error>" with this error kept as the cause.
  Error wrap(std::string_view context) const {
    Error outer(fmt::format("{}: {}", context, message_));
    outer.cause_ = std::make_shared<Error>(*this);
    outer.kind_ = kind_;
    outer.line_ = line_;
    return outer;
  }

  // Like wrap, for messages where the cause is not at the end: the format
  // string takes the cause's text as its last argument ("error calling {}: {}").
  template <typename... Args>
  Error wrapf(fmt::format_string<Args..., const std::string&> format, Args&&... args) const {
    Error outer(fmt::format(format, std::forward<Args>(args)..., message_));
    outer.cause_ = std::make_shared<Error>(*this);
    outer.kind_ = kind_;
    outer.line_ = line_;
    return outer;
  }

  const std::string& what() const { return message_; }
  const Error* cause() const { return cause_.get(); }
  ErrorKind kind() const { return kind_; }
  // The input line the error is about; 0 when it is about none.
  int line() const { return line_; }
  int exitCode() const { return ExitCodeOf(kind_); }
  // An answer that the process gives by its exit status alone.
  bool quiet() const { return kind_ == ErrorKind::Negative; }

  // Walks the chain of causes down to the innermost error.
  const Error& root() const { return cause_ ? cause_->root() : *this; }

 private:
  std::string message_;
  std::shared_ptr<const Error> cause_;
  ErrorKind kind_ = ErrorKind::Failed;
  int line_ = 0;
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
// Its kind is NotFound for a missing file, Failed otherwise, unless given.
Error SystemError(std::string_view op, std::string_view path, int errnum);
Error SystemError(std::string_view op, std::string_view path, int errnum, ErrorKind kind);

// Success value for Status-returning functions: `return Ok();`
inline Status Ok() { return Status(); }

}  // namespace quarvel
