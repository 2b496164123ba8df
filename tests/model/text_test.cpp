#include "platform/text.h"

#include <gtest/gtest.h>

#include <climits>

TEST(Text, FoldsCaseByUnicodeSimpleFolding) {
  struct Case {
    char32_t from, to;
  };
  const Case cases[] = {
      {U'A', U'a'},
      {U'z', U'z'},
      {U'\u00C0', U'\u00E0'},
      {U'\u00D7', U'\u00D7'},
      {U'\u0100', U'\u0101'},  // Latin Extended-A
      {U'\u0130', U'\u0130'},  // dotted capital I has only a full (two-character) folding
      {U'\u017F', U's'},       // long s
      {U'\u1E9E', U'\u00DF'},  // capital sharp s folds to one character, not "ss"
      {U'\u0422', U'\u0442'},  // Cyrillic
      {U'\u03A3', U'\u03C3'},
      {U'\u03C2', U'\u03C3'},          // both sigmas meet
      {U'\u2126', U'\u03C9'},          // ohm sign
      {U'\u212A', U'k'},               // kelvin sign
      {U'\u24B6', U'\u24D0'},          // circled letters
      {U'\uFF21', U'\uFF41'},          // fullwidth
      {U'\U00010400', U'\U00010428'},  // Deseret, outside the basic plane
      {0xD800, 0xD800},
      {0x110000, 0x110000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FoldCase(c.from), c.to) << std::hex << static_cast<unsigned>(c.from);
    EXPECT_EQ(FoldCase(static_cast<wchar_t>(c.from)), static_cast<wchar_t>(c.to));
  }
}

TEST(Text, ComparesNamesIgnoringCaseInEveryScript) {
  EXPECT_TRUE(EqualsIgnoreCase(L"Тема.zip", L"тема.ZIP"));
  EXPECT_TRUE(EqualsIgnoreCase(L"ΣΟΦΊΑ", L"σοφία"));
  EXPECT_FALSE(EqualsIgnoreCase(L"Тема", L"Темы"));
  EXPECT_FALSE(EqualsIgnoreCase(L"ab", L"abc"));
  EXPECT_LT(CompareIgnoreCase(L"apple", L"Banana"), 0);
  EXPECT_GT(CompareIgnoreCase(L"Яблоко", L"арбуз"), 0);
  EXPECT_LT(CompareIgnoreCase(L"ab", L"AbC"), 0);
  EXPECT_EQ(FoldCase(std::wstring_view(L"Ωmega ТЕМА")), L"ωmega тема");

  // UTF-16 units: pairs fold as their code point, lone surrogates stay and
  // still compare.
  const std::u16string upper = u"\U00010400X\xD800Я";
  const std::u16string lower = u"\U00010428x\xD800я";
  EXPECT_EQ(FoldCase(std::u16string_view(upper)), lower);
  EXPECT_TRUE(EqualsIgnoreCase(upper, lower));
  EXPECT_FALSE(EqualsIgnoreCase(std::u16string(u"a\xD800"), std::u16string(u"a\xD801")));
  EXPECT_LT(CompareIgnoreCase(u"a", u"A\xDC00"), 0);
  // Orders like the wide form, so either may sort a list.
  EXPECT_EQ(CompareIgnoreCase(u"\U00010400", u"\uFFFF") > 0, CompareIgnoreCase(L"\U00010400", L"\uFFFF") > 0);
}

TEST(Text, ParsesOnlyWholeUnsignedNumbersThatFit32Bits) {
  struct Case {
    const char* text;
    std::optional<std::uint32_t> value;
  };
  const Case cases[] = {
      {"0", 0u},          {"007", 7u},         {"4294967295", 4294967295u},
      {"4294967296", {}}, {"99999999999", {}}, {"", {}},
      {"-1", {}},         {"+1", {}},          {" 1", {}},
      {"1 ", {}},         {"1x", {}},          {"0x10", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseUnsigned(c.text), c.value);
  }
}

// The settings file's numbers (narrow) and the registry's colour parts (wide)
// are read by the same rule.
TEST(Text, ReadsTheLeadingIntegerLenientlyInNarrowAndWideText) {
  struct Case {
    const char* text;
    std::optional<int> value;
  };
  const Case cases[] = {
      {"12", 12},
      {" \t\r\n\v\f-3", -3},
      {"+7", 7},
      {"5, 2", 5},
      {"0x10", 0},
      {"2147483647", INT_MAX},
      {"2147483648", INT_MAX},
      {"-2147483648", INT_MIN},
      {"-99999999999999999999", INT_MIN},
      {"", {}},
      {"-", {}},
      {"- 3", {}},
      {"x5", {}},
      {"\xEF\xBC\x91", {}},  // a full-width digit is no digit
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseLeadingInt(std::string_view(c.text)), c.value);
    EXPECT_EQ(ParseLeadingInt(std::wstring_view(FromUtf8(c.text))), c.value);
  }
}

// ASCII is checked eight bytes at a time: each case puts its sequence at
// every offset of that stride, so a fault on either side of a block shows.
TEST(Text, ChecksAndDecodesUtf8AtEveryOffsetOfAnAsciiRun) {
  struct Case {
    std::string sequence;
    bool valid;
    std::wstring decoded;
  };
  const Case cases[] = {
      {"", true, L""},
      {"\xC3\xA9", true, L"\u00E9"},
      {"\xE2\x82\xAC", true, L"\u20AC"},
      {"\xF0\x9F\x98\x80", true, L"\U0001F600"},
      {"\xC3", false, L"\uFFFD"},                      // cut short
      {"\x80", false, L"\uFFFD"},                      // a lone continuation byte
      {"\xC0\xAF", false, L"\uFFFD\uFFFD"},            // overlong
      {"\xED\xA0\x80", false, L"\uFFFD\uFFFD\uFFFD"},  // a surrogate
  };
  for (const Case& c : cases) {
    for (std::size_t before = 0; before <= 17; ++before) {
      for (const std::size_t after : {0, 1, 7, 8, 9}) {
        const std::string text = std::string(before, 'a') + c.sequence + std::string(after, 'b');
        SCOPED_TRACE(::testing::Message() << before << " + sequence " << &c - cases << " + " << after);
        EXPECT_EQ(IsValidUtf8(text), c.valid);
        EXPECT_EQ(FromUtf8(text), std::wstring(before, L'a') + c.decoded + std::wstring(after, L'b'));
      }
    }
  }
}
