/*
 * Keeps a picture's encoded bytes next to one image decoded from them. Loading reads the format
 * and size from the header, chooses a denominator and decodes; a later request for a finer scale
 * decodes the same bytes again. A failed load leaves the object cleared, while a failed finer
 * decode leaves the held image alone.
 */
#include "ZELGlimviewPicture.h"

#include <QBuffer>
#include <QImageReader>

#include <algorithm>

bool ZELGlimviewPicture::load(QByteArray bytes, QSize fitInto) {
  clear();
  bytes_ = std::move(bytes);
  QBuffer buffer(&bytes_);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  format_ = reader.format();
  full_ = reader.size();
  if (format_.isEmpty() || !full_.isValid() || full_.isEmpty()) {
    clear();
    return false;
  }
  scalable_ = format_ == "jpeg" || format_ == "jpg";
  QImage image;
  int d = 1;
  if (scalable_ && fitInto.isValid() && !fitInto.isEmpty())
    d = denominatorFor(std::min(double(fitInto.width()) / full_.width(), double(fitInto.height()) / full_.height()));
  if (!decode(d, image)) {
    clear();
    return false;
  }
  image_ = std::move(image);
  denominator_ = d;
  return true;
}

void ZELGlimviewPicture::clear() {
  bytes_.clear();
  format_.clear();
  full_ = QSize();
  image_ = QImage();
  denominator_ = 1;
  scalable_ = false;
}

bool ZELGlimviewPicture::ensureDenominator(int denominator) {
  // A larger denominator is coarser, so an image held at 2 already serves a request for 4 and is
  // kept.
  if (image_.isNull() || !scalable_ || denominator >= denominator_) return true;
  QImage image;
  if (!decode(denominator, image)) return false;
  image_ = std::move(image);
  denominator_ = denominator;
  return true;
}

// Tries the coarsest scale first: for 0.2, 1/8 = 0.125 is too small and 1/4 = 0.25 is enough,
// giving 4.
int ZELGlimviewPicture::denominatorFor(double shownScale) {
  for (int d : {8, 4, 2})
    if (1.0 / d >= shownScale) return d;
  return 1;
}

bool ZELGlimviewPicture::decode(int denominator, QImage& out) const {
  QByteArray copy = bytes_;  // shares the data; QBuffer needs a non-const array
  QBuffer buffer(&copy);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, format_);
  if (denominator > 1) {
    // The exact size of the decoder's scaled output, so that no second scaling follows.
    const QSize scaled((full_.width() + denominator - 1) / denominator,
                       (full_.height() + denominator - 1) / denominator);
    reader.setScaledSize(scaled);
  }
  if (!reader.read(&out) || out.isNull()) return false;
  return true;
}
