/*
 * Turns single values into JSON text for commands that build one JSON object by hand in a stream.
 * JsonString quotes and escapes text, converting wide text to UTF-8 first, and JsonBool gives the
 * bare literal. The callers write the braces, keys and commas themselves.
 */
#pragma once
// Just enough JSON for `show --json`: one object, written as it is built.

#include <cstdio>
#include <string>
#include <string_view>

#include "platform/text.h"

inline std::string JsonString(std::string_view utf8) {
  std::string out = "\"";
  for (unsigned char c : utf8) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

inline std::string JsonString(std::wstring_view text) { return JsonString(ToUtf8(text)); }
inline std::string JsonString(const wchar_t* text) { return JsonString(std::wstring_view(text)); }
inline std::string JsonBool(bool value) { return value ? "true" : "false"; }
