// The writers' list (platform/files/tests/user-file-writers.txt): Dravik's saves (pictures,
// downloads, capture settings) go through WriteCompleteFile, the whole-file writer.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "app/CompleteFile.h"
#include "errors/_w32_error.h"
#include "files/WholeFile.h"
#include "testing/FileFixtures.h"

namespace {

TEST(UserFileWriter, DravikSaves) {
    zel::testing::BuildFolder folder("writer-dravik");
    ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
    const std::uint8_t picture[] = {0xFF, 0xD8, 0xFF, 0xD9};
    zel::testing::expectSavedThroughTheWriter(
        folder, "Picture 1.jpg", [](const std::string& p) { zel::testing::putFile(p, "an older picture"); },
        [&](const std::string& path, const std::string& node) {
            zel::files::setSwapBeforePlace(node);
            bool saved = true;
            try {
                dravik::WriteCompleteFile(path, picture, sizeof picture, path);
            } catch (const dravik::_w32_error&) {
                saved = false;
            }
            zel::files::setSwapBeforePlace("");
            EXPECT_EQ(saved, node.empty());
        });
}

// The owner rule's table (testing/FileFixtures.h) through Dravik's saves: root's files in a
// shared folder are saved by a member of the group; an owner without an account is named in
// the error's own words, not the system's "Access is denied".
TEST(UserFileWriter, DravikSavesKeepTheOwnerRule) {
    zel::testing::BuildFolder folder("writer-dravik-owner");
    ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
    const std::uint8_t picture[] = {0xFF, 0xD8, 0xFF, 0xD9};
    zel::testing::expectOwnerRule(
        folder, "Picture 1.jpg", [](const std::string& p) { zel::testing::putFile(p, "an older picture"); },
        std::string(reinterpret_cast<const char*>(picture), sizeof picture),
        [&](const std::string& path) {
            try {
                dravik::WriteCompleteFile(path, picture, sizeof picture, path);
            } catch (dravik::_w32_error& e) {
                return e.GetName() + " (" + std::to_string(e.GetCode()) + ")";
            }
            return std::string();
        },
        [](const std::string&, const std::string& reason) {
            return "The file cannot be written by this user: " + reason + ". (" +
                   std::to_string(dravik::W32_ERROR_ACCESS_DENIED) + ")";
        });
}

}  // namespace
