/*
 * Tests the way from text to codewords: splitting text into segments, writing segments as bits,
 * and adding terminator, padding and check codewords. Expected bits are spelled out as strings of
 * '0' and '1' by bitsOf. Tests compare them with written, which reads a chunk's buffer back in the
 * same form, or pack them with bytesOf to compare with createData's result. The tests share no
 * state, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qr/internal.h"

namespace {

using qr::chunk;

// A bit string written the plain way, independent of qr::bitBuffer.
std::string bitsOf(uint32_t value, int width) {
    std::string s;
    // Counts down from the top bit, so bitsOf(5, 4) gives "0101". Bits of value above width are
    // dropped, and width may be at most 32 for the shift to be defined.
    for (int i = width - 1; i >= 0; i--) s += ((value >> i) & 1) ? '1' : '0';
    return s;
}

// Packs eight bits to a byte, first bit highest, so "10000001" gives 0x81. A last group of fewer
// than eight is dropped, so callers pass whole bytes.
std::vector<uint8_t> bytesOf(const std::string& bits) {
    std::vector<uint8_t> out(bits.size() / 8, 0);
    for (std::size_t i = 0; i < out.size() * 8; i++)
        if (bits[i] == '1') out[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
    return out;
}

std::string written(const chunk& c) {
    qr::bitBuffer buf;
    c.write(buf);
    std::string s;
    // Stops at buf.count because the last byte may be partly filled. Bit 9, for example, is in
    // byte 1 at shift 6.
    for (std::size_t i = 0; i < buf.count; i++) s += (buf.bytes[i / 8] >> (7 - i % 8)) & 1 ? '1' : '0';
    return s;
}

TEST(BitBuffer, AppendsMostSignificantBitFirstAcrossBytes) {
    qr::bitBuffer buf;
    buf.put(0b101, 3);
    buf.put(0x1FF, 9);  // spills into a second byte
    buf.putBit(true);
    buf.put(0xFFFF0002, 2);  // only the low bits count
    EXPECT_EQ(buf.count, 15u);
    ASSERT_EQ(buf.bytes.size(), 2u);
    EXPECT_EQ(buf.bytes[0], 0b10111111);
    // Four of the nine ones, the single one, then 10; the unused last bit stays 0.
    EXPECT_EQ(buf.bytes[1], 0b11111100);
}

TEST(Chunk, WritesEachModeInItsGroups) {
    struct Case {
        int mode;
        std::string data;
        std::string bits;
    };
    // Digits go in threes of 10 bits, with 7 bits for two left over and 4 for one: "01234567" is
    // 012, 345, 67. Alphanumerics go in pairs, 45 * first + second in 11 bits, and a single one
    // takes 6. The explicit length of the byte case keeps its NUL, which a plain literal would
    // lose.
    const Case cases[] = {
        {qr::kModeNumber, "012", bitsOf(12, 10)},
        {qr::kModeNumber, "01234567", bitsOf(12, 10) + bitsOf(345, 10) + bitsOf(67, 7)},
        {qr::kModeNumber, "9999", bitsOf(999, 10) + bitsOf(9, 4)},
        {qr::kModeAlnum, "AC-42", bitsOf(10 * 45 + 12, 11) + bitsOf(41 * 45 + 4, 11) + bitsOf(2, 6)},
        {qr::kModeAlnum, ":/", bitsOf(44 * 45 + 43, 11)},
        {qr::kModeByte, std::string("\xC3\xA9\x00", 3), bitsOf(0xC3, 8) + bitsOf(0xA9, 8) + bitsOf(0, 8)},
        {qr::kModeByte, "", ""},
    };
    for (const Case& c : cases) {
        chunk ch{c.mode, c.data};
        EXPECT_EQ(written(ch), c.bits) << c.data;
        EXPECT_EQ(ch.bits(), c.bits.size()) << c.data;
    }
}

TEST(Chunk, AlnumIndexFollowsTheAlphabet) {
    EXPECT_EQ(qr::alnumIndex('0'), 0);
    EXPECT_EQ(qr::alnumIndex('Z'), 35);
    EXPECT_EQ(qr::alnumIndex(' '), 36);
    EXPECT_EQ(qr::alnumIndex(':'), 44);
    EXPECT_EQ(qr::alnumIndex('a'), -1);
    EXPECT_EQ(qr::alnumIndex('\n'), -1);
    // NUL needs its own check, as a strchr search of the alphabet would find the string's
    // terminator.
    EXPECT_EQ(qr::alnumIndex(0), -1);
}

TEST(OptimalChunks, SplitsByModeAsTheReferenceEncoder) {
    struct Case {
        std::string text;
        std::vector<chunk> want;
    };
    const std::string d19(19, '7'), d20 = "01234567890123456789";
    const std::string alpha = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    // In texts longer than 20 bytes a run needs 20 characters to get its own segment, and digits
    // are taken before alphanumerics: d20 is cut out of "ORDER ... ok". With d19 the digits are
    // too few, but with ORDER and both spaces they form an alphanumeric run of 26. Shorter texts
    // take one mode for the whole, apart from a single final line feed.
    const Case cases[] = {
        {"HELLO WORLD", {{qr::kModeAlnum, "HELLO WORLD"}}},
        {"hello", {{qr::kModeByte, "hello"}}},
        {"12345\n", {{qr::kModeNumber, "12345"}, {qr::kModeByte, "\n"}}},
        {"AB\n", {{qr::kModeAlnum, "AB"}, {qr::kModeByte, "\n"}}},
        {"12\n\n", {{qr::kModeByte, "12\n\n"}}},
        {"12A", {{qr::kModeAlnum, "12A"}}},
        {"\n", {{qr::kModeByte, "\n"}}},
        {"", {}},
        {"ORDER " + d20 + " ok",
         {{qr::kModeByte, "ORDER "}, {qr::kModeNumber, d20}, {qr::kModeByte, " ok"}}},
        {"ORDER " + d19 + " ok", {{qr::kModeAlnum, "ORDER " + d19 + " "}, {qr::kModeByte, "ok"}}},
        {"abc" + d19 + "def", {{qr::kModeByte, "abc" + d19 + "def"}}},
        {alpha + " abc", {{qr::kModeAlnum, alpha + " "}, {qr::kModeByte, "abc"}}},
        // Twenty bytes are still short: one mode for the whole, or bytes.
        {d20, {{qr::kModeNumber, d20}}},
        {d19 + "\n", {{qr::kModeNumber, d19}, {qr::kModeByte, "\n"}}},
        // Long data ending in a line feed keeps it in the last segment.
        {d20 + "\n", {{qr::kModeNumber, d20}, {qr::kModeByte, "\n"}}},
        {d20 + "x" + d20 + alpha,
         {{qr::kModeNumber, d20}, {qr::kModeByte, "x"}, {qr::kModeNumber, d20}, {qr::kModeAlnum, alpha}}},
        {"x" + d20 + "ABCDEFGHIJKLMNOPQRS",
         {{qr::kModeByte, "x"}, {qr::kModeNumber, d20}, {qr::kModeByte, "ABCDEFGHIJKLMNOPQRS"}}},
    };
    for (const Case& c : cases) {
        const auto got = qr::optimalChunks(c.text, 20);
        // Stops the test on a mismatch, since the loop below indexes both lists by got's size.
        ASSERT_EQ(got.size(), c.want.size()) << c.text;
        for (std::size_t i = 0; i < got.size(); i++) {
            EXPECT_EQ(got[i].mode, c.want[i].mode) << c.text << " #" << i;
            EXPECT_EQ(got[i].data, c.want[i].data) << c.text << " #" << i;
        }
    }
}

// One final line feed does not spoil a match although the predicate refuses it. The flag decides
// whether it becomes an unmatched piece of its own or stays in the matched one.
TEST(OptimalSplit, TrimKeepsTheLineFeedOutOfTheMatch) {
    const qr::pattern digits{[](uint8_t c) { return c >= '0' && c <= '9'; }, 0};
    auto trimmed = qr::optimalSplit("42\n", digits, true);
    ASSERT_EQ(trimmed.size(), 2u);
    EXPECT_TRUE(trimmed[0].matched);
    EXPECT_EQ(trimmed[0].data, "42");
    EXPECT_FALSE(trimmed[1].matched);
    EXPECT_EQ(trimmed[1].data, "\n");

    auto whole = qr::optimalSplit("42\n", digits, false);
    ASSERT_EQ(whole.size(), 1u);
    EXPECT_TRUE(whole[0].matched);
    EXPECT_EQ(whole[0].data, "42\n");
}

TEST(ModeSizes, CountWidthsGrowWithTheVersionClass) {
    struct Case {
        int version, cls, number, alnum, byte;
    };
    // The first and last version of each class, so a limit that is off by one shows up.
    const Case cases[] = {{1, 0, 10, 9, 8},    {9, 0, 10, 9, 8},    {10, 1, 12, 11, 16},
                          {26, 1, 12, 11, 16}, {27, 2, 14, 13, 16}, {40, 2, 14, 13, 16}};
    for (const Case& c : cases) {
        EXPECT_EQ(qr::sizeClass(c.version), c.cls);
        const auto w = qr::modeSizes(c.version);
        EXPECT_EQ(w.of(qr::kModeNumber), c.number);
        EXPECT_EQ(w.of(qr::kModeAlnum), c.alnum);
        EXPECT_EQ(w.of(qr::kModeByte), c.byte);
    }
}

TEST(CreateData, StandardWorkedExample) {
    const std::vector<chunk> chunks = {{qr::kModeNumber, "01234567"}};
    const auto cw = qr::createData(1, qr::kLevelM, chunks);
    // Mode 0001, count 8 in 10 bits and 27 payload bits make 41; the terminator and zeros up to
    // the byte edge make six bytes, 0x10 to 0x80. Ten pad bytes fill the 16 data codewords, and
    // ten check codewords follow.
    const std::vector<uint8_t> want = {0x10, 0x20, 0x0C, 0x56, 0x61, 0x80, 0xEC, 0x11, 0xEC, 0x11, 0xEC, 0x11, 0xEC,
                                       0x11, 0xEC, 0x11, 0xA5, 0x24, 0xD4, 0xC1, 0xED, 0x36, 0xC7, 0x87, 0x2C, 0x55};
    EXPECT_EQ(cw, want);
}

// Version 1 has one block, so its first data codewords are the bit stream itself.
TEST(CreateData, TerminatorAndPaddingFillTheCapacity) {
    // Ends with the mode indicator of a following number segment, so the padded case cuts it back
    // to its first 28 bits.
    const std::string head = bitsOf(4, 4) + bitsOf(2, 8) + bitsOf('a', 8) + bitsOf('b', 8) + bitsOf(1, 4);
    struct Case {
        const char* name;
        int level;
        std::vector<chunk> chunks;
        std::string bits;  // the whole data bit stream
    };
    const std::string d28(28, '1'), d25(25, '1');
    const std::string ones3 = bitsOf(111, 10);
    // Payload of n ones in number mode: 25 digits give 8 * 10 + 4 = 84 bits.
    auto numeric = [&](std::size_t n) {
        std::string s;
        for (std::size_t i = 0; i + 3 <= n; i += 3) s += ones3;
        return s + (n % 3 == 1 ? bitsOf(1, 4) : n % 3 == 2 ? bitsOf(11, 7) : "");
    };
    const Case cases[] = {
        // 12 + 16 + 14 + 84 = 126 of 128 bits: two terminator bits and nothing else.
        {"two bits left", qr::kLevelM, {{qr::kModeByte, "ab"}, {qr::kModeNumber, d25}},
         head + bitsOf(25, 10) + numeric(25) + "00"},
        // 12 + 8 + 14 + 94 = 128: exactly full, nothing added.
        {"exactly full", qr::kLevelM, {{qr::kModeByte, "a"}, {qr::kModeNumber, d28}},
         bitsOf(4, 4) + bitsOf(1, 8) + bitsOf('a', 8) + bitsOf(1, 4) + bitsOf(28, 10) + numeric(28)},
        // 12 + 16 = 28 bits: four terminator bits, then pad bytes from 0xEC.
        {"padded", qr::kLevelM, {{qr::kModeByte, "ab"}},
         head.substr(0, 28) + "0000" + bitsOf(0xEC, 8) + bitsOf(0x11, 8) + bitsOf(0xEC, 8) + bitsOf(0x11, 8) +
             bitsOf(0xEC, 8) + bitsOf(0x11, 8) + bitsOf(0xEC, 8) + bitsOf(0x11, 8) + bitsOf(0xEC, 8) +
             bitsOf(0x11, 8) + bitsOf(0xEC, 8) + bitsOf(0x11, 8)},
        // Nothing at all: a terminator and padding.
        {"empty", qr::kLevelH, {}, "00000000" + bitsOf(0xEC, 8) + bitsOf(0x11, 8) + bitsOf(0xEC, 8) +
                                        bitsOf(0x11, 8) + bitsOf(0xEC, 8) + bitsOf(0x11, 8) + bitsOf(0xEC, 8) +
                                        bitsOf(0x11, 8)},
    };
    for (const Case& c : cases) {
        const int64_t cap = qr::capacityBits(1, c.level);
        // Checks the row itself: its bits must fill the capacity, 128 at level M and 72 at H.
        ASSERT_EQ(static_cast<int64_t>(c.bits.size()), cap) << c.name;
        const auto cw = qr::createData(1, c.level, c.chunks);
        const auto want = bytesOf(c.bits);
        ASSERT_GE(cw.size(), want.size()) << c.name;
        EXPECT_EQ(std::vector<uint8_t>(cw.begin(), cw.begin() + static_cast<std::ptrdiff_t>(want.size())), want)
            << c.name;
        // Data and check codewords together are 26 at either level: 16 + 10 at M, 9 + 17 at H.
        EXPECT_EQ(cw.size(), 26u) << c.name;
    }
}

TEST(CreateData, RefusesDataBeyondTheCapacity) {
    const std::vector<chunk> chunks = {{qr::kModeByte, std::string(15, 'x')}};  // 132 bits
    // The same 132 bits fit at level L, which holds 152, so the refusal below comes from the
    // level.
    EXPECT_NO_THROW(qr::createData(1, qr::kLevelL, chunks));
    try {
        qr::createData(1, qr::kLevelM, chunks);
        FAIL() << "no error";
    } catch (const qr::Error& e) {
        EXPECT_STREQ(e.what(), "the data is too long for a QR code of this size: it needs 132 bits and the code holds 128");
    }
}

}  // namespace
