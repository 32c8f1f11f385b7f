// libFuzzer target: any bytes as a picture file, to the picture box (read, decoded at the
// scale of a fitted view and at full size, drawn) and, through the EXIF reader, as a table
// to the EXIF window's refill. Each must end with a picture, an empty view or a refusal,
// never read outside the bytes (AddressSanitizer) or run into undefined behaviour.
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTreeWidget>

#include <cstdint>
#include <cstdlib>

#include "CMiscUtils.h"
#include "CTagsifter.h"
#include "ZELGlimviewWindow.h"
#include "automation/SafeArray.h"
#include "frmExifData.h"

namespace {
QApplication* app = nullptr;
}

// The font configuration library keeps caches for the process's life, which the leak check
// at the end would count; they are not the picture box's.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  app = new QApplication(*argc, *argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  {
    ZELGlimviewWindow view;
    view.resize(64, 48);
    view.setFitToWindow(true);
    const bool shown = view.loadBytes(bytes);
    if (shown != view.hasPicture()) std::abort();
    QImage canvas(64, 48, QImage::Format_RGB32);
    view.render(&canvas);
    if (shown) {
      view.setFitToWindow(false);  // full size, decoded again from the held bytes
      view.setZoomPercent(10);
      view.render(&canvas);
    }
  }
  auto tagsifter = zel::CTagsifter::create();
  if (tagsifter->put_ImageData(zel::Variant(zel::SafeArray::fromBytes({data, size}))) != zel::S_OK) std::abort();
  tagsifter->DecodeExif();
  zel::Variant table;
  tagsifter->get_ExifData(&table);
  static zel::CMiscUtils utils;
  QTreeWidget lv;
  lv.setColumnCount(2);
  try {
    frmExifData::FillRows(&lv, table, utils);
  } catch (const zel::ErrorRecord&) {
  }
  return 0;
}
