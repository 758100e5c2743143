#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quelvo {

// The command line of an authors' tool: "--help" or "-h" prints `usage` and ends the program with status 0;
// each of `flags` that is given is set; everything else is an operand. Unless there are exactly `operands`
// of those, the usage goes to standard error and the program ends with status 2.
std::vector<std::string> ToolOperands(int argc, char** argv, const char* usage, size_t operands,
                                      const std::vector<std::pair<std::string_view, bool*>>& flags = {});

}  // namespace quelvo
