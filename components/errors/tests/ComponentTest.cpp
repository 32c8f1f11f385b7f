// ZelErr as the programs reach it: created by ProgID from the registry the build wrote,
// called late-bound.
#include "automation/ErrorRecord.h"
#include "automation/LateBinding.h"
#include "automation/SafeArray.h"
#include "com/ComRuntime.h"
#include "com/TypeLibrary.h"

#include <QApplication>
#include <gtest/gtest.h>

using namespace zel;

namespace {

// Only the identities the clients know; no C++ class of the component is linked.
struct OlderUserErr : IDispatch {
    static constexpr Guid iid = Guid::parse("{258A926F-255F-4E94-8616-D6A913829450}");
};
struct OlderMiscUtils : IDispatch {
    static constexpr Guid iid = Guid::parse("{4E432DFF-D0FB-4DC7-82A4-1262DC617E54}");
};

ComPtr<IDispatch> create(const char* progId) { return ComRuntime::CreateObjectAs<IDispatch>(progId); }

} // namespace

TEST(ZelErrComponent, CreatedByProgIdAndCalledLateBound) {
    ComPtr<IDispatch> err = create("ZelErr.CUserErr");
    // The object is asked for the interface by its identity alone, as a client holding nothing but
    // the GUID would do.
    EXPECT_TRUE(err.as<OlderUserErr>());
    LateBinding::call(err, "Init", {Variant(std::string(OWN_FILE))});

    SafeArray data = SafeArray::of(VT_VARIANT, {Variant("a.jpg")});
    // The raised record has to come through the late-bound call with all its fields, including the
    // text built from the message data and the help context that replaces the 0.
    try {
        LateBinding::call(err, "Raise", {Variant(1011), Variant("CApplication.WritePic!"), Variant(""), Variant(""),
                                         Variant(0), Variant(data)});
        ADD_FAILURE() << "Raise returned";
    } catch (const ErrorRecord& e) {
        EXPECT_EQ(e.number(), 1011);
        EXPECT_EQ(e.source(), "CApplication.WritePic!");
        EXPECT_EQ(e.description(), "File 'a.jpg' already exists.");
        EXPECT_EQ(e.helpContext(), 1011);
    }
    EXPECT_EQ(LateBinding::call(err, "FormatMessage", {Variant(1099)}).toString(),
              "Message '1099' was not found in the resource table.");
    // A type of 3 gives 0 instead of an error code.
    EXPECT_EQ(LateBinding::call(err, "MakeErrorCode", {Variant(7), Variant(3)}).toI4(), 0);

    // CopyErrorInfo from another error object gives back the very object it was called on.
    ComPtr<IDispatch> other = create("ZelErr.CUserErr");
    // Source is set on the other object alone, so the value read from err afterwards can only have
    // come through CopyErrorInfo.
    LateBinding::let(other, "Source", Variant("A.x!B.y!"));
    Variant same = LateBinding::call(err, "CopyErrorInfo", {Variant::fromDispatch(other.get())});
    // Comparing the raw pointers shows that the returned object is err itself and not a second
    // object with equal contents.
    EXPECT_EQ(same.toDispatch().get(), err.get());
    EXPECT_EQ(LateBinding::get(err, "Source").toString(), "A.x!B.y!");
    LateBinding::call(err, "Clear");
    EXPECT_EQ(LateBinding::get(err, "Number").toI4(), 0);
    EXPECT_EQ(LateBinding::get(err, "Source").toString(), "");
}

TEST(ZelErrComponent, MiscUtilsLateBound) {
    ComPtr<IDispatch> misc = create("ZelErr.CMiscUtils");
    EXPECT_TRUE(misc.as<OlderMiscUtils>());
    EXPECT_EQ(LateBinding::call(misc, "FormatHex", {Variant("1A"), Variant(4)}).toString(), "0x001A");
    // Part 1 is the name without folder and type. Only the last dot separates the type, so
    // "a.b.jpg" gives "a.b".
    EXPECT_EQ(LateBinding::call(misc, "ExtractFilenamePart", {Variant("/p/a.b.jpg"), Variant(1)}).toString(), "a.b");
    try {
        LateBinding::call(misc, "ExtractFilenamePart", {Variant(""), Variant(2)});
        ADD_FAILURE();
    } catch (const ErrorRecord& e) {
        EXPECT_EQ(e.number(), 9);
        EXPECT_EQ(e.source(), "CMiscUtils.ExtractFilenamePart!");
    }
    std::string folder = "kept";
    // 12345 names no folder. The call answers with a code, 0x80070057 read as a signed number,
    // instead of raising, and the string passed by reference must keep its old value.
    EXPECT_EQ(LateBinding::call(misc, "GetFolderPath", {Variant(12345), Variant::byRef(&folder)}).toI4(),
              -2147024809);
    EXPECT_EQ(folder, "kept");
}

TEST(ZelErrComponent, TypeLibraryRegisteredAsTwoPointSix) {
    const TypeLibrary* lib = nullptr;
    // The lookup goes by GUID and version 2.6. The pointer is checked before the fields are read,
    // and both checks end the test when they fail.
    ASSERT_EQ(ComRuntime::LoadRegTypeLib(Guid::parse("{4CD462AA-6470-4ACE-87D1-8F5E4A8564C3}"), 2, 6, lib), S_OK);
    ASSERT_NE(lib, nullptr);
    EXPECT_EQ(lib->name, "ZelErr2");
    EXPECT_EQ(lib->major, 2);
    EXPECT_EQ(lib->minor, 6);
    // The version inside the help text is separate from the library's own major and minor numbers.
    EXPECT_EQ(lib->helpString, "Vellmar Error Handler and Misc Utilities V1.2");
}

int main(int argc, char** argv) {
    // The application object is built first and outlives the tests. Qt takes its own options out
    // of argc and argv before googletest reads them.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
