#include "assets/assets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace {

std::string readSource(const std::string& rel) {
    std::ifstream f(std::string(SCRIVLET_SOURCE_DIR) + "/assets/" + rel, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

TEST(Assets, FindGivesTheFileBytes) {
    auto got = assets::Find("icons/LICENSE");
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(std::string(*got), readSource("icons/LICENSE"));
}

TEST(Assets, FindMissing) {
    EXPECT_FALSE(assets::Find("icons/no-such.png").has_value());
    EXPECT_FALSE(assets::Find("").has_value());
    EXPECT_FALSE(assets::Find("icons").has_value());
}

TEST(Assets, ListIsSortedAndFlat) {
    auto names = assets::List("icons");
    ASSERT_FALSE(names.empty());
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    for (const auto& n : names) EXPECT_EQ(n.find('/'), std::string::npos) << n;
    EXPECT_EQ(assets::List("icons/"), names);
    EXPECT_TRUE(assets::List("no-such-folder").empty());
}

}  // namespace
