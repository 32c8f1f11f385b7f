// Reading the EXIF data of the same 200 JPEG pictures from memory: Tagsift's decoder against
// libexiv2. Both produce, per picture, every entry's tag, type, count and value.

#include "BenchPictures.h"
#include "CExifDecoder.h"
#include "CTagsifter.h"
#include "automation/SafeArray.h"

#include <benchmark/benchmark.h>
#include <exiv2/exiv2.hpp>

#include <string>
#include <vector>

namespace {

const std::vector<std::vector<std::uint8_t>>& Pictures() {
  static const auto pictures = MakeBenchPictures(200);
  return pictures;
}

// Tagsift: header search, directory walk and the formatted tag table.
void BM_Tagsift_Decode(benchmark::State& state) {
  const auto& pictures = Pictures();
  std::vector<zel::ExifRow> rows;
  std::size_t entries = 0;
  for (auto _ : state) {
    for (const auto& picture : pictures) {
      zel::CExifDecoder decoder;
      decoder.Decode(picture, rows);
      entries += rows.size();
      benchmark::DoNotOptimize(rows.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * pictures.size());
  state.counters["entries/picture"] =
      double(entries) / double(state.iterations() * pictures.size());
}
BENCHMARK(BM_Tagsift_Decode)->Unit(benchmark::kMicrosecond);

// The component's object as its clients use it: a new CTagsifter per picture, the bytes
// copied into ImageData, DecodeExif, and a copy of the Variant table read from ExifData.
void BM_Tagsift_Object(benchmark::State& state) {
  const auto& pictures = Pictures();
  std::vector<zel::Variant> arrays;
  for (const auto& picture : pictures)
    arrays.emplace_back(zel::SafeArray::fromBytes(std::span<const std::uint8_t>(picture)));
  for (auto _ : state) {
    for (const auto& bytes : arrays) {
      auto tagsifter = zel::CTagsifter::create();
      tagsifter->put_ImageData(bytes);
      tagsifter->DecodeExif();
      zel::Variant table;
      tagsifter->get_ExifData(&table);
      benchmark::DoNotOptimize(table);
    }
  }
  state.SetItemsProcessed(state.iterations() * pictures.size());
}
BENCHMARK(BM_Tagsift_Object)->Unit(benchmark::kMicrosecond);

// The same without the copy of the picture bytes: objects made and given their pictures
// beforehand, DecodeExif and the ExifData read timed.
void BM_Tagsift_ObjectDecodeOnly(benchmark::State& state) {
  const auto& pictures = Pictures();
  std::vector<zel::ComPtr<zel::CTagsifter>> objects;
  for (const auto& picture : pictures) {
    objects.push_back(zel::CTagsifter::create());
    objects.back()->put_ImageData(
        zel::Variant(zel::SafeArray::fromBytes(std::span<const std::uint8_t>(picture))));
  }
  for (auto _ : state) {
    for (const auto& tagsifter : objects) {
      tagsifter->DecodeExif();
      zel::Variant table;
      tagsifter->get_ExifData(&table);
      benchmark::DoNotOptimize(table);
    }
  }
  state.SetItemsProcessed(state.iterations() * pictures.size());
}
BENCHMARK(BM_Tagsift_ObjectDecodeOnly)->Unit(benchmark::kMicrosecond);

// libexiv2, metadata read only (the parse behind every entry).
void BM_Exiv2_ReadMetadata(benchmark::State& state) {
  const auto& pictures = Pictures();
  for (auto _ : state) {
    for (const auto& picture : pictures) {
      auto image = Exiv2::ImageFactory::open(picture.data(), long(picture.size()));
      image->readMetadata();
      benchmark::DoNotOptimize(image->exifData().count());
    }
  }
  state.SetItemsProcessed(state.iterations() * pictures.size());
}
BENCHMARK(BM_Exiv2_ReadMetadata)->Unit(benchmark::kMicrosecond);

// libexiv2, metadata read and a table of key, value text, tag, type and count per entry:
// the same result as Tagsift's table.
void BM_Exiv2_ReadMetadataAndTable(benchmark::State& state) {
  struct Row {
    std::string name, value;
    int tag, type;
    long count;
  };
  const auto& pictures = Pictures();
  std::vector<Row> rows;
  for (auto _ : state) {
    for (const auto& picture : pictures) {
      auto image = Exiv2::ImageFactory::open(picture.data(), long(picture.size()));
      image->readMetadata();
      rows.clear();
      for (const auto& datum : image->exifData())
        rows.push_back({datum.tagName(), datum.value().toString(), datum.tag(),
                        int(datum.typeId()), datum.count()});
      benchmark::DoNotOptimize(rows.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * pictures.size());
}
BENCHMARK(BM_Exiv2_ReadMetadataAndTable)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
  Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
  Pictures(); // made before any timing
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
