// The SCSI generic device list: "sg<n>" entries in number order, only character devices
// opened, and the INQUIRY identity fields.
#include "GenericDeviceFolder.h"

#include <filesystem>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

using zel::scsi::GenericDeviceFolder;

TEST(GenericDeviceFolder, ListsSgEntriesInNumberOrderAndOpensOnlyCharacterDevices)
{
    // mkdtemp writes the final name over the X's in place, so the folder's name is taken from the
    // pattern only after the call.
    std::string pattern = (std::filesystem::temp_directory_path() / "zel-sg-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const std::string dir = pattern;
    // As text "sg10" sorts before "sg2", so the expected order holds only if the numbers are
    // compared. The other three names have no number after "sg" or another prefix and must be left
    // out.
    for (const char* name : {"sg10", "sg2", "sgx", "sda", "sg"})
        std::ofstream(dir + "/" + name) << "x";
    GenericDeviceFolder folder(dir);
    EXPECT_EQ(folder.Paths(), (std::vector<std::string>{dir + "/sg2", dir + "/sg10"}));
    int error = 0;
    // "sg2" exists but is an ordinary file, which gives ENODEV; "sg3" was not made, which gives
    // ENOENT.
    EXPECT_EQ(GenericDeviceFolder::Open(dir + "/sg2", true, error), nullptr);
    EXPECT_EQ(error, ENODEV);
    EXPECT_EQ(GenericDeviceFolder::Open(dir + "/sg3", true, error), nullptr);
    EXPECT_EQ(error, ENOENT);
    EXPECT_TRUE(GenericDeviceFolder(dir + "/none").Paths().empty());
    EXPECT_EQ(GenericDeviceFolder(dir + "/none").Probe(), GenericDeviceFolder::Access::None);
    for (const char* name : {"sg10", "sg2", "sgx", "sda", "sg"})
        ::unlink((dir + "/" + name).c_str());
    ::rmdir(dir.c_str());
}

TEST(GenericDeviceFolder, InquiryIdentity)
{
    std::string bytes(36, ' ');
    bytes.replace(8, 7, "KORVATH");
    bytes.replace(16, 11, "YARV DSC V3");
    // The fourth revision byte is a NUL, which must go just as the padding space after the seven
    // letters of the vendor does.
    bytes.replace(32, 4, "1.0\0", 4);
    const std::span<const std::uint8_t> data(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    const auto id = zel::scsi::ParseInquiry(data);
    EXPECT_EQ(id.vendor, "KORVATH");
    EXPECT_EQ(id.product, "YARV DSC V3");
    EXPECT_EQ(id.revision, "1.0");
    // Twenty bytes end four into the product field, which starts at 16, so "YARV" is left of it.
    // The revision at 32 lies wholly beyond the end and must come out empty.
    const auto shortId = zel::scsi::ParseInquiry(data.first(20));
    EXPECT_EQ(shortId.vendor, "KORVATH");
    EXPECT_EQ(shortId.product, "YARV");
    EXPECT_EQ(shortId.revision, "");
}
