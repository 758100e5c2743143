#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace quelvo {

// Writes `bytes` to a new file beside `path` and renames it over `path` once it is complete, so that
// `path` is either what it was or the whole new file, never a part. Returns why it failed, or "" on success.
std::string WriteFileWhole(const std::filesystem::path& path, std::string_view bytes);

}  // namespace quelvo
