// Names and values as JSON strings and as listing text: which bytes stand as
// themselves, which are escaped, and how a value is cut.
#include "qvshow/text_escapes.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The length is passed separately, so a zero byte is data and not an end. The result includes the
// surrounding quotes, which appendJsonString writes itself.
std::string json(const std::string& bytes) {
  std::string out;
  qvshow::appendJsonString(&out, bytes.data(), bytes.size());
  return out;
}

TEST(TextEscapes, JsonStrings) {
  struct Case {
    const char* label;
    std::string bytes;
    std::string expected;
  } cases[] = {
      {"plain", "/g/d_1 x", "\"/g/d_1 x\""},
      {"quote and backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
      {"short forms", "\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\""},
      {"other controls and DEL", std::string("\x01\x1f\x7f", 3) + std::string(1, '\0'),
       "\"\\u0001\\u001f\\u007f\\u0000\""},
      {"two, three and four bytes", "\xc3\xa9\xe2\x98\x83\xf0\x9f\x98\x80",
       "\"\xc3\xa9\xe2\x98\x83\xf0\x9f\x98\x80\""},
      {"lone bytes", "\xff\xfe\x80", "\"\\u00ff\\u00fe\\u0080\""},
      {"cut short", "a\xc3", "\"a\\u00c3\""},
      {"overlong", "\xc0\xaf\xe0\x80\xaf", "\"\\u00c0\\u00af\\u00e0\\u0080\\u00af\""},
      {"surrogate", "\xed\xa0\x80", "\"\\u00ed\\u00a0\\u0080\""},
      {"past U+10FFFF", "\xf4\x90\x80\x80", "\"\\u00f4\\u0090\\u0080\\u0080\""},
      {"largest", "\xf4\x8f\xbf\xbf", "\"\xf4\x8f\xbf\xbf\""},
      {"percent", "%s%n", "\"%s%n\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(json(c.bytes), c.expected);
  }
}

TEST(TextEscapes, ListingTextIsCutByCharacters) {
  struct Case {
    const char* label;
    std::string bytes;
    std::size_t most;
    std::string expected;
    // The expected return value: true if nothing was cut, which includes text of exactly the
    // limit.
    bool whole;
  } cases[] = {
      {"fits", "abc", 40, "abc", true},
      {"cut", "abcdef", 4, "abcd", false},
      {"exactly", "abcd", 4, "abcd", true},
      {"characters, not bytes", "\xc3\xa9\xc3\xa9\xc3\xa9", 2, "\xc3\xa9\xc3\xa9", false},
      {"escapes count once", "\n\"x", 2, "\\n\\\"", false},
      {"bytes that are not UTF-8", "a\xff", 40, "a\\xff", true},
      {"controls", std::string("\x01\t", 2), 40, "\\x01\\t", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::string out;
    EXPECT_EQ(qvshow::appendListingText(&out, c.bytes.data(), c.bytes.size(), c.most), c.whole);
    EXPECT_EQ(out, c.expected);
  }
}

// In the six-byte case ff fe fd splits into 63, 63, 59, 61, giving "//79", and 00 10 83 into 0, 1,
// 2, 3, giving "ABCD". Its length is given explicitly because it holds a zero byte.
TEST(TextEscapes, Base64IsAppendedWithPadding) {
  // RFC 4648's vectors, every byte value's bits, and what was there before.
  struct Case {
    std::string before;
    std::string bytes;
    std::string expected;
  } cases[] = {
      {"", "", ""},
      {"", "f", "Zg=="},
      {"", "fo", "Zm8="},
      {"", "foo", "Zm9v"},
      {"", "foob", "Zm9vYg=="},
      {"", "fooba", "Zm9vYmE="},
      {"", "foobar", "Zm9vYmFy"},
      {"", std::string("\xff\xfe\xfd\0\x10\x83", 6), "//79ABCD"},
      {"\"base64:", "foo", "\"base64:Zm9v"},
  };
  for (const Case& c : cases) {
    // Starts from the text already there, which must still lead the result.
    std::string out = c.before;
    qvshow::appendBase64(&out, c.bytes.data(), c.bytes.size());
    EXPECT_EQ(out, c.expected) << c.bytes;
  }
}

}  // namespace
