// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>

namespace quelvo::testing {

// What a tool run through the shell gave: its exit status (-1 when it did not exit) and its standard output
// and error together.
struct ToolRun {
  int status;
  std::string output;
};

inline ToolRun RunShell(const std::string& command) {
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return {-1, "popen failed"};
  std::string output;
  char buffer[4096];
  while (size_t got = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, got);
  const int status = ::pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

// A path as one word for the shell (a path in a test's temporary folder has no quote in it).
inline std::string Quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

// The names of the files and folders right inside `folder`.
inline std::set<std::string> FilesIn(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.insert(entry.path().filename().string());
  return names;
}

}  // namespace quelvo::testing
