// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <fstream>
#include <sstream>
#include <string>

namespace quelvo {

// The version as CMakeLists.txt writes it in its project() line: what every program must report.
// (Found by hand: std::regex trips GCC 12's uninitialized-use warnings in the sanitizer build.)
inline std::string ProjectVersionFromCMake() {
  std::ifstream in(std::string(QUELVO_SOURCE_DIR) + "/CMakeLists.txt");
  std::stringstream text;
  text << in.rdbuf();
  const std::string whole = text.str();
  constexpr std::string_view kLead = "project(quelvo VERSION ";
  const size_t at = whole.find(kLead);
  if (at == std::string::npos) return "?";
  const size_t from = at + kLead.size();
  const size_t to = whole.find_first_not_of("0123456789.", from);
  return to == from ? "?" : whole.substr(from, to - from);
}

}  // namespace quelvo
