/*
 * Checks that each of the two font stores serves its files by bare name and not the other's.
 */
#include "assets/fonts.h"

#include <gtest/gtest.h>

namespace {

TEST(FontStores, ServeTheirOwnFilesByName) {
    EXPECT_TRUE(assets::Font("Inter-Regular.ttf"));
    EXPECT_TRUE(assets::Font("NotoSans-CondensedBlack.ttf"));
    EXPECT_TRUE(assets::Font("OFL.txt"));
    EXPECT_FALSE(assets::Font("Caveat-Regular.ttf"));
    EXPECT_FALSE(assets::Font(""));
    EXPECT_FALSE(assets::Font("fonts/Inter-Regular.ttf"));
    EXPECT_TRUE(fontpack::Font("Caveat-Regular.ttf"));
    EXPECT_TRUE(fontpack::Font("PlaypenSans-Bold.ttf"));
    EXPECT_FALSE(fontpack::Font("Inter-Regular.ttf"));
    // The explicit length keeps the tag's leading zero byte from ending the string.
    EXPECT_EQ(assets::Font("Inter-Regular.ttf")->substr(0, 4), std::string_view("\0\1\0\0", 4));
}

}  // namespace
