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

}  // namespace
