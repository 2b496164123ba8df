#pragma once
// Names for the cases of parameterised suites, so that test names are
// readable and the same on every run: a case's own description in CamelCase,
// letters and digits only ("files gone" -> "FilesGone").

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <string_view>

inline std::string CaseName(std::string_view description) {
  std::string name;
  bool upper = true;
  for (const char c : description) {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
      upper = false;
    } else {
      upper = true;
    }
  }
  return name.empty() ? std::string("Case") : name;
}

// For a case struct whose first member describes it, named `name`.
struct NameFromCase {
  template <class Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
    return CaseName(info.param.name);
  }
};
