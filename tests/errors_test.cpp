#include <gtest/gtest.h>

#include "lesson/Errors.h"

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

TEST(InOutError, MessagesByCode) {
  const struct {
    int code;
    const char* message;
  } cases[] = {
      {2, "File not found"},   {3, "Invalid filename"}, {4, "Too many open files"},
      {5, "File access denied"}, {103, "I/O error 103"}, {104, "I/O error 104"},
      {21, "I/O error 21"},
  };
  for (const auto& c : cases) {
    const InOutError error(c.code);
    EXPECT_EQ(error.code(), c.code);
    EXPECT_STREQ(error.what(), c.message);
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
