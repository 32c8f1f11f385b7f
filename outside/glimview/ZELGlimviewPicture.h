#pragma once
// One picture of the picture box: the file's bytes, kept so that the file may go right after
// it was taken, and the decoded image at the scale the view needs. JPEG pictures are decoded
// at 1/1, 1/2, 1/4 or 1/8 of their size (the decoder's own scaling), so a big picture shown
// in a small view costs a fraction of a full decode; other formats (TIFF, PNG, BMP, GIF ...)
// are decoded at full size.

#include <QByteArray>
#include <QImage>
#include <QSize>

class ZELGlimviewPicture {
 public:
  // Takes the bytes of a picture file and decodes them: at full size, or, when fitInto is a
  // non-empty size, at the coarsest scale that still fills the picture fitted into it. False,
  // with the picture empty, when the bytes are no picture that can be read.
  bool load(QByteArray bytes, QSize fitInto = QSize());
  void clear();

  bool isNull() const { return image_.isNull(); }
  // The picture's own size, whatever scale it was decoded at.
  QSize fullSize() const { return full_; }
  const QImage& image() const { return image_; }
  int denominator() const { return denominator_; }
  bool scalable() const { return scalable_; }

  // Decodes again at a finer scale when the one held is coarser than `denominator`
  // (nothing to do otherwise). False when decoding fails (the held image stays).
  bool ensureDenominator(int denominator);

  // The coarsest scale (1, 2, 4 or 8) whose image is still at least `shownScale` times the
  // full size (shownScale: the drawing scale, 1.0 = actual size).
  static int denominatorFor(double shownScale);

 private:
  bool decode(int denominator, QImage& out) const;

  QByteArray bytes_;
  QByteArray format_;
  QSize full_;
  QImage image_;
  int denominator_ = 1;
  bool scalable_ = false;
};
