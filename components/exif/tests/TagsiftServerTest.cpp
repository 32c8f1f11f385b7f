// The Tagsift server as clients meet it: registered in the build's test registry, created by
// ProgID or class id, called late-bound, with its registry entries and type library.

#include "ICTagsifter.h"
#include "TiffBuilder.h"
#include "automation/SafeArray.h"
#include "com/ComRuntime.h"
#include "com/TypeLibrary.h"
#include "registry/RegKey.h"

#include <gtest/gtest.h>

using namespace zel;

namespace {

// A key that does not open yields "<missing>", so a failed comparison shows the absence as text.
// With no name given, the key's unnamed value is read.
std::string RegGet(const std::string& path, const std::string& name = "") {
  RegKey k;
  std::string out = "<missing>";
  if (k.Open(HKEY_CLASSES_ROOT, path) == ERROR_SUCCESS)
    k.GetString(name, out);
  return out;
}

// The versioned and the version-independent ProgID must both lead to the same class id, and the
// class id's key must lead back to both. EXPECT lets one run report every entry that differs.
TEST(TagsiftServer, RegistryEntries) {
  const std::string clsid = tagsift::kClassId.toString();
  EXPECT_EQ(RegGet("Tagsift.CTagsifter.1"), "CTagsifter Class");
  EXPECT_EQ(RegGet("Tagsift.CTagsifter.1\\CLSID"), clsid);
  EXPECT_EQ(RegGet("Tagsift.CTagsifter"), "CTagsifter Class");
  EXPECT_EQ(RegGet("Tagsift.CTagsifter\\CLSID"), clsid);
  EXPECT_EQ(RegGet("Tagsift.CTagsifter\\CurVer"), "Tagsift.CTagsifter.1");
  EXPECT_EQ(RegGet("CLSID\\" + clsid), "CTagsifter Class");
  EXPECT_EQ(RegGet("CLSID\\" + clsid + "\\ProgID"), "Tagsift.CTagsifter.1");
  EXPECT_EQ(RegGet("CLSID\\" + clsid + "\\VersionIndependentProgID"), "Tagsift.CTagsifter");
  EXPECT_EQ(RegGet("CLSID\\" + clsid + "\\InprocServer32", "ThreadingModel"), "Apartment");
  // The server's path depends on where it was built, so only a part of its file name is looked
  // for; "<missing>" does not contain it, so an absent key fails here too.
  EXPECT_NE(RegGet("CLSID\\" + clsid + "\\InprocServer32").find("libTagsift"),
            std::string::npos);
  EXPECT_EQ(RegGet("CLSID\\" + clsid + "\\TypeLib"), tagsift::kLibraryId.toString());
  // This key is a mere marker: that it opens is the whole check.
  RegKey programmable;
  EXPECT_EQ(programmable.Open(HKEY_CLASSES_ROOT, "CLSID\\" + clsid + "\\Programmable"),
            ERROR_SUCCESS);
}

TEST(TagsiftServer, CreatedByProgIdAndClassIdAndCalledLateBound) {
  for (const std::string& name :
       {std::string("Tagsift.CTagsifter"), std::string("Tagsift.CTagsifter.1"),
        tagsift::kClassId.toString()}) {
    SCOPED_TRACE(name);
    ComPtr<ICTagsifter> t = ComRuntime::CreateObjectAs<ICTagsifter>(name);
    ASSERT_TRUE(t);
    ComPtr<IDispatch> d = t.as<IDispatch>();
    ASSERT_TRUE(d);

    // The text with its NUL takes 8 bytes, too many for the value field, so Build() puts it at
    // offset 38 (8 + 2 + 2 * 12 + 4), while the 3 stays inside its entry. One picture thus covers
    // both ways a value is stored.
    TiffBuilder b(ByteOrder::Motorola);
    const int ifd0 = b.Directory();
    b.Ascii(ifd0, 271, "Vellmar");
    b.Short(ifd0, 274, 3);
    auto picture = TiffBuilder::Jpeg(b.Build());

    DispId image = 0, decode = 0, exif = 0;
    // The ids come from the names, as a late-bound client gets them; ASSERT ends the test here
    // because the calls below would otherwise go out with id 0.
    ASSERT_EQ(d->GetIDsOfNames("ImageData", &image), S_OK);
    ASSERT_EQ(d->GetIDsOfNames("DecodeExif", &decode), S_OK);
    ASSERT_EQ(d->GetIDsOfNames("ExifData", &exif), S_OK);
    std::vector<Variant> args = {Variant(SafeArray::fromBytes(picture))};
    // The order matters: the picture is assigned first, then decoded, and only then is the table
    // read.
    ASSERT_EQ(d->Invoke(image, DispatchKind::Let, args, nullptr, nullptr, nullptr), S_OK);
    ASSERT_EQ(d->Invoke(decode, DispatchKind::Method, {}, nullptr, nullptr, nullptr), S_OK);
    Variant table;
    ASSERT_EQ(d->Invoke(exif, DispatchKind::Get, {}, &table, nullptr, nullptr), S_OK);
    ASSERT_EQ(table.vt(), VT_VARIANT_ARRAY);
    EXPECT_EQ(table.array().ubound(2), 2);
    // The second index goes from tag to tag in directory order, starting at 0.
    EXPECT_EQ(table.array().get(1, 0), Variant("Vellmar"));
    EXPECT_EQ(table.array().get(1, 1), Variant("3-Bottom,Right"));

    // The same through the virtual table.
    EXPECT_EQ(t->put_ImageData(Variant("not bytes")), hresultOf(0x800A03E9));
    // The same object has just decoded a good picture, so this expects that a refused assignment
    // does not leave the earlier picture to be decoded again.
    EXPECT_EQ(t->DecodeExif(), E_INVALIDARG);
  }
}

TEST(TagsiftServer, TypeLibrary) {
  const TypeLibrary* lib = nullptr;
  ASSERT_EQ(ComRuntime::LoadRegTypeLib(tagsift::kLibraryId, 1, 0, lib), S_OK);
  ASSERT_TRUE(lib);
  EXPECT_EQ(lib->name, "ZELTAGSIFTER");
  const TypeLibrary::Type* iface = lib->findInterface(ICTagsifter::iid);
  ASSERT_TRUE(iface);
  EXPECT_EQ(iface->name, "ICTagsifter");
  EXPECT_TRUE(iface->flags & TypeLibrary::Dual);
  // The loop below indexes six members, so a different count has to stop the test first.
  ASSERT_EQ(iface->members.size(), 6u);
  const char* order[] = {"OnStartPage", "OnEndPage", "ExifData", "ImageData", "ImageData",
                         "DecodeExif"};
  // ImageData stands twice under id 2, since a property's accessors share one dispatch id.
  const std::int32_t ids[] = {0x60020000, 0x60020001, 1, 2, 2, 3};
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(iface->members[i].name, order[i]);
    EXPECT_EQ(iface->members[i].dispid, ids[i]);
  }
  const TypeLibrary::Type* coclass = lib->find("CTagsifter");
  ASSERT_TRUE(coclass);
  EXPECT_EQ(coclass->guid, tagsift::kClassId);
}

} // namespace
