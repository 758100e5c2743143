// SPDX-License-Identifier: GPL-3.0-or-later
#include "handout/PdfImages.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>

namespace quelvo {
namespace {

// Rebuilds a finished PDF around its image objects, taking their data from a temporary file.
// Rasters are appended to the spool as pages are drawn, and WriteWithImages later reads them back
// through the same file handle. It first locates every object through the cross-reference table,
// then pairs image objects with spooled rasters, and only then writes. Objects keep their numbers
// but move in the file, so the table and the final offset are made anew from the bytes actually
// written.
struct Object {
  int number = 0;
  qsizetype begin = 0;
  qsizetype end = 0;  // where the next object or the cross-reference table starts
};

bool IsSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

// The unsigned number at `at` after any white space; `at` is left after it.
std::optional<qsizetype> NumberAt(const QByteArray& text, qsizetype& at, qsizetype end) {
  while (at < end && IsSpace(text[at])) ++at;
  const qsizetype first = at;
  qsizetype value = 0;
  // At most 12 digits are taken, so the value cannot overflow a 64-bit qsizetype.
  while (at < end && text[at] >= '0' && text[at] <= '9' && at - first < 12)
    value = value * 10 + (text[at++] - '0');
  if (at == first) return std::nullopt;
  return value;
}

// The number after `key` in text[begin, end), as in "/Width 12"; none when the key is not there.
std::optional<qsizetype> ValueOf(const QByteArray& text, const char* key, qsizetype begin, qsizetype end) {
  // For an indirect value such as "/Length 13 0 R" this gives 13, the number of the object that
  // holds the length.
  const qsizetype found = text.indexOf(key, begin);
  if (found < 0 || found >= end) return std::nullopt;
  qsizetype at = found + qsizetype(qstrlen(key));
  return NumberAt(text, at, end);
}

// A table entry is exactly 20 bytes, which lets entries be found by multiplication: offset 1234
// gives "0000001234 00000 n", a space and a line feed. The 21st byte of the array is for the
// terminating NUL.
QByteArray XrefEntry(qsizetype offset) {
  char entry[21];
  std::snprintf(entry, sizeof entry, "%010lld 00000 n \n", static_cast<long long>(offset));
  return QByteArray(entry, 20);
}

}  // namespace

bool ImageSpool::Add(const EnlargedImage& image) {
  if (!file_.isOpen() && !file_.open()) return false;
  const qint64 offset = file_.size();
  // The position is set to the end each time, and the image is listed only once all its bytes are
  // in. A failed write therefore leaves at most unlisted bytes, which the next offset skips.
  if (!file_.seek(offset) || file_.write(image.data) != image.data.size()) return false;
  images_.push_back({image.DictionaryEntries(), offset, image.data.size()});
  return true;
}

// Everything about the layout is checked before the first byte goes to `out`: a PDF that does not
// fit leaves it untouched, while a failed read or write later leaves it partly written.
bool WriteWithImages(const QByteArray& pdf, QSize placeholder, ImageSpool& images, QIODevice& out) {
  // The cross-reference table: where each object starts.
  const qsizetype startxref = pdf.lastIndexOf("startxref");
  if (startxref < 0) return false;
  qsizetype at = startxref + 9;
  const std::optional<qsizetype> xref = NumberAt(pdf, at, pdf.size());
  if (!xref || *xref >= startxref || !pdf.mid(*xref, 4).startsWith("xref")) return false;
  at = *xref + 4;
  const std::optional<qsizetype> first = NumberAt(pdf, at, startxref);
  const std::optional<qsizetype> count = NumberAt(pdf, at, startxref);
  // Only a table whose first section starts at object 0 is taken, so an object's number is also
  // its index among the entries.
  if (first != 0 || !count) return false;
  while (at < startxref && IsSpace(pdf[at])) ++at;
  const qsizetype entries = at;
  // With entries at 5000 and a count of 8, the trailer must stand at 5160; finding the word there
  // confirms the 20-byte spacing.
  const qsizetype trailer = entries + 20 * *count;
  if (trailer > startxref || !pdf.mid(trailer, 7).startsWith("trailer")) return false;

  std::vector<Object> objects;
  for (qsizetype number = 1; number < *count; ++number) {
    const qsizetype entry = entries + 20 * number;
    // Byte 17 follows the ten-digit offset, a space, the five-digit generation and another space;
    // 'n' marks an object in use.
    if (pdf[entry + 17] != 'n') continue;
    qsizetype offset_at = entry;
    const std::optional<qsizetype> offset = NumberAt(pdf, offset_at, entry + 10);
    if (!offset || *offset >= *xref) return false;
    objects.push_back({static_cast<int>(number), *offset, 0});
  }
  if (objects.empty()) return false;
  // In file order, each object ends where the next begins, and the last at the table.
  std::sort(objects.begin(), objects.end(),
            [](const Object& a, const Object& b) { return a.begin < b.begin; });
  for (size_t i = 0; i < objects.size(); ++i) {
    objects[i].end = i + 1 < objects.size() ? objects[i + 1].begin : *xref;
    if (!pdf.mid(objects[i].begin, 32).startsWith(QByteArray::number(objects[i].number) + " 0 obj"))
      return false;
  }

  // The images, by object number, each with the object that holds its length.
  std::vector<const Object*> by_number;
  for (const Object& object : objects) by_number.push_back(&object);
  // The spool is in drawing order, which is matched by object number rather than by place in the
  // file.
  std::sort(by_number.begin(), by_number.end(),
            [](const Object* a, const Object* b) { return a->number < b->number; });
  struct Replacement {
    QByteArray head;                             // the object up to its data, or all of it
    const ImageSpool::Spooled* image = nullptr;  // its data, from the spool
  };
  std::map<int, Replacement> replaced;
  size_t next_image = 0;
  for (const Object* object : by_number) {
    const qsizetype stream = pdf.indexOf("stream", object->begin);
    // Keys are looked for only before the stream's data, whose bytes could contain the same text
    // by chance.
    const qsizetype dictionary_end = stream < 0 || stream > object->end ? object->end : stream;
    const qsizetype subtype = pdf.indexOf("/Subtype /Image", object->begin);
    if (subtype < 0 || subtype >= dictionary_end) continue;
    if (next_image == images.images_.size()) return false;
    // A missing key compares unequal as well, so it also fails here.
    if (ValueOf(pdf, "/Width", object->begin, dictionary_end) != placeholder.width() ||
        ValueOf(pdf, "/Height", object->begin, dictionary_end) != placeholder.height())
      return false;
    const std::optional<qsizetype> length_object = ValueOf(pdf, "/Length", object->begin, dictionary_end);
    if (!length_object || !pdf.mid(object->begin, dictionary_end - object->begin).contains(" 0 R"))
      return false;
    const ImageSpool::Spooled& image = images.images_[next_image++];
    const QByteArray number = QByteArray::number(object->number);
    const QByteArray length_number = QByteArray::number(*length_object);
    replaced[object->number] = {number + " 0 obj\n<<\n/Type /XObject\n/Subtype /Image\n" + image.entries +
                                    "/Length " + length_number + " 0 R\n>>\nstream\n",
                                &image};
    // The length is an object of its own and must change with the data: for 4096 bytes in object
    // 13 it becomes "13 0 obj", 4096, "endobj".
    replaced[static_cast<int>(*length_object)] = {
        length_number + " 0 obj\n" + QByteArray::number(image.size) + "\nendobj\n", nullptr};
  }
  if (next_image != images.images_.size()) return false;

  // The objects in their order, each where it now falls, and a new table.
  std::map<int, qsizetype> offsets;
  // Offsets are counted from the first byte written here, whatever position `out` had.
  qsizetype written = 0;
  const auto write = [&](const char* data, qsizetype size) {
    if (out.write(data, size) != size) return false;
    written += size;
    return true;
  };
  // A spooled image's data, a piece at a time, and the object's end.
  const auto copy = [&](const ImageSpool::Spooled& image) {
    if (!images.file_.seek(image.offset)) return false;
    for (qint64 left = image.size; left > 0;) {
      // Pieces of at most 1 MiB keep memory use independent of the raster's size.
      const QByteArray piece = images.file_.read(std::min<qint64>(left, qint64{1} << 20));
      if (piece.isEmpty() || !write(piece.constData(), piece.size())) return false;
      left -= piece.size();
    }
    static constexpr char kEnd[] = "\nendstream\nendobj\n";
    return write(kEnd, sizeof kEnd - 1);
  };
  if (!write(pdf.constData(), objects.front().begin)) return false;
  for (const Object& object : objects) {
    offsets[object.number] = written;
    const auto found = replaced.find(object.number);
    bool ok = false;
    if (found == replaced.end()) {
      ok = write(pdf.constData() + object.begin, object.end - object.begin);
    } else {
      const Replacement& replacement = found->second;
      ok = write(replacement.head.constData(), replacement.head.size()) &&
           (replacement.image == nullptr || copy(*replacement.image));
    }
    if (!ok) return false;
  }
  const qsizetype new_xref = written;
  QByteArray table = "xref\n0 " + QByteArray::number(*count) + "\n";
  for (qsizetype number = 0; number < *count; ++number) {
    const auto found = offsets.find(static_cast<int>(number));
    // Entries not in use, object 0 among them, are carried over as they were.
    table += found != offsets.end() ? XrefEntry(found->second) : pdf.mid(entries + 20 * number, 20);
  }
  // The trailer's dictionary stays valid unchanged, since neither the object numbers nor their
  // count have changed.
  table += pdf.mid(trailer, startxref - trailer);
  table += "startxref\n" + QByteArray::number(new_xref) + "\n%%EOF\n";
  return write(table.constData(), table.size());
}

}  // namespace quelvo
