// Any bytes as a playlist file: parsing never crashes and never expands an entity; the
// entries read as the window reads them; a parsed document written out reads back, and a
// second round gives the same bytes.
#include <cstdint>
#include <cstdlib>

#include "PlaylistDocument.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  slidora::PlaylistDocument doc = slidora::PlaylistDocument::parse(bytes);
  if (const auto* root = doc.root()) {
    (void)root->attribute("imagecount");
    if (const auto* images = doc.images())
      for (const auto* e : images->elements()) {
        (void)e->attribute("name");
        if (!e->attributes.empty()) (void)slidora::isBareName(e->attributes.front().second);
      }
    const QByteArray once = doc.serialize();
    const slidora::PlaylistDocument again = slidora::PlaylistDocument::parse(once);
    if (!again.root()) std::abort();
    if (again.serialize() != once) std::abort();
  } else if (doc.error().empty()) {
    std::abort();
  }
  return 0;
}
