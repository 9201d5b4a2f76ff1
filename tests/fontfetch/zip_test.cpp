/*
 * Reads small archives through fontfetch::zipReader and checks the names, bytes and error texts
 * that come back. Sound archives come from Python and Info-ZIP, so the reader is held to what
 * other tools write. The spoiled ones are copies of such an archive with header fields patched in
 * place, at offsets found from the end record. The limits on compressed data and on the directory
 * are met with archives put together byte by byte. The last test goes the other way: what zipWrite
 * makes is read back by zipReader, Python and unzip.
 */
#include "fontfetch/zip.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>

#include "../support/fontpacks.h"
#include "support/errors.h"

namespace {

using testsupport::ZipMember;

// A zip held in memory.
struct MemSource : fontfetch::source {
    std::string bytes;
    explicit MemSource(std::string b) : bytes(std::move(b)) {}
    // Returns how many bytes it copied, which is short where the range runs over the end: with 10
    // bytes held, a read of 8 at offset 6 gives 4. A negative offset throws a text that no table
    // row expects, so a reader that works one out from a spoiled header fails its test.
    size_t ReadAt(char* p, size_t n, int64_t off) override {
        if (off < 0) throw std::runtime_error("negative offset");
        // This has to come before the subtraction below, which is unsigned and would wrap for an
        // offset past the end.
        if (off >= int64_t(bytes.size())) return 0;
        size_t k = std::min(n, bytes.size() - size_t(off));
        std::memcpy(p, bytes.data() + off, k);
        return k;
    }
    int64_t Transferred() override { return 0; }
};

using support::errorText;

// Little-endian, as zip stores its numbers. Without the casts a byte such as 0xff would be
// sign-extended where char is signed, and would set the higher bits of the result too.
uint32_t get32(const std::string& s, size_t at) {
    return uint32_t((unsigned char)s[at]) | uint32_t((unsigned char)s[at + 1]) << 8 |
           uint32_t((unsigned char)s[at + 2]) << 16 | uint32_t((unsigned char)s[at + 3]) << 24;
}
uint16_t get16(const std::string& s, size_t at) { return uint16_t((unsigned char)s[at] | (unsigned char)s[at + 1] << 8); }
// Overwrites four bytes in place, low byte first, so 0x06054b50 becomes 'P', 'K', 5, 6. The string
// isn't made longer: it must already reach to at + 4.
void set32(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) s[at + i] = char(v >> (8 * i));
}
void set16(std::string& s, size_t at, uint16_t v) {
    s[at] = char(v);
    s[at + 1] = char(v >> 8);
}

class ZipTest : public ::testing::Test {
protected:
    testsupport::TempFolder tmp{"zip-test"};
    // The sizes of both texts are spelled out in expected results: 200000 in an error message and
    // in Python's listing, and the licence's 22 bytes in the listing. Change them together.
    const std::string font = testsupport::noise(200000, 3);
    const std::string licence = "SIL Open Font License\n";

    // Each call writes to the same path, so the returned string is what counts. HostileEntries
    // calls it twice through sample and keeps both strings.
    std::string pyZip(const std::vector<ZipMember>& m, const std::string& comment = "") {
        std::string path = tmp.p("t.zip");
        testsupport::pyZip(path, m, comment);
        return testsupport::readFile(path);
    }
    // A zip of three members, the font deflated or stored.
    std::string sample(char method = 'd') {
        // The order matters: the tables of spoiled archives patch the font as index 1 and the last
        // member as index 2.
        return pyZip({{"Fam/README.txt", "hello", method},
                      {"Fam/unhinted/ttf/Fam-Regular.ttf", font, method},
                      {"../OFL.txt", licence, method}});
    }
    // Where the end record and the first directory entry of a zip without a comment are.
    static size_t endAt(const std::string& z) { return z.size() - 22; }
    // The end record has 22 fixed bytes, and the directory's offset stands at 16 in it. The tests
    // below also patch the disk number at 4, the two entry counts at 8 and 10 and the directory's
    // size at 12.
    static size_t dirAt(const std::string& z) { return get32(z, endAt(z) + 16); }
    // The directory entry of the member with index i.
    static size_t entryAt(const std::string& z, int i) {
        size_t at = dirAt(z);
        // An entry is 46 fixed bytes and then its name, extra field and comment, whose lengths
        // stand at 28, 30 and 32. "Fam/README.txt" has 14 characters, so without extra or comment
        // entry 1 starts 60 bytes into the directory.
        for (; i > 0; i--) at += 46 + get16(z, at + 28) + get16(z, at + 30) + get16(z, at + 32);
        return at;
    }
};

TEST_F(ZipTest, ReadsWhatPythonWrites) {
    for (char method : {'d', 's'}) {
        MemSource src(sample(method));
        fontfetch::zipReader z(src, int64_t(src.bytes.size()));
        ASSERT_EQ(z.Entries().size(), 3u);
        EXPECT_EQ(z.Entries()[2].Name, "../OFL.txt") << "names are kept as written";
        const fontfetch::zipEntry* e = z.Find("Fam/unhinted/ttf/Fam-Regular.ttf");
        ASSERT_NE(e, nullptr);
        // 8 is zip's number for deflate, 0 the one for stored data.
        EXPECT_EQ(e->Method, method == 'd' ? 8 : 0);
        EXPECT_EQ(z.Read(*e, fontfetch::kMaxMember), font);
        EXPECT_EQ(z.Read(*z.Find("../OFL.txt"), fontfetch::kMaxMember), licence);
        // Lookup is exact: no cleaning, no case folding.
        for (const char* other : {"OFL.txt", "./../OFL.txt", "../ofl.txt", "fam/unhinted/ttf/Fam-Regular.ttf", ""})
            EXPECT_EQ(z.Find(other), nullptr) << other;
        // A longer entry is cut at the limit.
        EXPECT_EQ(z.Read(*e, 1000), font.substr(0, 1000));
        // A limit equal to the entry's size is no cut: all 200000 bytes must come back.
        EXPECT_EQ(z.Read(*e, font.size()), font);
    }
}

// With 300 bytes of comment the end record starts 322 bytes before the end of the archive, so it
// has to be searched for. A length over 255 also needs both bytes of the comment's length field.
TEST_F(ZipTest, CommentsAndEmptyEntries) {
    std::string comment(300, 'c');
    MemSource src(pyZip({{"empty", "", 'd'}, {"a", "x", 's'}}, comment));
    fontfetch::zipReader z(src, int64_t(src.bytes.size()));
    ASSERT_EQ(z.Entries().size(), 2u);
    EXPECT_EQ(z.Read(z.Entries()[0], 100), "");
    EXPECT_EQ(z.Read(z.Entries()[1], 100), "x");
}

TEST_F(ZipTest, Zip64FromInfoZip) {
    tmp.put("in/Fam/f.ttf", font);
    tmp.put("in/OFL.txt", licence);
    // -fz makes zip write zip64 records although nothing here is near 4 GiB. The cd keeps the
    // stored names relative, so that Find can ask for "Fam/f.ttf".
    testsupport::Ran r = testsupport::runProgram(
        {"sh", "-c", "cd '" + tmp.p("in") + "' && zip -q -X -fz '" + tmp.p("64.zip") + "' Fam/f.ttf OFL.txt"});
    ASSERT_EQ(r.status, 0);
    MemSource src(testsupport::readFile(tmp.p("64.zip")));
    // These four bytes open the zip64 end record. Without this check a zip program that wrote a
    // plain archive would let the rest pass and prove nothing about zip64.
    ASSERT_NE(src.bytes.find(std::string("PK\x06\x06", 4)), std::string::npos) << "not a zip64 archive";
    fontfetch::zipReader z(src, int64_t(src.bytes.size()));
    ASSERT_EQ(z.Entries().size(), 2u);
    EXPECT_EQ(z.Read(*z.Find("Fam/f.ttf"), fontfetch::kMaxMember), font);
    EXPECT_EQ(z.Read(*z.Find("OFL.txt"), fontfetch::kMaxMember), licence);
}

// The damage here is to the end record or the directory, and constructing the reader must be
// enough to find it: the loop reads no entry.
TEST_F(ZipTest, HostileDirectories) {
    const std::string good = sample();
    struct Row {
        const char* name;
        std::function<void(std::string&)> spoil;
        const char* want;
    };
    const Row rows[] = {
        {"empty", [](std::string& z) { z.clear(); }, "zip: not a zip archive (too short)"},
        {"cut short", [](std::string& z) { z.resize(z.size() / 2); }, "zip: not a zip archive (no end of central directory)"},
        {"end record cut", [](std::string& z) { z.resize(z.size() - 3); },
         "zip: not a zip archive (no end of central directory)"},
        {"directory past the end", [](std::string& z) { set32(z, endAt(z) + 16, uint32_t(z.size())); },
         "zip: the central directory lies outside the archive"},
        {"directory over the end record", [](std::string& z) { set32(z, endAt(z) + 12, get32(z, endAt(z) + 12) + 1); },
         "zip: the central directory lies outside the archive"},
        {"offset and size overflowing",
         [](std::string& z) {
             // The sum is 0x100000010, which cut to 32 bits is 0x10 and would seem to lie well
             // inside the archive. The check has to add in a wider type or compare without adding.
             set32(z, endAt(z) + 12, 0xfffffff0u);
             set32(z, endAt(z) + 16, 0x20u);
         },
         "zip: the central directory lies outside the archive"},
        {"huge count",
         [](std::string& z) {
             // 0xfffe is the largest count that isn't 0xffff, which zip uses to point to the zip64
             // record. At 46 bytes or more an entry, 65534 of them need about 3 MB. Both counts
             // are set alike, since counts that differ are reported as a multi-disk archive.
             set16(z, endAt(z) + 8, 0xfffe);
             set16(z, endAt(z) + 10, 0xfffe);
         },
         "zip: 65534 entries can't fit in a central directory of "},
        {"more entries than written",
         [](std::string& z) {
             // Three entries take at least 3 * 46 + 14 + 32 + 10 = 194 bytes, and four bare ones
             // 184, so the count alone looks possible. The error comes when a fourth entry is
             // looked for.
             set16(z, endAt(z) + 8, 4);
             set16(z, endAt(z) + 10, 4);
         },
         "zip: bad central directory entry"},
        {"multi-disk", [](std::string& z) { set16(z, endAt(z) + 4, 1); }, "zip: multi-disk archives aren't supported"},
        {"entries on another disk", [](std::string& z) { set16(z, endAt(z) + 8, 2); },
         "zip: multi-disk archives aren't supported"},
        {"bad entry signature", [](std::string& z) { z[entryAt(z, 1)] = 'X'; }, "zip: bad central directory entry"},
        {"name running past the directory", [](std::string& z) { set16(z, entryAt(z, 2) + 28, 60000); },
         "zip: bad central directory entry"},
    };
    for (const Row& r : rows) {
        std::string z = good;
        r.spoil(z);
        MemSource src(z);
        std::string got = errorText<std::exception>([&] { fontfetch::zipReader(src, int64_t(z.size())); });
        // Just the start of the text is compared, because the message about the count goes on with
        // the directory's size.
        EXPECT_EQ(got.substr(0, std::strlen(r.want)), r.want) << r.name << ": " << got;
    }
}

// The entry fields patched here are the flags at 8, method at 10, CRC-32 at 16, compressed size at
// 20, plain size at 24 and local header offset at 42. Constructor and Read run inside one lambda,
// so a row doesn't tell which of them has to throw.
TEST_F(ZipTest, HostileEntries) {
    const std::string good = sample();
    // Needed for the row on differing sizes: in a stored entry both sizes must be equal, while for
    // a deflated one a difference is normal.
    const std::string stored = sample('s');
    struct Row {
        const char* name;
        bool deflated;
        std::function<void(std::string&)> spoil;
        const char* want;
    };
    // Entry 1 is the font; its local header follows entry 0's data.
    const Row rows[] = {
        {"encrypted", true, [](std::string& z) { set16(z, entryAt(z, 1) + 8, 1); },
         "zip: encrypted entries aren't supported"},
        {"another method", true, [](std::string& z) { set16(z, entryAt(z, 1) + 10, 14); },
         "zip: compression method 14 isn't supported"},
        {"local header past the directory", true, [](std::string& z) { set32(z, entryAt(z, 1) + 42, uint32_t(dirAt(z))); },
         "zip: the entry lies outside the archive"},
        {"local header elsewhere", true, [](std::string& z) { set32(z, entryAt(z, 1) + 42, 1); },
         "zip: bad local header"},
        {"data past the directory", true, [](std::string& z) { set32(z, entryAt(z, 1) + 20, uint32_t(z.size())); },
         "zip: the entry's data lies outside the archive"},
        {"data of 4 GiB", true, [](std::string& z) { set32(z, entryAt(z, 1) + 20, 0xffffffffu); },
         "zip: the entry's data lies outside the archive"},
        {"wrong CRC", true, [](std::string& z) { set32(z, entryAt(z, 1) + 16, get32(z, entryAt(z, 1) + 16) ^ 1); },
         "zip: CRC-32 mismatch"},
        {"wrong size", true, [](std::string& z) { set32(z, entryAt(z, 1) + 24, 199999); },
         "zip: the entry holds 200000 bytes where the directory says 199999"},
        {"compressed data cut", true, [](std::string& z) { set32(z, entryAt(z, 1) + 20, 1000); },
         "zip: unexpected end of compressed data"},
        {"damaged deflate data", true,
         [](std::string& z) {
             // The local header has 30 fixed bytes, then name and extra field with lengths of its
             // own at 26 and 28, so this hits the first byte of the data. The low three bits of
             // 0xff mean a last block of type 3, which deflate doesn't allow.
             size_t local = get32(z, entryAt(z, 1) + 42);
             z[local + 30 + get16(z, local + 26) + get16(z, local + 28)] = char(0xff);
         },
         "zip: damaged deflate data"},
        {"stored sizes differ", false, [](std::string& z) { set32(z, entryAt(z, 1) + 24, 5); },
         "zip: a stored entry's sizes differ"},
    };
    for (const Row& r : rows) {
        std::string z = r.deflated ? good : stored;
        r.spoil(z);
        MemSource src(z);
        std::string got = errorText<std::exception>([&] {
            fontfetch::zipReader zr(src, int64_t(z.size()));
            zr.Read(zr.Entries()[1], fontfetch::kMaxMember);
        });
        EXPECT_EQ(got.substr(0, std::strlen(r.want)), r.want) << r.name << ": " << got;
    }
}

TEST_F(ZipTest, InflateBombIsCut) {
    // 100 MiB of zeros deflate to about 100 KB.
    testsupport::Ran r = testsupport::python(R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED, compresslevel=9) as z:
    z.writestr('bomb', bytes(100 << 20))
)",
                                             {tmp.p("bomb.zip")});
    ASSERT_EQ(r.status, 0);
    MemSource src(testsupport::readFile(tmp.p("bomb.zip")));
    // Makes sure that the archive is small, so that it is the limit on the output that ends the
    // read and not one on compressed data.
    ASSERT_LT(src.bytes.size(), 1u << 20);
    fontfetch::zipReader z(src, int64_t(src.bytes.size()));
    std::string out = z.Read(z.Entries()[0], fontfetch::kMaxMember);
    EXPECT_EQ(out.size(), fontfetch::kMaxMember);
}

// An archive of one deflated entry made of empty stored blocks, bytes made up as they are
// read, with the directory after them.
struct EmptyBlocks : fontfetch::source {
    // head is the local header with the name, 31 bytes; tail is the directory entry and the end
    // record. The data between them is never held in memory.
    std::string head, tail;
    int64_t dataLen;
    // An empty stored block is five bytes: a zero byte for "not last, stored", the length 0 and
    // its complement 0xffff. No block is marked as last, so the stream has no proper end. dataLen
    // is written into 32-bit fields and must fit them.
    explicit EmptyBlocks(int64_t blocks) : dataLen(blocks * 5) {
        auto p16 = [](std::string& s, uint32_t v) {
            s.push_back(char(v));
            s.push_back(char(v >> 8));
        };
        auto p32 = [&](std::string& s, uint32_t v) {
            p16(s, v & 0xffff);
            p16(s, v >> 16);
        };
        // Version 20, no flags, method 8, no time or date; then the CRC, both sizes and the
        // lengths of name and extra field. The plain size and the CRC are 0, as befits no output.
        p32(head, 0x04034b50);
        for (uint32_t v : {20u, 0u, 8u, 0u, 0u}) p16(head, v);
        p32(head, 0);
        p32(head, uint32_t(dataLen));
        p32(head, 0);
        p16(head, 1);
        p16(head, 0);
        head += "e";
        p32(tail, 0x02014b50);
        for (uint32_t v : {20u, 20u, 0u, 8u, 0u, 0u}) p16(tail, v);
        p32(tail, 0);
        p32(tail, uint32_t(dataLen));
        p32(tail, 0);
        for (uint32_t v : {1u, 0u, 0u, 0u, 0u}) p16(tail, v);
        p32(tail, 0);
        p32(tail, 0);
        tail += "e";
        // Taken before the end record is appended to the same string, so it counts just the
        // directory: 46 bytes and a name of one, 47.
        const uint32_t dirSize = uint32_t(tail.size());
        p32(tail, 0x06054b50);
        for (uint32_t v : {0u, 0u, 1u, 1u}) p16(tail, v);
        p32(tail, dirSize);
        p32(tail, uint32_t(int64_t(head.size()) + dataLen));
        p16(tail, 0);
    }
    int64_t size() const { return int64_t(head.size()) + dataLen + int64_t(tail.size()); }
    // Works out each byte from its position, so a read may start anywhere, even inside a block:
    // offset 34 is 3 bytes past the head of 31, and block[3] is 0xff.
    size_t ReadAt(char* p, size_t n, int64_t off) override {
        static const char block[5] = {0, 0, 0, char(0xff), char(0xff)};
        size_t k = 0;
        for (; k < n && off + int64_t(k) < size(); k++) {
            int64_t at = off + int64_t(k);
            if (at < int64_t(head.size())) p[k] = head[size_t(at)];
            else if (at < int64_t(head.size()) + dataLen) p[k] = block[(at - int64_t(head.size())) % 5];
            else p[k] = tail[size_t(at - int64_t(head.size()) - dataLen)];
        }
        return k;
    }
    int64_t Transferred() override { return 0; }
};

// The division drops at most 4 bytes and the extra 1000 blocks add 5000, so the data is over the
// limit for certain. As nothing comes out of it, a limit on the output would not end this read;
// the input has to be counted.
TEST(ZipBudget, EmptyDeflateBlocksStopAt65MiB) {
    // Just over 65 MiB of blocks that inflate to nothing.
    EmptyBlocks src((fontfetch::kMaxCompressed / 5) + 1000);
    fontfetch::zipReader z(src, src.size());
    ASSERT_EQ(z.Entries().size(), 1u);
    EXPECT_EQ(errorText<std::exception>([&] { z.Read(z.Entries()[0], fontfetch::kMaxMember); }),
              "zip: more than 65 MiB of compressed data in one entry");
}

TEST(ZipBudget, DirectoryOver16MiB) {
    // An end record that claims a directory of 16 MiB and a byte, all inside the archive.
    std::string z(size_t(fontfetch::kMaxDirectory) + 1, '\0');
    std::string end(22, '\0');
    set32(end, 0, 0x06054b50);
    set32(end, 12, uint32_t(fontfetch::kMaxDirectory + 1));
    set32(end, 16, 0);
    // The directory starts at 0 and ends just where the end record begins, so it passes as lying
    // inside the archive and its size is what must be refused. The entry count stays 0, which
    // shows that the limit goes by the claimed size.
    MemSource src(z + end);
    EXPECT_EQ(errorText<std::exception>([&] { fontfetch::zipReader(src, int64_t(src.bytes.size())); }),
              "zip: a central directory of 16777217 bytes is over the limit of 16 MiB");
}

TEST_F(ZipTest, WrittenZipsReadEverywhere) {
    const std::vector<std::pair<std::string, std::string>> files = {
        {"Fam/unhinted/ttf/Fam-Regular.ttf", font}, {"Fam/unhinted/ttf/Fam-Bold.ttf", testsupport::noise(5000, 9)},
        {"../OFL.txt", licence}, {"empty", ""}};
    const std::string zip = fontfetch::zipWrite(files);

    MemSource src(zip);
    fontfetch::zipReader z(src, int64_t(zip.size()));
    ASSERT_EQ(z.Entries().size(), files.size());
    for (size_t i = 0; i < files.size(); i++) {
        EXPECT_EQ(z.Entries()[i].Name, files[i].first);
        // Even the empty file is written as a deflated entry.
        EXPECT_EQ(z.Entries()[i].Method, 8);
        EXPECT_EQ(z.Read(z.Entries()[i], fontfetch::kMaxMember), files[i].second);
    }

    // Python reads the same entries in the same order, deflated, with no time, extra or comment.
    tmp.put("w.zip", zip);
    // Time and date fields of zero read as month 0 and day 0 of 1980, which is no real date but is
    // what zipfile reports for them.
    testsupport::Ran r = testsupport::python(R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    assert z.testzip() is None
    assert z.comment == b''
    for i in z.infolist():
        assert i.compress_type == zipfile.ZIP_DEFLATED, i
        assert i.date_time == (1980, 0, 0, 0, 0, 0), i.date_time
        assert i.extra == b'' and i.comment == b'', i
        print(i.filename, i.file_size)
)",
                                             {tmp.p("w.zip")});
    // A failed assert ends Python with another status, so this one check covers them all.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Fam/unhinted/ttf/Fam-Regular.ttf 200000\nFam/unhinted/ttf/Fam-Bold.ttf 5000\n../OFL.txt 22\nempty 0\n");

    // Info-ZIP's test of every entry passes.
    testsupport::Ran t = testsupport::runProgram({"unzip", "-tqq", tmp.p("w.zip")});
    EXPECT_EQ(t.status, 0) << t.out;
}

}  // namespace
