#pragma once
// The outcome of an operation that can fail. A failure carries a message a
// user can act on: which file, what happened. The type is [[nodiscard]] so the
// compiler holds every caller to looking at it; nothing infers success from
// the absence of a message.

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

class [[nodiscard]] Result {
 public:
  enum class Kind {
    kOk,
    kFailed,    // something could not be done; the message says what
    kDeclined,  // the user answered No or cancelled; nothing was changed
  };

  Result() = default;
  static Result Ok() { return Result(); }
  static Result Failed(std::wstring message) { return Result(Kind::kFailed, std::move(message)); }
  static Result Declined(std::wstring message = {}) { return Result(Kind::kDeclined, std::move(message)); }
  // "cannot VERB PATH: strerror(error)", in the words the system gives errno.
  static Result FromErrno(std::wstring_view verb, std::wstring_view path, int error);

  bool ok() const { return kind_ == Kind::kOk; }
  explicit operator bool() const { return ok(); }
  Kind kind() const { return kind_; }
  const std::wstring& message() const { return message_; }

  // Adds context in front of the message ("theme Blue: ...").
  Result& Prefix(std::wstring_view context);

 private:
  Result(Kind kind, std::wstring message) : kind_(kind), message_(std::move(message)) {}
  Kind kind_ = Kind::kOk;
  std::wstring message_;
};

// A value, or the failed Result that says why there is none: for operations
// that produce something, in the manner of std::expected<T, Result>. Like
// Result it is [[nodiscard]], and the value cannot be had without looking:
// value() on a failure is a programming error (it aborts).
template <class T>
class [[nodiscard]] ResultOr {
 public:
  // Implicit both ways, so that an operation returns its value or its failure
  // as it would return a Result.
  ResultOr(T value) : value_(std::move(value)) {}
  // A failure; an Ok Result has no value to go with it, so it becomes one.
  ResultOr(Result failure) : result_(std::move(failure)) {
    if (result_.ok()) result_ = Result::Failed(L"internal error: an operation gave no value and no reason");
  }

  bool ok() const { return value_.has_value(); }
  bool has_value() const { return ok(); }
  explicit operator bool() const { return ok(); }
  // Ok with a value, else the failure with its message.
  const Result& result() const { return result_; }
  const std::wstring& message() const { return result_.message(); }

  T& value() & {
    Check();
    return *value_;
  }
  const T& value() const& {
    Check();
    return *value_;
  }
  T&& value() && {
    Check();
    return std::move(*value_);
  }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  // For a caller that has a fallback and nothing to tell.
  template <class U>
  T value_or(U&& fallback) const& {
    return value_ ? *value_ : static_cast<T>(std::forward<U>(fallback));
  }

  // As std::expected compares: a value with a value, failures as equal.
  friend bool operator==(const ResultOr& a, const ResultOr& b) {
    return a.ok() == b.ok() && (!a.ok() || *a.value_ == *b.value_);
  }
  template <class U>
  friend bool operator==(const ResultOr& a, const U& value) {
    return a.ok() && *a.value_ == value;
  }

 private:
  void Check() const {
    if (!value_) std::abort();
  }
  std::optional<T> value_;
  Result result_;
};
