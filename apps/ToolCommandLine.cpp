#include "apps/ToolCommandLine.h"

#include <cstdio>
#include <cstdlib>

namespace quelvo {

std::vector<std::string> ToolOperands(int argc, char** argv, const char* usage, size_t operands,
                                      const std::vector<std::pair<std::string_view, bool*>>& flags) {
  std::vector<std::string> found;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--help" || argument == "-h") {
      std::fputs(usage, stdout);
      std::exit(0);
    }
    bool is_flag = false;
    for (const auto& [name, value] : flags) {
      if (argument == name) *value = is_flag = true;
    }
    if (!is_flag) found.emplace_back(argument);
  }
  if (found.size() != operands) {
    std::fputs(usage, stderr);
    std::exit(2);
  }
  return found;
}

}  // namespace quelvo
