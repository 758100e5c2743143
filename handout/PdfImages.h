// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QSize>
#include <QTemporaryFile>
#include <vector>

#include "handout/EnlargedImage.h"

namespace quelvo {

// Images kept in a temporary file until the PDF is finished: a handout's rasters are most of its bytes, and
// its memory stays that of a page however many pages it has.
class ImageSpool {
 public:
  // False when the temporary file cannot be made or cannot take the image.
  bool Add(const EnlargedImage& image);
  size_t Count() const { return images_.size(); }

 private:
  friend bool WriteWithImages(const QByteArray&, QSize, ImageSpool&, QIODevice&);
  struct Spooled {
    QByteArray entries;  // the dictionary's entries but the length
    qint64 offset = 0, size = 0;
  };
  QTemporaryFile file_;
  std::vector<Spooled> images_;
};

// Writes `pdf` (a complete PDF with a classic cross-reference table, as QPdfWriter writes it) to `out` with
// its image XObjects, in the order of their object numbers, replaced by `images`: each image's dictionary
// and data become the replacement's, its object number and every reference to it stay. Every image in
// `pdf` must be `placeholder` in size and there must be as many as `images`. False when `pdf` is not
// such a file, the spool cannot be read back or `out` could not take it all.
//
// QPdfWriter compresses every sample of an image it is given; the handout's boards are encoded far more
// cheaply from their small source (see EnlargeForPdf), so the writer draws a placeholder in their place
// and the file is put right here.
bool WriteWithImages(const QByteArray& pdf, QSize placeholder, ImageSpool& images, QIODevice& out);

}  // namespace quelvo
