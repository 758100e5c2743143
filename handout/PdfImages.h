// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QSize>
#include <vector>

#include "handout/EnlargedImage.h"

namespace quelvo {

// Writes `pdf` (a complete PDF with a classic cross-reference table, as QPdfWriter writes it) to `out` with
// its image XObjects, in the order of their object numbers, replaced by `images`: each image's dictionary
// and data become the replacement's, its object number and every reference to it stay. Every image in
// `pdf` must be `placeholder` in size and there must be as many as `images`. False when `pdf` is not
// such a file or `out` could not take it all.
//
// QPdfWriter compresses every sample of an image it is given; the handout's boards are encoded far more
// cheaply from their small source (see EnlargeForPdf), so the writer draws a placeholder in their place
// and the file is put right here.
bool WriteWithImages(const QByteArray& pdf, QSize placeholder, const std::vector<EnlargedImage>& images,
                     QIODevice& out);

}  // namespace quelvo
