// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QImage>

namespace quelvo {

// An image for a PDF: `image` with each pixel enlarged to `scale` x `scale` samples, as a FlateDecode
// stream of PNG-predicted rows ready to be an image XObject's data.
//
// The enlarged raster is made of runs and repeated rows, so it is encoded straight from the small image:
// each sample row is filtered as PNG "Sub" (a run of one colour becomes zeros) or "Up" (a repeated row is
// all zeros), and the zeros are written as deflate matches without the raster ever being laid out. The work
// grows with the small image's pixels, not with the samples, which are `scale` squared times as many.
struct EnlargedImage {
  int width = 0;    // in samples
  int height = 0;   // in samples
  QByteArray data;  // a zlib stream (RFC 1950) of the predicted rows
  // The dictionary's entries that say how to read `data`: filter, predictor, colour space, sizes.
  QByteArray DictionaryEntries() const;
};

// `image` is Format_RGB32; `scale` is at least 1.
EnlargedImage EnlargeForPdf(const QImage& image, int scale);

}  // namespace quelvo
