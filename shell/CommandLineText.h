// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the player's command line and the tools' say alike, so that --help and the error lines read the same
// in every program. No Qt: the tools' command line links it too.

#include <string>
#include <string_view>
#include <vector>

namespace quelvo {

// One option as --help lists it.
struct OptionRow {
  std::string_view name;        // "--help"
  std::string_view short_name;  // "-h", or empty
  std::string_view value_name;  // empty for an option without a value
  std::string_view description;
};

// The options a line each, indented two spaces: "-h, --help" (or "    --name=VALUE") in a column as wide as
// the widest, two spaces, then the description.
std::string OptionList(const std::vector<OptionRow>& rows);

// An argument as a one-line message quotes it: control characters (a newline, say) shown as "?".
std::string QuotedArgument(std::string_view argument);

}  // namespace quelvo
