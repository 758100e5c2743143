// SPDX-License-Identifier: GPL-3.0-or-later
#include "pictures/LessonPictures.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

#include "pictures/BmpReader.h"
#include "pictures/PngDecoder.h"

namespace quelvo {
namespace {

std::vector<std::uint8_t> ReadWhole(const std::filesystem::path& file) {
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(file, error);
  if (error) throw PictureError(error.message());
  if (!std::filesystem::is_regular_file(status)) throw PictureError("not a regular file");
  const std::uintmax_t size = std::filesystem::file_size(file, error);
  if (error) throw PictureError(error.message());
  if (size > kMaxPictureFileBytes) {
    throw PictureError(std::to_string(size) + " bytes, more than the " +
                       std::to_string(kMaxPictureFileBytes >> 20) + " MiB a picture may have");
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) throw PictureError(std::strerror(errno));
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // The file may have changed since its size was taken: what was read is what counts.
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  if (in.bad()) throw PictureError("read error");
  return bytes;
}

// The stamp of the file a name leads to, or none where it cannot be had.
std::optional<FileStamp> StampOf(const std::filesystem::path& file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) return std::nullopt;
  const auto ns = [](const timespec& t) { return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec; };
  return FileStamp{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
                   static_cast<std::int64_t>(info.st_size), ns(info.st_mtim), ns(info.st_ctim)};
}

}  // namespace

std::filesystem::path LessonFolder(const std::filesystem::path& script) {
  const std::filesystem::path folder = script.parent_path();
  return folder.empty() ? std::filesystem::path(".") : folder;
}

std::optional<std::filesystem::path> LessonPictureFile(const std::filesystem::path& folder, int slot) {
  for (const char* ending : {".png", ".bmp"}) {
    std::filesystem::path file = folder / ("Im" + std::to_string(slot) + ending);
    std::error_code error;
    // A name that is there but cannot be looked at is still taken, so that reading it names the failure.
    if (std::filesystem::symlink_status(file, error).type() != std::filesystem::file_type::not_found)
      return file;
  }
  return std::nullopt;
}

Picture ReadLessonPicture(const std::filesystem::path& file, PictureKeep keep) {
  try {
    const std::vector<std::uint8_t> bytes = ReadWhole(file);
    if (file.extension() == ".png") return DecodePng(bytes, keep);
    const Picture picture = ReadLessonBmp(bytes);
    if (picture.width > kMaxPictureSide || picture.height > kMaxPictureSide) {
      throw PictureError(std::to_string(picture.width) + " x " + std::to_string(picture.height) +
                         " pixels, more than " + std::to_string(kMaxPictureSide) + " a side");
    }
    return KeptPart(picture, keep);
  } catch (const PictureError& error) {
    throw PictureError(file.string() + ": " + error.what());
  } catch (const std::bad_alloc&) {
    throw PictureError(file.string() + ": not enough memory to read it");
  }
}

LessonPictures ReadLessonPictures(const std::filesystem::path& script,
                                  const std::array<PictureKeep, kSlotCount>& keep,
                                  const LessonPictures* earlier) {
  LessonPictures pictures;
  const std::filesystem::path folder = LessonFolder(script);
  // A folder we may not search hides every picture name in it: one line says so, not one per slot.
  std::error_code unsearchable;
  [[maybe_unused]] const auto status = std::filesystem::symlink_status(folder / "Im1.png", unsearchable);
  if (unsearchable == std::errc::permission_denied) {
    pictures.failures.push_back(folder.string() + ": " + unsearchable.message() +
                                ": the lesson's own pictures cannot be looked for");
    return pictures;
  }
  for (int slot = 1; slot <= kSlotCount; ++slot) {
    const auto index = static_cast<std::size_t>(slot - 1);
    const std::optional<std::filesystem::path> file = LessonPictureFile(folder, slot);
    if (!file) continue;
    // Taken before reading: a file that changes while it is read gets a new stamp and is read again next
    // time.
    const std::optional<FileStamp> stamp = StampOf(*file);
    if (earlier != nullptr && stamp && earlier->read_from[index] == stamp && earlier->by_slot[index]) {
      pictures.by_slot[index] = earlier->by_slot[index];
      pictures.read_from[index] = stamp;
      continue;
    }
    try {
      pictures.by_slot[index] = ReadLessonPicture(*file, keep[index]);
      pictures.read_from[index] = stamp;
    } catch (const PictureError& error) {
      pictures.failures.push_back(error.what());
    }
  }
  return pictures;
}

}  // namespace quelvo
