// SPDX-License-Identifier: GPL-3.0-or-later
// Windows-1251 text on its way to a terminal: every byte becomes its own character.
#include <gtest/gtest.h>

#include <string>

#include "lesson/Cp1251.h"

namespace quelvo {
namespace {

// A table of byte strings with their expected UTF-8 checks the decoder, and a round trip over all
// byte values shows that the encoder can undo it.
TEST(Cp1251, ToUtf8GivesEachByteItsCharacter) {
  const struct {
    const char* name;
    std::string bytes;
    std::string utf8;
  } cases[] = {
      {"ASCII stays as it is", "Line 10", "Line 10"},
      {"a NUL is kept, not an end", std::string("a\0b", 3), std::string("a\0b", 3)},
      {"Cyrillic letters take two bytes", "\xCF\xF0\xE8\xE2\xE5\xF2", "Привет"},
      {"Ё and ё lie outside the alphabet's run", "\xA8\xB8", "Ёё"},
      {"punctuation of three bytes", "\x85\x88\xB9\x99", "…€№™"},
      {"the unassigned 0x98 stands for U+0098", "\x98", "\xC2\x98"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Cp1251ToUtf8(c.bytes), c.utf8) << c.name;
}

TEST(Cp1251, EveryByteComesBackThroughUtf8) {
  std::string all;
  // The counter is an int because an unsigned char would wrap from 255 to 0 and never end the
  // loop. Two bytes decoded to one character would break the comparison.
  for (int byte = 0; byte < 256; ++byte) all += static_cast<char>(byte);
  EXPECT_EQ(EncodeCp1251(Cp1251ToUtf8(all)), all);
}

}  // namespace
}  // namespace quelvo
