#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "fontfetch/fontfetch.h"
#include "fontfetch/internal.h"

namespace {

namespace fs = std::filesystem;
using fontfetch::State;

TEST(Sum, KnownDigests) {
    EXPECT_EQ(fontfetch::sum(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(fontfetch::sum("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(fontfetch::sum(std::string_view("a\0b", 3)),
              "59b271ae1bbcb1d31d41929817f4b16fb439eb4f31520b5ad1d5ce98920a7138");
}

class CheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "fontfetch-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
        // A pack of three small files whose digests the test knows.
        pack.Name = "test-pack";
        pack.Script = "test";
        pack.Family = "Test";
        for (const auto& [name, bold] : {std::pair{"Test-Regular.ttf", false}, {"Test-Bold.ttf", true},
                                         {"Test-OFL.txt", false}})
            pack.Files.push_back({name, name, 0, fontfetch::sum(good(name)), bold});
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    static std::string good(const std::string& name) { return "the bytes of " + name; }
    void put(const std::string& name, const std::string& bytes) const {
        std::ofstream(dir + "/" + name, std::ios::binary) << bytes;
    }

    std::string dir;
    fontfetch::Pack pack;
};

TEST_F(CheckTest, States) {
    // What each file is: g good, b wrong bytes, - absent, d a folder, l a dangling link.
    struct Row {
        const char* files;  // regular, bold, licence
        State want;
    };
    const Row rows[] = {
        {"---", fontfetch::NotInstalled},
        {"ggg", fontfetch::Installed},
        {"gg-", fontfetch::Damaged},
        {"--g", fontfetch::Damaged},
        {"b--", fontfetch::Damaged},
        {"--b", fontfetch::Damaged},
        {"gbg", fontfetch::Damaged},
        {"dgg", fontfetch::Damaged},
        {"ddd", fontfetch::NotInstalled},
        {"lll", fontfetch::NotInstalled},
        {"lgg", fontfetch::Damaged},
    };
    for (const Row& r : rows) {
        fs::remove_all(dir);
        fs::create_directory(dir);
        for (size_t i = 0; i < 3; i++) {
            const std::string& name = pack.Files[i].Name;
            switch (r.files[i]) {
                case 'g': put(name, good(name)); break;
                case 'b': put(name, good(name) + "!"); break;
                case 'd': fs::create_directory(dir + "/" + name); break;
                case 'l': fs::create_symlink(dir + "/nowhere", dir + "/" + name); break;
            }
        }
        EXPECT_EQ(fontfetch::Check(pack, dir), r.want) << r.files;
    }
}

TEST_F(CheckTest, FolderMissing) {
    EXPECT_EQ(fontfetch::Check(pack, dir + "/not/there"), fontfetch::NotInstalled);
}

TEST_F(CheckTest, FileTooLargeToBeTheFont) {
    put("Test-Regular.ttf", "");
    // Sparse, so the test writes nothing; past the reader's cap it cannot be the font.
    fs::resize_file(dir + "/Test-Regular.ttf", (uintmax_t(64) << 20) + 1);
    EXPECT_EQ(fontfetch::Check(pack, dir), fontfetch::Damaged);
}

TEST_F(CheckTest, NeverWrites) {
    put("Test-Regular.ttf", "wrong");
    EXPECT_EQ(fontfetch::Check(pack, dir), fontfetch::Damaged);
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) n++;
    EXPECT_EQ(n, 1u);
    std::ifstream in(dir + "/Test-Regular.ttf");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "wrong");
}

// A catalogue pack installed from files whose digests the catalogue does not list is damaged.
TEST_F(CheckTest, CataloguePackWithOtherBytes) {
    const fontfetch::Pack hebrew = fontfetch::Find("hebrew").at(0);
    EXPECT_EQ(fontfetch::Check(hebrew, dir), fontfetch::NotInstalled);
    put("NotoSansHebrew-Regular.ttf", "not the font");
    EXPECT_EQ(fontfetch::Check(hebrew, dir), fontfetch::Damaged);
}

}  // namespace
