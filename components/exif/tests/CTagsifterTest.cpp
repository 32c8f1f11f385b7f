// The EXIF reader object through its virtual table and through IDispatch: the picture bytes
// it keeps, the shape of the tag table, the error of a wrong ImageData write, the results of
// DecodeExif, and the page objects of OnStartPage.

#include "CTagsifter.h"
#include "IScriptingContext.h"
#include "TiffBuilder.h"
#include "automation/SafeArray.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace zel;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Wraps raw bytes as the one-dimensional byte array Variant that put_ImageData accepts.
Variant ByteArray(const Bytes& bytes) { return Variant(SafeArray::fromBytes(bytes)); }

// IFD0 of 12 entries, IFD1 of 6, an Exif directory of 30; no GPS directory.
Bytes Picture49(std::uint32_t* exifOffset = nullptr) {
  // Tables made from this picture list the directories in the order IFD0, IFD1, Exif. IFD0 fills
  // rows 0 to 11, IFD1 rows 12 to 17 and Exif rows 18 to 47, so adding or moving an entry here
  // shifts the row numbers that TableShapeAndCellTypes relies on.
  TiffBuilder b(ByteOrder::Intel);
  const int ifd0 = b.Directory(), ifd1 = b.Directory(), exif = b.Directory();
  b.Ascii(ifd0, 271, "Vellmar");
  b.Short(ifd0, 274, 6);
  b.Rational(ifd0, 282, {{72, 1}});
  b.Long(ifd0, 256, 3000000000u);
  for (int i = 0; i < 7; ++i)
    b.Short(ifd0, std::uint16_t(50000 + i), i);
  b.Pointer(ifd0, 34665, exif);
  for (int i = 0; i < 6; ++i)
    b.Long(ifd1, std::uint16_t(513 + i), 100 + i);
  b.Chain(ifd0, ifd1);
  b.Undefined(exif, 37500, {1, 2, 3, 4, 5, 6});
  b.Undefined(exif, 41730, {2, 0, 2, 0, 0, 1, 1, 2});
  // Three SHORT values under one tag, so that the cell has to be an array and not a single number.
  b.Entry(exif, 258, 3, 3, {8, 8, 8});
  // Tag 5 belongs to the GPS set but sits in the Exif directory here; its row still gets the GPS
  // name and text.
  b.Entry(exif, 5, 1, 1, {0});
  for (int i = 0; i < 26; ++i)
    b.Short(exif, std::uint16_t(41000 + i), i);
  Bytes tiff = b.Build();
  if (exifOffset)
    *exifOffset = b.OffsetOf(exif);
  // The offset handed out above counts from the start of the TIFF block; the JPEG wrapping is
  // added afterwards and does not change it.
  return TiffBuilder::Jpeg(tiff);
}

// Gives an object that holds both a picture and its table. The checks are EXPECT and not ASSERT
// because gtest's fatal assertions need a function that returns void; after a failure the object
// is still returned.
ComPtr<CTagsifter> Decoded(const Bytes& picture) {
  auto t = CTagsifter::create();
  EXPECT_EQ(t->put_ImageData(ByteArray(picture)), S_OK);
  EXPECT_EQ(t->DecodeExif(), S_OK);
  return t;
}

Variant Table(CTagsifter& t) {
  Variant v;
  EXPECT_EQ(t.get_ExifData(&v), S_OK);
  return v;
}

TEST(CTagsifter, FreshObjectHoldsNothing) {
  auto t = CTagsifter::create();
  // Both start out non-empty, so the isEmpty checks prove that the getters overwrite what the
  // caller passed in.
  Variant exif = Variant(1), image = Variant(2);
  EXPECT_EQ(t->get_ExifData(&exif), S_OK);
  EXPECT_EQ(t->get_ImageData(&image), S_OK);
  EXPECT_TRUE(exif.isEmpty());
  EXPECT_TRUE(image.isEmpty());
  EXPECT_EQ(t->DecodeExif(), E_INVALIDARG);
  EXPECT_TRUE(Table(*t).isEmpty());
}

TEST(CTagsifter, ImageDataKeepsItsOwnCopy) {
  auto t = CTagsifter::create();
  Variant picture = ByteArray({0xFF, 0xD8, 0x01, 0x02});
  ASSERT_EQ(t->put_ImageData(picture), S_OK);
  // Byte 2 goes from 0x01 to 0x77 in the caller's array; the object must still return 0x01.
  picture.array().bytes()[2] = 0x77; // the caller's array changes later
  Variant first, second;
  ASSERT_EQ(t->get_ImageData(&first), S_OK);
  EXPECT_EQ(first.vt(), VT_BYTE_ARRAY);
  EXPECT_EQ(first.array().bytes(), (Bytes{0xFF, 0xD8, 0x01, 0x02}));
  first.array().bytes()[0] = 0; // and so does a copy read out
  ASSERT_EQ(t->get_ImageData(&second), S_OK);
  EXPECT_EQ(second.array().bytes(), (Bytes{0xFF, 0xD8, 0x01, 0x02}));
}

TEST(CTagsifter, ImageDataRefusesAnythingButAOneDimensionalByteArray) {
  Bytes bytes = {1, 2, 3};
  // Declared before the list because the by-reference Variant below is built from its address.
  SafeArray byRefTarget = SafeArray::fromBytes(bytes);
  const std::pair<const char*, Variant> wrong[] = {
      {"two-dimensional byte array", Variant(SafeArray::twoDim(VT_UI1, 0, 1, 0, 1))},
      {"string", Variant("abc")},
      {"by-reference byte array", Variant::byRef(&byRefTarget)},
      {"array of longs", Variant(SafeArray::of(VT_I4, {1, 2}))},
      {"array of variants", Variant(SafeArray::of(VT_VARIANT, {1, 2}))},
      {"Empty", Variant()},
      {"a number", Variant(5)},
  };
  for (const auto& [what, value] : wrong) {
    SCOPED_TRACE(what);
    // A new decoded object for each value, so that there is a picture to lose and a table to keep.
    // A refused write drops the former and leaves the latter.
    auto t = Decoded(Picture49());
    const Variant tableBefore = Table(*t);
    // Through the virtual table: error 1001 as a status.
    EXPECT_EQ(t->put_ImageData(value), hresultOf(0x800A03E9));
    Variant image = Variant(1);
    ASSERT_EQ(t->get_ImageData(&image), S_OK);
    EXPECT_TRUE(image.isEmpty()) << "the picture held before is gone";
    EXPECT_EQ(Table(*t), tableBefore) << "the table stays";
    // Through IDispatch: the number, the description and help context 0. (A late-bound
    // caller's by-reference argument is passed as the value it refers to.)
    if (std::string(what) == "by-reference byte array")
      continue;
    ErrorRecord error;
    std::vector<Variant> args = {value};
    EXPECT_EQ(t->Invoke(tagsift::kDispImageData, DispatchKind::Let, args, nullptr, &error,
                        nullptr),
              DISP_E_EXCEPTION);
    // The low word of 0x800A03E9 is 0x3E9, which is 1001, so both routes report the same error.
    EXPECT_EQ(error.number(), 1001);
    EXPECT_EQ(error.description(), "Type Mismatch. ImageData parameter requires a "
                                   "one-dimensional byte array passed by reference");
    EXPECT_EQ(error.helpContext(), 0);
    // The refused write left no picture, so decoding fails as on a fresh object even though an old
    // table is still readable.
    EXPECT_EQ(t->DecodeExif(), E_INVALIDARG);
  }
}

TEST(CTagsifter, LateBoundByReferenceArrayIsTheArray) {
  auto t = CTagsifter::create();
  SafeArray bytes = SafeArray::fromBytes(Bytes{0xFF, 0xD8, 0xFF, 0xD9});
  // The same kind of argument is refused by a direct put_ImageData call; Invoke resolves the
  // reference first, so the setter sees a plain byte array.
  std::vector<Variant> args = {Variant::byRef(&bytes)};
  ASSERT_EQ(t->Invoke(tagsift::kDispImageData, DispatchKind::Let, args, nullptr, nullptr,
                      nullptr),
            S_OK);
  // Passing by reference must not tie the object to the caller's array: the stored first byte
  // stays 0xFF.
  bytes.bytes()[0] = 0;
  Variant image;
  ASSERT_EQ(t->get_ImageData(&image), S_OK);
  EXPECT_EQ(image.array().bytes(), (Bytes{0xFF, 0xD8, 0xFF, 0xD9}));
}

TEST(CTagsifter, TableShapeAndCellTypes) {
  std::uint32_t exifOffset = 0;
  auto t = Decoded(Picture49(&exifOffset));
  const Variant table = Table(*t);
  ASSERT_EQ(table.vt(), VT_VARIANT_ARRAY);
  const SafeArray& a = table.array();
  ASSERT_EQ(a.dims(), 2);
  EXPECT_EQ(a.lbound(1), 0);
  EXPECT_EQ(a.ubound(1), 4);
  EXPECT_EQ(a.lbound(2), 0);
  // Dimension 1 is the column and dimension 2 the row. The 12 + 6 + 30 entries take rows 0 to 47,
  // and one extra Empty row makes the upper bound 48.
  ASSERT_EQ(a.ubound(2), 48);
  for (int c = 0; c < 5; ++c)
    EXPECT_TRUE(a.get(c, 48).isEmpty()) << "the last row is Empty, column " << c;

  // Row 0: Make
  EXPECT_EQ(a.get(0, 0), Variant("Make"));
  EXPECT_EQ(a.get(1, 0), Variant("Vellmar"));
  // Column 2 holds the tag number and column 3 the TIFF field type, here 2 for ASCII. Both are
  // 32-bit integers whatever the type of the value in column 1.
  EXPECT_EQ(a.get(2, 0), Variant(271));
  EXPECT_EQ(a.get(3, 0), Variant(2));
  EXPECT_EQ(a.get(2, 0).vt(), VT_I4);
  EXPECT_EQ(a.get(3, 0).vt(), VT_I4);
  EXPECT_EQ(a.get(4, 0).vt(), VT_I4);
  // Orientation, XResolution (an array of two longs from 0), a LONG above 2^31 - 1
  EXPECT_EQ(a.get(1, 1), Variant("6-Right,Top"));
  // Column 1 has the readable text, while column 4 keeps the bare number.
  EXPECT_EQ(a.get(4, 1), Variant(6));
  // A rational is not divided: 72/1 stays as numerator and denominator.
  const Variant resolution = a.get(1, 2);
  EXPECT_EQ(resolution.vt(), VT_ARRAY | VT_I4);
  EXPECT_EQ(resolution.array().lbound(), 0);
  EXPECT_EQ(resolution.array(), SafeArray::of(VT_I4, {72, 1}));
  // 3000000000 does not fit a signed 32-bit integer, so column 1 turns to a double. Column 4 stays
  // 32-bit and wraps: 3000000000 - 4294967296 = -1294967296.
  EXPECT_EQ(a.get(1, 3).vt(), VT_R8);
  EXPECT_EQ(a.get(1, 3).toDouble(), 3000000000.0);
  EXPECT_EQ(a.get(4, 3), Variant(int(3000000000u)));
  // An unnamed tag, a plain SHORT
  EXPECT_EQ(a.get(0, 4), Variant("50000"));
  // Row 5 is the second of the seven SHORT entries, tag 50001, whose value is 1.
  EXPECT_EQ(a.get(1, 5), Variant(1));
  // The Exif pointer's row: its offset in columns 1 and 4
  EXPECT_EQ(a.get(0, 11), Variant("ExifIFDPointer"));
  EXPECT_EQ(a.get(1, 11), Variant(int(exifOffset)));
  EXPECT_EQ(a.get(4, 11), Variant(int(exifOffset)));
  // IFD1
  EXPECT_EQ(a.get(0, 12), Variant("JPEGInterchangeFormat"));
  // Exif directory: maker note, colour-filter pattern, BitsPerSample, GPSAltitudeRef
  const Variant note = a.get(1, 18);
  EXPECT_EQ(note.vt(), VT_BYTE_ARRAY);
  EXPECT_EQ(note.array().bytes(), (Bytes{1, 2, 3, 4, 5, 6}));
  // The eight bytes 2,0,2,0,0,1,1,2 are read as two little-endian shorts, 2 and 2, followed by
  // four colour codes. That makes 2 + 4 = 6 elements, with code 0 shown as "r" and code 2 as "b".
  const Variant cfa = a.get(1, 19);
  ASSERT_EQ(cfa.vt(), VT_VARIANT_ARRAY);
  ASSERT_EQ(cfa.array().count(), 6u);
  EXPECT_EQ(cfa.array().get(0).vt(), VT_I2);
  EXPECT_EQ(cfa.array().get(0), Variant(short(2)));
  EXPECT_EQ(cfa.array().get(1), Variant(short(2)));
  EXPECT_EQ(cfa.array().get(2), Variant("r"));
  EXPECT_EQ(cfa.array().get(5), Variant("b"));
  EXPECT_EQ(a.get(1, 20), Variant(SafeArray::of(VT_I4, {8, 8, 8})));
  EXPECT_EQ(a.get(1, 21), Variant("0-Sea level"));
  // The last filled row: 18 rows before the Exif directory, four special entries, then the 26th
  // SHORT, with tag 41000 + 25.
  EXPECT_EQ(a.get(0, 47), Variant("41025"));
}

TEST(CTagsifter, DecodeResults) {
  { // No EXIF: S_FALSE, the table stays Empty on a fresh object...
    auto t = CTagsifter::create();
    // Only the JPEG start and end markers, with no segment between them that could carry EXIF.
    ASSERT_EQ(t->put_ImageData(ByteArray({0xFF, 0xD8, 0xFF, 0xD9})), S_OK);
    EXPECT_EQ(t->DecodeExif(), S_FALSE);
    EXPECT_TRUE(Table(*t).isEmpty());
    // ...and as it was after an earlier decode.
    ASSERT_EQ(t->put_ImageData(ByteArray(Picture49())), S_OK);
    ASSERT_EQ(t->DecodeExif(), S_OK);
    const Variant before = Table(*t);
    // Neither a JPEG nor a TIFF header. The table then still describes the previous picture, so a
    // caller has to look at S_FALSE and not at the table to know whether this picture had data.
    ASSERT_EQ(t->put_ImageData(ByteArray({'B', 'M', 0, 0, 0, 0, 0, 0})), S_OK);
    EXPECT_EQ(t->DecodeExif(), S_FALSE);
    EXPECT_EQ(Table(*t), before);
  }
  { // IFD0 offset 0: S_OK and a table of one empty row
    TiffBuilder b(ByteOrder::Motorola);
    b.Directory();
    // The header points to no directory at all, so the entry count is 0 and only the closing Empty
    // row remains. This differs from S_FALSE, where no table is built. The picture is also a bare
    // TIFF, without the JPEG wrapping.
    b.FirstOffset(0);
    auto t = Decoded(b.Build());
    const Variant table = Table(*t);
    ASSERT_EQ(table.vt(), VT_VARIANT_ARRAY);
    EXPECT_EQ(table.array().ubound(1), 4);
    EXPECT_EQ(table.array().ubound(2), 0);
    for (int c = 0; c < 5; ++c)
      EXPECT_TRUE(table.array().get(c, 0).isEmpty());
  }
  { // Decoding again rebuilds the same table; two reads are independent copies
    auto t = Decoded(Picture49());
    Variant first = Table(*t);
    ASSERT_EQ(t->DecodeExif(), S_OK);
    Variant second = Table(*t);
    EXPECT_EQ(first, second);
    // Changes only the copy in the caller's hands; the next read still shows "Make".
    first.array().put(0, 0, Variant("changed"));
    EXPECT_EQ(Table(*t).array().get(0, 0), Variant("Make"));
  }
  { // A hostile picture (rows far beyond the cap) has no EXIF data for the client
    TiffBuilder b(ByteOrder::Intel);
    const int d = b.Directory();
    // Each entry claims 0xFFFFFFFF rationals of 8 bytes, about 34 GB, in a file far below 1 MB.
    // The answer has to be S_FALSE, with no partial table left behind.
    for (int i = 0; i < 3000; ++i)
      b.Field(d, 282, 5, 0xFFFFFFFFu, 8);
    Bytes tiff = b.Build();
    tiff.resize(tiff.size() + 100000, 0x11);
    auto t = CTagsifter::create();
    ASSERT_EQ(t->put_ImageData(ByteArray(tiff)), S_OK);
    EXPECT_EQ(t->DecodeExif(), S_FALSE);
    EXPECT_TRUE(Table(*t).isEmpty());
  }
}

TEST(CTagsifter, LateBound) {
  auto t = CTagsifter::create();
  ComPtr<IDispatch> d = t.template as<IDispatch>();
  ASSERT_TRUE(d);
  DispId id = 0;
  // Names are matched without regard to case, as late-bound script callers expect. The numbers are
  // part of the contract, since Invoke is called with them below.
  EXPECT_EQ(d->GetIDsOfNames("imagedata", &id), S_OK);
  EXPECT_EQ(id, 2);
  EXPECT_EQ(d->GetIDsOfNames("EXIFDATA", &id), S_OK);
  EXPECT_EQ(id, 1);
  EXPECT_EQ(d->GetIDsOfNames("DecodeExif", &id), S_OK);
  EXPECT_EQ(id, 3);
  EXPECT_EQ(d->GetIDsOfNames("OnStartPage", &id), S_OK);
  EXPECT_EQ(id, 0x60020000);
  EXPECT_EQ(d->GetIDsOfNames("Nothing", &id), DISP_E_UNKNOWNNAME);

  std::vector<Variant> picture = {ByteArray(Picture49())};
  ASSERT_EQ(d->Invoke(2, DispatchKind::Let, picture, nullptr, nullptr, nullptr), S_OK);
  // Starts as 7 to show that a method without a return value sets the result to Empty.
  Variant result = Variant(7);
  ASSERT_EQ(d->Invoke(3, DispatchKind::Method, {}, &result, nullptr, nullptr), S_OK);
  EXPECT_TRUE(result.isEmpty());
  ASSERT_EQ(d->Invoke(1, DispatchKind::Get, {}, &result, nullptr, nullptr), S_OK);
  EXPECT_EQ(result.array().ubound(2), 48);
  // The id exists but not for this kind of call, which gives the same code as the unknown id 99.
  EXPECT_EQ(d->Invoke(1, DispatchKind::Let, picture, nullptr, nullptr, nullptr),
            DISP_E_MEMBERNOTFOUND) << "ExifData cannot be written";
  EXPECT_EQ(d->Invoke(99, DispatchKind::Method, {}, nullptr, nullptr, nullptr),
            DISP_E_MEMBERNOTFOUND);

  // DecodeExif without a picture: the failure comes back as an error.
  auto empty = CTagsifter::create();
  ErrorRecord error;
  // Invoke itself reports only DISP_E_EXCEPTION; the real cause, E_INVALIDARG, travels in the
  // error record.
  EXPECT_EQ(empty->Invoke(3, DispatchKind::Method, {}, nullptr, &error, nullptr),
            DISP_E_EXCEPTION);
  EXPECT_EQ(error.number(), ErrorRecord::fromHResult(E_INVALIDARG).number());

  // The member table describes the interface, in its order.
  const DispatchTable* table = t->GetTypeInfo();
  ASSERT_TRUE(table);
  ASSERT_EQ(table->members().size(), 6u);
  EXPECT_TRUE(table->answers(ICTagsifter::iid));
}

TEST(CTagsifter, InterfacesAnswered) {
  auto t = CTagsifter::create();
  for (const Guid& iid : {IUnknown::iid, IDispatch::iid, ICTagsifter::iid}) {
    void* p = nullptr;
    EXPECT_EQ(t->QueryInterface(iid, &p), S_OK);
    // A successful QueryInterface adds a reference that the caller must give back. The cast holds
    // because COM interfaces all begin with the IUnknown methods.
    static_cast<IUnknown*>(p)->Release();
  }
  void* p = nullptr;
  EXPECT_EQ(t->QueryInterface(IScriptingContext::iid, &p), E_NOINTERFACE);
  EXPECT_EQ(p, nullptr);
}

// --- OnStartPage -------------------------------------------------------------------------

class PageObject : public ComObject<PageObject, IScriptingContext> {
public:
  // Stubs: the tests need a page object only for its reference count, so its getters have nothing
  // to return.
  HRESULT get_Request(IUnknown**) override { return E_NOTIMPL; }
  HRESULT get_Response(IUnknown**) override { return E_NOTIMPL; }
  HRESULT get_Server(IUnknown**) override { return E_NOTIMPL; }
  HRESULT get_Session(IUnknown**) override { return E_NOTIMPL; }
  HRESULT get_Application(IUnknown**) override { return E_NOTIMPL; }
};

// Stands in for the server's context. It keeps one reference to each of five page objects, records
// the order in which they are requested, and can be told to fail at one of them.
class ScriptingContext : public ComObject<ScriptingContext, IScriptingContext> {
public:
  ComPtr<PageObject> objects[5] = {PageObject::create(), PageObject::create(),
                                   PageObject::create(), PageObject::create(),
                                   PageObject::create()};
  // An index from 0 to 4 makes that request fail; -1 matches none.
  int failAt = -1;
  std::vector<int> asked;

  // The request is logged before the failure check, so a failed one also shows in asked. On
  // failure no reference is added and out is left untouched.
  HRESULT Give(int i, IUnknown** out) {
    asked.push_back(i);
    if (i == failAt)
      return E_FAIL;
    // This reference belongs to the caller, who has to release it.
    objects[i]->AddRef();
    *out = objects[i]->identity();
    return S_OK;
  }
  HRESULT get_Request(IUnknown** out) override { return Give(0, out); }
  HRESULT get_Response(IUnknown** out) override { return Give(1, out); }
  HRESULT get_Server(IUnknown** out) override { return Give(2, out); }
  HRESULT get_Session(IUnknown** out) override { return Give(3, out); }
  HRESULT get_Application(IUnknown** out) override { return Give(4, out); }

  // References held by others than this context.
  int Held(int i) {
    // Release returns the remaining count, so the pair reads it without changing it. With one
    // outside holder the count goes 2, 3, 2, and taking off this context's own reference leaves 1.
    objects[i]->AddRef();
    return int(objects[i]->Release()) - 1;
  }
};

TEST(CTagsifter, OnStartPageTakesThePageObjects) {
  auto t = CTagsifter::create();
  EXPECT_EQ(t->OnStartPage(nullptr), E_POINTER);
  // A valid COM object that lacks IScriptingContext, so the query inside OnStartPage is what
  // fails.
  auto notAContext = CTagsifter::create();
  EXPECT_EQ(t->OnStartPage(notAContext->identity()), E_NOINTERFACE);

  auto context = ScriptingContext::create();
  ASSERT_EQ(t->OnStartPage(context->identity()), S_OK);
  EXPECT_TRUE(t->startedPage());
  EXPECT_EQ(context->asked, (std::vector<int>{0, 1, 2, 3, 4}));
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(context->Held(i), 1) << i;
  ASSERT_EQ(t->OnEndPage(), S_OK);
  EXPECT_FALSE(t->startedPage());
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(context->Held(i), 0) << i;

  // A failing request: its code comes back and what this call took is released.
  auto failing = ScriptingContext::create();
  // Request, Response and Server have been handed out by then; all three must be back at 0
  // afterwards.
  failing->failAt = 3; // Session
  EXPECT_EQ(t->OnStartPage(failing->identity()), E_FAIL);
  EXPECT_FALSE(t->startedPage());
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(failing->Held(i), 0) << i;

  // The final release lets the page objects go.
  {
    // The first object gave up its references in OnEndPage, so the count of 1 below comes from
    // holder alone. Leaving the block without OnEndPage must release it too.
    auto holder = CTagsifter::create();
    ASSERT_EQ(holder->OnStartPage(context->identity()), S_OK);
    EXPECT_EQ(context->Held(0), 1);
  }
  EXPECT_EQ(context->Held(0), 0);
}

} // namespace
