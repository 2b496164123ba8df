#pragma once
// The outcome of an operation that can fail. A failure carries a message a
// user can act on: which file, what happened. The type is [[nodiscard]] so the
// compiler holds every caller to looking at it; nothing infers success from
// the absence of a message.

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
