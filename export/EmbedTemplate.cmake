# SPDX-License-Identifier: GPL-3.0-or-later
# Writes the page's template files into one C++ source with WebTemplate(name):
#   cmake -DOUTPUT=file.cpp -DINPUTS="a|b|c" -P EmbedTemplate.cmake
string(REPLACE "|" ";" INPUTS "${INPUTS}")
set(cases "")
set(arrays "")
set(index 0)
foreach(input IN LISTS INPUTS)
  file(READ "${input}" hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR byte_count "${hex_length} / 2")
  string(REGEX REPLACE "(................................................................)" "\\1\n" hex "${hex}")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  get_filename_component(name "${input}" NAME)
  string(APPEND arrays "constexpr char kFile${index}[${byte_count}] = {\n${bytes}\n};\n")
  string(APPEND cases "  if (name == \"${name}\") return {kFile${index}, ${byte_count}};\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE "${OUTPUT}.tmp" "// Generated at build time from the page's template.
#include \"export/WebTemplate.h\"

namespace quelvo {
namespace {
${arrays}}  // namespace

std::string_view WebTemplate(std::string_view name) {
${cases}  return {};
}

}  // namespace quelvo
")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
