// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/CommandLineText.h"

#include <algorithm>

namespace quelvo {

// Lays out option rows in two passes, measuring the widest left part before padding to it, and
// quotes arguments for messages.
std::string OptionList(const std::vector<OptionRow>& rows) {
  const auto left_column = [](const OptionRow& row) {
    std::string left = row.short_name.empty() ? "    " : std::string(row.short_name) + ", ";
    left += row.name;
    if (!row.value_name.empty()) left += "=" + std::string(row.value_name);
    return left;
  };
  size_t width = 0;
  for (const OptionRow& row : rows) width = std::max(width, left_column(row).size());
  std::string text;
  for (const OptionRow& row : rows) {
    const std::string left = left_column(row);
    // Cannot underflow, as width is the maximum over these same strings; at width 13, "-h, --help"
    // (10) gets 5 spaces.
    text += "  " + left + std::string(width - left.size() + 2, ' ') + std::string(row.description) + "\n";
  }
  return text;
}

std::string QuotedArgument(std::string_view argument) {
  std::string quoted = "'";
  // Without the cast, non-ASCII UTF-8 bytes would be negative where char is signed, and become
  // "?".
  for (const char c : argument) quoted += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '?' : c;
  return quoted + "'";
}

}  // namespace quelvo
