// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

namespace quelvo {

// Script text and the program's own captions are Windows-1251 bytes; this is the one place they are
// decoded. The byte 0x98, unassigned in that code page, stands for U+0098.
char16_t Cp1251ToUnicode(unsigned char byte);

// Windows-1251 bytes as UTF-8, for a terminal or a file; every byte has its character (NUL included).
std::string Cp1251ToUtf8(std::string_view bytes);

// UTF-8 text as Windows-1251 bytes; characters the code page lacks become '?'. For the program's own
// captions, which are written in UTF-8 in the sources.
std::string EncodeCp1251(std::string_view utf8);

}  // namespace quelvo
