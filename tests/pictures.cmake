# SPDX-License-Identifier: GPL-3.0-or-later
# The picture catalogue: the embedded assets against their catalogue, the JPEG stream, the strict BMP reader.
find_package(JPEG REQUIRED)
quelvo_test(picture_tests
  SOURCES picture_bmp_reader_test.cpp picture_jpeg_test.cpp picture_catalogue_test.cpp
  LIBS quelvo_pictures JPEG::JPEG)
