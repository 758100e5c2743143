# SPDX-License-Identifier: GPL-3.0-or-later
# Writes one asset file's bytes as a C++ array with an accessor Asset_<SYMBOL>():
#   cmake -DINPUT=file -DOUTPUT=file.cpp -DSYMBOL=name -P EmbedAsset.cmake
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
if(hex_length EQUAL 0)
  message(FATAL_ERROR "Asset ${INPUT} is empty")
endif()
math(EXPR byte_count "${hex_length} / 2")
# 32 bytes (64 hex digits) a line keeps the generated file readable.
set(line_of_hex "................................................................")
string(REGEX REPLACE "(${line_of_hex})" "\\1\n" hex "${hex}")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
get_filename_component(name "${INPUT}" NAME)
file(WRITE "${OUTPUT}.tmp" "// Generated at build time from assets/${name} (${byte_count} bytes).
#include <cstdint>
#include <span>

namespace quelvo::embedded {
namespace {
constexpr std::uint8_t kBytes[${byte_count}] = {
${bytes}
};
}  // namespace

std::span<const std::uint8_t> Asset_${SYMBOL}() { return kBytes; }

}  // namespace quelvo::embedded
")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
