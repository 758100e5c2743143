#pragma once

#include <fstream>
#include <regex>
#include <sstream>
#include <string>

namespace quelvo {

// The version as CMakeLists.txt writes it in its project() line: what every program must report.
inline std::string ProjectVersionFromCMake() {
  std::ifstream in(std::string(QUELVO_SOURCE_DIR) + "/CMakeLists.txt");
  std::stringstream text;
  text << in.rdbuf();
  std::smatch found;
  const std::string whole = text.str();
  if (!std::regex_search(whole, found, std::regex(R"(project\(quelvo VERSION ([0-9.]+))"))) return "?";
  return found[1];
}

}  // namespace quelvo
