// SPDX-License-Identifier: GPL-3.0-or-later
#include "lesson/Errors.h"

#include <gtest/gtest.h>

namespace quelvo {
namespace {

TEST(ErrorBoxText, AddsAPeriodOnlyAfterACharacterAboveThePeriod) {
  const struct {
    const char* message;
    const char* shown;
  } cases[] = {
      {"File not found", "File not found."},
      {"I/O error 104", "I/O error 104."},
      {"'abc' is not a valid integer value", "'abc' is not a valid integer value."},
      {"Ends with a period.", "Ends with a period."},
      {"Ends with a bracket)", "Ends with a bracket)"},
      {"Ends with a minus-", "Ends with a minus-"},
      {"Ends with a slash/", "Ends with a slash/."},  // 0x2F, just above the period
      {"", ""},
      {"\xC0", "\xC0."},  // a Cyrillic letter in Windows-1251 is a byte above '.'
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorBoxText(c.message), c.shown) << c.message;
}

// The box's own codes have their texts; a system's number is always shown as a number, even where it
// equals one of the codes (EIO is 5, ENOENT is 2).
TEST(InOutError, MessagesByCodeAndBySystemNumber) {
  using Code = InOutError::Code;
  const struct {
    InOutError error;
    int code;
    const char* message;
  } cases[] = {
      {InOutError(Code::FileNotFound), 2, "File not found"},
      {InOutError(Code::InvalidFilename), 3, "Invalid filename"},
      {InOutError(Code::TooManyOpenFiles), 4, "Too many open files"},
      {InOutError(Code::FileAccessDenied), 5, "File access denied"},
      {InOutError(Code::CloseNotOpen), 103, "I/O error 103"},
      {InOutError(Code::ReadNotOpen), 104, "I/O error 104"},
      {InOutError::FromSystem(21), 21, "I/O error 21"},
      {InOutError::FromSystem(5), 5, "I/O error 5"},
      {InOutError::FromSystem(2), 2, "I/O error 2"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.code(), c.code);
    EXPECT_STREQ(c.error.what(), c.message);
  }
}

TEST(ConversionError, CarriesTheLineExactly) {
  const std::string line("\x01 12\t\0x", 6);
  const ConversionError error(line);
  EXPECT_EQ(error.line(), line);
  EXPECT_EQ(error.message(), "'" + line + "' is not a valid integer value");
}

}  // namespace
}  // namespace quelvo
