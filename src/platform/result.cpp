/*
 * Builds the failure messages a user reads. FromErrno joins the verb, the path and a lowercased
 * system error text into a Failed result, for example "cannot write x: no space left on the
 * device". Prefix puts context in front of the message of any result that is not Ok.
 */
#include "platform/result.h"

#include <cctype>
#include <cerrno>
#include <cstring>

#include "platform/text.h"

namespace {

// strerror's wording, but the one a phone user reads for a full disk.
std::wstring DescribeError(int error) {
  if (error == ENOSPC) return L"no space left on the device";
  if (error == EDQUOT) return L"disk quota exceeded";
  std::string text = std::strerror(error);
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return FromUtf8(text);
}

}  // namespace

Result Result::FromErrno(std::wstring_view verb, std::wstring_view path, int error) {
  std::wstring message = L"cannot ";
  message.append(verb).append(L" ").append(path);
  // With error 0 the message stops at the path, with no colon and no description.
  if (error != 0) message.append(L": ").append(DescribeError(error));
  return Failed(std::move(message));
}

Result& Result::Prefix(std::wstring_view context) {
  // Declined is not ok() either, so a Declined message gets the prefix too.
  if (!ok() && !context.empty()) message_ = std::wstring(context) + L": " + message_;
  return *this;
}
