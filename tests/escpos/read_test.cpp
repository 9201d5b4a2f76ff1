// The guard's reading of byte streams: settings commands found where a printer runs them,
// parameters and data stepped over as a printer takes them, and commands a stream ends inside.
#include <gtest/gtest.h>

#include "testing.h"

namespace {

using escpostest::bytes;
using escpostest::CutFeedGuard;
using escpostest::white;

// Bytes the reading can't place, as a finding names them.
escpos::Finding unknown(const std::string& hex, int64_t at) { return {hex + " (unknown command)", at, 1}; }
escpos::Finding outOfRange(const std::string& hex, int64_t at) { return {hex + " (parameter out of range)", at, 1}; }

// A stream, by name, and the findings its scan must give.
struct ScanCase {
    std::string name;
    std::string data;
    std::vector<escpos::Finding> want;
};

void expectScans(const std::vector<ScanCase>& cases) {
    for (const ScanCase& c : cases) EXPECT_EQ(escpos::Scan(c.data), c.want) << c.name;
}

TEST(Scan, FindsNothingInABuiltJobEvenInsideImageData) {
    CutFeedGuard g(64);
    // Image bytes 0x07 and 0x1B 0x37 look like BEL and ESC 7.
    pil::Image page = white(16, 2);
    for (int x : {5, 6, 7}) page.PutPixel(x, 0, 0);            // 0x07 in byte 0
    for (int x : {11, 12, 13, 15}) page.PutPixel(x, 0, 0);     // 0x1D
    for (int x : {3, 4}) page.PutPixel(x, 1, 0);                // 0x18
    for (int x : {10, 11, 13, 14, 15}) page.PutPixel(x, 1, 0);  // 0x37
    const std::string job = escpos::Job({page, page}, true, 300, 1);
    EXPECT_TRUE(escpos::Scan(job).empty());
}

TEST(Scan, Cases) {
    const std::vector<ScanCase> cases = {
        {"bel twice then netum", bytes({0x1B, 0x40, 0x07, 0x07, 0x1F, 0x1B, 0x1F}),
         {{"BEL", 2, 2}, {"US ESC US (NETUM settings)", 4, 1}}},
        // A printer refuses an image whose data isn't all there and reads on as commands.
        {"header running past the end is no image",
         bytes({0x1D, 0x76, 0x30, 0x00, 0x10, 0x00, 0x10, 0x00, 0x07, 0x1B, 0x37}),
         {{"BEL", 8, 1}, {"ESC 7 (heat)", 9, 1}}},
        {"short A cut at the end is no command", bytes({0x1D, 0x56, 0x41}), {}},
        {"ESC d at the end is not stepped over", bytes({0x1B, 0x64}), {}},
        {"heat and density", bytes({0x41, 0x1B, 0x37, 0x12, 0x23, 0x1B, 0x37}),
         {{"ESC 7 (heat)", 1, 2}, {"DC2 # (density)", 3, 1}}},
        {"buzzer commands", bytes({0x1B, 0x28, 0x41, 0x1B, 0x42, 0x1D, 0x7C, 0x1D, 0x28, 0x4B}),
         {{"ESC ( A (buzzer)", 0, 1}, {"ESC B (buzzer)", 3, 1}, {"GS | (density)", 5, 1},
          {"GS ( K (speed/density)", 7, 1}}},
    };
    expectScans(cases);
}

// The commands that rewrite what a printer keeps, beyond the first eight rows: each alone,
// then in one stream, where they follow the order of their first occurrence.
TEST(Scan, CommandsThatRewriteStoredSettings) {
    const std::string nv = "GS ( L (NV graphics)", nv8 = "GS 8 L (NV graphics)";
    const std::vector<ScanCase> cases = {
        {"memory switch", bytes({0x1D, 0x28, 0x45, 0x03, 0x00, 0x03, 0x01}),
         {{"GS ( E (memory switches, density, speed, paper width)", 0, 1}}},
        {"save settings", bytes({0x1D, 0x28, 0x4D, 0x02, 0x00, 0x01, 0x01}), {{"GS ( M (save settings)", 0, 1}}},
        {"user memory", bytes({0x1D, 0x28, 0x43, 0x05, 0x00}), {{"GS ( C (NV user memory)", 0, 1}}},
        {"FS g 1", bytes({0x1C, 0x67, 0x31, 0x00}), {{"FS g 1 (NV user memory)", 0, 1}}},
        {"FS g 2 reads, and passes", bytes({0x1C, 0x67, 0x32, 0x00}), {}},
        {"FS q", bytes({0x1C, 0x71, 0x01}), {{"FS q (NV bit image)", 0, 1}}},
        {"FS p prints, and passes", bytes({0x1C, 0x70, 0x01, 0x00}), {}},
        // GS ( L pL pH m fn: any lengths, fn 65 to 68 stores.
        {"fn 65", bytes({0x1D, 0x28, 0x4C, 0x04, 0x00, 0x30, 0x41, 0x4B}), {{nv, 0, 1}}},
        {"fn 67", bytes({0x1D, 0x28, 0x4C, 0xFF, 0x7F, 0x30, 0x43, 0x30}), {{nv, 0, 1}}},
        {"fn 68", bytes({0x1D, 0x28, 0x4C, 0x02, 0x00, 0x30, 0x44}), {{nv, 0, 1}}},
        {"fn 64 lists, and passes", bytes({0x1D, 0x28, 0x4C, 0x04, 0x00, 0x30, 0x40, 0x4B, 0x43}), {}},
        {"fn 69 prints, and passes", bytes({0x1D, 0x28, 0x4C, 0x06, 0x00, 0x30, 0x45, 0x20, 0x20, 0x01, 0x01}), {}},
        {"fn 112 prints, and passes",
         bytes({0x1D, 0x28, 0x4C, 0x0B, 0x00, 0x30, 0x70, 0x30, 0x01, 0x01, 0x31, 0x08, 0x00, 0x01, 0x00, 0xFF}), {}},
        {"fn 67 too short to say", bytes({0x1D, 0x28, 0x4C, 0x02, 0x00, 0x30}), {}},
        // GS 8 L p1 p2 p3 p4 m fn.
        {"GS 8 L fn 66", bytes({0x1D, 0x38, 0x4C, 0x04, 0x00, 0x00, 0x00, 0x30, 0x42}), {{nv8, 0, 1}}},
        {"GS 8 L fn 67", bytes({0x1D, 0x38, 0x4C, 0x10, 0x20, 0x00, 0x00, 0x30, 0x43}), {{nv8, 0, 1}}},
        {"GS 8 L fn 112 passes", bytes({0x1D, 0x38, 0x4C, 0x10, 0x00, 0x00, 0x00, 0x30, 0x70}), {}},
        {"the fn byte of GS 8 L is not that of GS ( L",
         bytes({0x1D, 0x38, 0x4C, 0x04, 0x00, 0x30, 0x43, 0x00, 0x70}), {outOfRange("1D 38 4C 04 00 30 43 00", 0)}},
        {"one name for every stored function, counted together",
         bytes({0x1D, 0x28, 0x4C, 0x02, 0x00, 0x30, 0x41, 0x1D, 0x28, 0x4C, 0x02, 0x00, 0x30, 0x43}), {{nv, 0, 2}}},
        {"in the order they first occur",
         bytes({0x1C, 0x71, 0x1D, 0x28, 0x4D, 0x12, 0x23, 0x1C, 0x71}),
         {{"FS q (NV bit image)", 0, 2}, {"GS ( M (save settings)", 2, 1}, {"DC2 # (density)", 5, 1}}},
        // A raster image in a mode no printer draws hides nothing.
        {"GS v 0 mode 5 hiding NETUM settings", bytes({0x1D, 0x76, 0x30, 0x05, 0x03, 0x00, 0x01, 0x00, 0x1F, 0x1B, 0x1F}),
         {unknown("1D 76 30 05", 0), {"US ESC US (NETUM settings)", 8, 1}}},
        {"GS v 0 mode 51 steps over its image", bytes({0x1D, 0x76, 0x30, 0x33, 0x03, 0x00, 0x01, 0x00, 0x1F, 0x1B, 0x1F}),
         {}},
    };
    expectScans(cases);
}

// A header claiming 4 GB of image data in a short file hides nothing behind it.
TEST(Scan, AHeaderClaimingMoreThanTheFileHoldsHidesNothing) {
    std::string blinded = bytes({0x1B, 0x40, 0x1D, 0x76, 0x30, 0x00, 0xFF, 0xFF, 0xFF, 0xFF});
    for (int i = 0; i < 1000; ++i) blinded += bytes({0x1B, 0x42, 0x03, 0x02});
    EXPECT_EQ(escpos::Scan(blinded), (std::vector<escpos::Finding>{outOfRange("1D 76 30 00 FF FF FF FF", 2),
                                                                    {"ESC B (buzzer)", 10, 1000}}));
    EXPECT_EQ(escpos::RasterDots(blinded), 0);
}

// An image wider than the paper is no image to the printer: its data is scanned as commands.
// The scan reads as a printer parses: a command takes its parameters, so a header that a
// command swallowed is no picture and its "data" runs as commands; parameters that look like
// settings commands are none.
TEST(Scan, ParametersAreTakenAsAPrinterTakesThem) {
    const std::string image = bytes({0x1D, 0x76, 0x30, 0x00, 0x02, 0x00, 0x02, 0x00, 0x00, 0x07, 0x1B, 0x42});
    const std::vector<ScanCase> cases = {
        {"a whole picture hides its data", bytes({0x1B, 0x40}) + image, {}},
        {"ESC ! takes the header's first byte", bytes({0x1B, 0x40, 0x1B, 0x21}) + image,
         {unknown("00", 7), {"BEL", 13, 1}, {"ESC B (buzzer)", 14, 1}}},
        {"ESC ! n with a whole picture after it", bytes({0x1B, 0x21, 0x00}) + image, {}},
        {"parameters that look like settings are none", bytes({0x1B, 0x21, 0x07, 0x1D, 0x21, 0x12, 0x1B, 0x33, 0x07}), {}},
        {"a command it doesn't know leaves the picture after it unread",
         bytes({0x1B, 0x8F}) + image, {unknown("1B 8F", 0), {"BEL", 11, 1}, {"ESC B (buzzer)", 12, 1}}},
        {"a bar code's data is data", bytes({0x1D, 0x6B, 0x49, 0x05, 0x7B, 0x41, 0x07, 0x12, 0x23}), {}},
        {"a counted command runs to its count", bytes({0x1D, 0x28, 0x6B, 0x03, 0x00, 0x31, 0x43, 0x07, 0x07}),
         {{"BEL", 8, 1}}},
    };
    expectScans(cases);
}

// The decoy: a picture header inside the glyph data of ESC & (3 bytes high, character 32, 12
// dots wide: 36 bytes), whose "image" holds ESC 7, DC2 # and BEL. A printer takes the 36
// bytes as the glyph and runs the three as commands.
std::string decoy() {
    return bytes({0x1B, 0x40, 0x1B, 0x26, 0x03, 0x20, 0x20, 0x0C}) + std::string(14, '\0') +
           bytes({0x1D, 0x76, 0x30, 0x00, 0x01, 0x00, 0x28, 0x00}) + std::string(14, '\0') +
           bytes({0x1B, 0x37, 0x0F, 0xFF, 0x02, 0x12, 0x23, 0xFF, 0x07}) + std::string(17, '\0') +
           bytes({0x1B, 0x64, 0x03});
}

TEST(Scan, APictureInsideACommandsParametersHidesNothing) {
    const std::vector<escpos::Finding> three = {{"ESC 7 (heat)", 44, 1}, {"DC2 # (density)", 49, 1}, {"BEL", 52, 1}};
    // A header well past an unknown command's first bytes: whatever the command takes, the
    // picture may be its parameters, so its "data" is looked at.
    const std::string header = bytes({0x1D, 0x76, 0x30, 0x00, 0x01, 0x00, 0x02, 0x00});
    const std::vector<ScanCase> cases = {
        {"the ESC & decoy", decoy(), three},
        {"an unknown command 20 bytes before the picture", bytes({0x1B, 0x8F}) + std::string(20, '\0') + header + bytes({0x07, 0x00}),
         {unknown("1B 8F", 0), {"BEL", 30, 1}}},
        {"an unknown command 2000 bytes before the picture",
         bytes({0x1D, 0x99}) + std::string(2000, '\0') + header + bytes({0x1B, 0x42}),
         {unknown("1D 99", 0), {"ESC B (buzzer)", 2010, 1}}},
        // DC2 and US lead commands of their own on some printers.
        {"an unknown DC2 command", bytes({0x12, 0x2A}) + std::string(40, '\0') + header + bytes({0x07, 0x00}),
         {unknown("12 2A", 0), {"BEL", 50, 1}}},
        // After a settings command the printer may be anywhere; what follows is looked at.
        {"a picture after a settings command", bytes({0x12, 0x23, 0x00}) + header + bytes({0x07, 0x07}),
         {{"DC2 # (density)", 0, 1}, {"BEL", 11, 2}}},
        // After a command it can't measure, parameters are looked at too: the printer may
        // not take them as such.
        {"parameters after an unknown command", bytes({0x1B, 0x8F, 0x1B, 0x21, 0x07}), {unknown("1B 8F", 0), {"BEL", 4, 1}}},
    };
    expectScans(cases);
    EXPECT_EQ(escpos::Scan(decoy(), 576), three);
    // A picture wider than the paper may be refused: where the printer goes on is unknown, so
    // a whole picture after it hides nothing either.
    const std::string wide = header.substr(0, 4) + bytes({0xFF, 0x00, 0x01, 0x00}) + std::string(255, '\0');
    EXPECT_TRUE(escpos::Scan(wide + header + bytes({0x07, 0x00})).empty());
    EXPECT_EQ(escpos::Scan(wide + header + bytes({0x07, 0x00}), 576), (std::vector<escpos::Finding>{{"BEL", 271, 1}}));
}

// The commands whose length a printer computes from their parameters, measured as it does:
// their data is stepped over when they are within what every printer takes; when they are
// not (a printer may refuse the command and run its "data"), the first byte out of range is
// named, or, for a command cut short, what a printer may run after it.
TEST(Scan, CommandsMeasuredAsAPrinterMeasuresThem) {
    const std::string bel = bytes({0x07});
    struct Case {
        std::string name, data;
        std::string first;  // the first finding's name; "" when the command's 07 bytes are its data
    };
    const std::string out = " (parameter out of range)", unknown = " (unknown command)";
    const std::vector<Case> cases = {
        // ESC & y c1 c2 [x d1 ... d(y × x)]: two characters, 2 and 1 dots wide.
        {"ESC & two characters", bytes({0x1B, 0x26, 0x03, 0x41, 0x42, 0x02, 7, 7, 7, 7, 7, 7, 0x01, 7, 7, 7}), ""},
        {"ESC & a character of no width", bytes({0x1B, 0x26, 0x03, 0x41, 0x41, 0x00}), ""},
        {"ESC & 2 bytes high", bytes({0x1B, 0x26, 0x02, 0x41, 0x41, 0x01, 7, 7}), "1B 26 02" + out},
        {"ESC & codes backwards", bytes({0x1B, 0x26, 0x03, 0x42, 0x41, 0x01, 7, 7, 7}), "1B 26 03 42 41" + out},
        {"ESC & a control code", bytes({0x1B, 0x26, 0x03, 0x07, 0x07, 0x01, 7, 7, 7}), "1B 26 03 07" + out},
        {"ESC & wider than font A", bytes({0x1B, 0x26, 0x03, 0x41, 0x41, 0x0D}) + std::string(39, '\x07'),
         "1B 26 03 41 41 0D" + out},
        {"ESC & 12 dots wide in font B", bytes({0x1B, 0x4D, 0x01, 0x1B, 0x26, 0x03, 0x41, 0x41, 0x0C}) + std::string(36, '\x07'),
         "1B 26 03 41 41 0C" + out},
        {"ESC & 12 dots wide in font A again",
         bytes({0x1B, 0x21, 0x01, 0x1B, 0x40, 0x1B, 0x26, 0x03, 0x41, 0x41, 0x0C}) + std::string(36, '\x07'), ""},
        {"ESC & 9 dots wide in font B", bytes({0x1B, 0x21, 0x01, 0x1B, 0x26, 0x03, 0x41, 0x41, 0x09}) + std::string(27, '\x07'),
         ""},
        {"ESC & cut short", bytes({0x1B, 0x26, 0x03, 0x41, 0x41, 0x02, 7, 7}), "BEL"},
        // GS k m d1 ... dk NUL: the bytes its symbology encodes, as many as it takes.
        {"GS k to its NUL", bytes({0x1D, 0x6B, 0x04, 0x41, 0x42, 0x00, 0x12, 0x23}), "DC2 # (density)"},
        {"GS k with a control byte", bytes({0x1D, 0x6B, 0x04, 0x41, 0x07, 0x00}), "1D 6B 04 41 07" + out},
        {"GS k without its NUL", bytes({0x1D, 0x6B, 0x04, 0x41, 0x42}) + bel, "1D 6B 04 41 42 07" + out},
        {"GS k EAN-13 of letters", bytes({0x1D, 0x6B, 0x02, 0x41, 0x00}), "1D 6B 02 41" + out},
        {"GS k EAN-13 of 11 digits", bytes({0x1D, 0x6B, 0x02}) + "12345678901" + bytes({0x00}),
         "1D 6B 02 31 32 33 ... 00" + out},
        // GS k m n d1 ... dn.
        {"GS k counted", bytes({0x1D, 0x6B, 0x45, 0x02, 0x41, 0x42}) + bel, "BEL"},
        {"GS k CODE128 with controls", bytes({0x1D, 0x6B, 0x49, 0x04, 0x7B, 0x41, 0x07, 0x07}), ""},
        {"GS k CODE93 with controls", bytes({0x1D, 0x6B, 0x48, 0x02, 0x07, 0x07}), ""},
        {"GS k CODE128 without its code set", bytes({0x1D, 0x6B, 0x49, 0x02, 0x07, 0x07}), "1D 6B 49 02 07" + out},
        {"GS k CODE39 with controls", bytes({0x1D, 0x6B, 0x45, 0x02, 0x07, 0x07}), "1D 6B 45 02 07" + out},
        {"GS k ITF of an odd count", bytes({0x1D, 0x6B, 0x46, 0x03, 0x31, 0x32, 0x33}), "1D 6B 46 03" + out},
        {"GS k in no form", bytes({0x1D, 0x6B, 0x20, 0x02, 0x41, 0x41}) + bel, "1D 6B 20" + unknown},
        {"GS k counting past the end", bytes({0x1D, 0x6B, 0x49, 0x09, 0x7B, 0x41, 0x07}), "BEL"},
        // GS ( k pL pH cn fn: the data of a QR Code runs to its count.
        {"GS ( with its length", bytes({0x1D, 0x28, 0x6B, 0x06, 0x00, 0x31, 0x50, 0x30, 0x07, 0x07, 0x07}), ""},
        {"GS ( counting past the end", bytes({0x1D, 0x28, 0x6B, 0x09, 0x00, 0x31, 0x50, 0x30, 0x07}), "BEL"},
        {"GS ( of a fixed length counting more", bytes({0x1D, 0x28, 0x6B, 0x04, 0x00, 0x31, 0x43, 0x03, 0x07}),
         "1D 28 6B 04" + out},
        // FS commands.
        {"FS S n1 n2", bytes({0x1C, 0x53, 0x07, 0x07}), ""},
        {"FS p n m", bytes({0x1C, 0x70, 0x07, 0x30}), ""},
        {"FS ! n", bytes({0x1C, 0x21, 0x07}), ""},
        {"FS ( L", bytes({0x1C, 0x28, 0x4C, 0x02, 0x00, 0x42, 0x31}), ""},
        {"FS g 2 reads user memory", bytes({0x1C, 0x67, 0x32, 0x00, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07}), ""},
        {"FS 2 defines a character of a size it can't say", bytes({0x1C, 0x32, 0x41, 0x41, 0x07}), "1C 32" + unknown},
        // Other measured commands.
        {"ESC * a column a byte", bytes({0x1B, 0x2A, 0x00, 0x02, 0x00, 0x07, 0x07}), ""},
        {"ESC * three bytes a column", bytes({0x1B, 0x2A, 0x21, 0x01, 0x00, 0x07, 0x07, 0x07}), ""},
        {"ESC * in no mode", bytes({0x1B, 0x2A, 0x05, 0x01, 0x00, 0x07, 0x07, 0x07}), "1B 2A 05" + unknown},
        {"ESC * of no columns", bytes({0x1B, 0x2A, 0x00, 0x00, 0x00, 0x07}), "1B 2A 00 00" + out},
        {"ESC * of 1,023 columns", bytes({0x1B, 0x2A, 0x00, 0xFF, 0x03}) + std::string(1023, '\x07'), ""},
        {"ESC * of 1,024 columns", bytes({0x1B, 0x2A, 0x00, 0x00, 0x04}) + std::string(1024, '\x07'), "1B 2A 00 00 04" + out},
        {"DLE DC4 clears the buffers", bytes({0x10, 0x14, 0x08, 0x01, 0x03, 0x14, 0x01, 0x06, 0x02, 0x08}), ""},
        {"DLE DC4 asks for a status", bytes({0x10, 0x14, 0x07, 0x01}), ""},
        {"DLE EOT 7 takes a byte more than DLE EOT 1", bytes({0x10, 0x04, 0x07, 0x01}), ""},
        {"DLE EOT 1", bytes({0x10, 0x04, 0x01}), ""},
        {"DLE EOT of no function", bytes({0x10, 0x04, 0x09, 0x07}), "10 04 09" + unknown},
        {"GS * within the sizes printers take", bytes({0x1D, 0x2A, 0x01, 0x01}) + std::string(8, '\x07'), ""},
        {"GS * 49 bytes high", bytes({0x1D, 0x2A, 0x01, 0x31}) + std::string(392, '\x07'), "1D 2A 01 31" + out},
        {"GS * of no width", bytes({0x1D, 0x2A, 0x00, 0x01, 0x07}), "1D 2A 00" + out},
        {"GS * of more than 1,536 bytes", bytes({0x1D, 0x2A, 0x21, 0x30}) + std::string(33 * 48 * 8, '\x07'),
         "1D 2A 21 30" + out},
        {"DLE DC4 of no function", bytes({0x10, 0x14, 0x09, 0x07}), "10 14 09" + unknown},
    };
    for (const Case& c : cases) {
        const std::vector<escpos::Finding> got = escpos::Scan(c.data);
        if (c.first.empty()) {
            EXPECT_TRUE(got.empty()) << c.name << ": " << testing::PrintToString(got);
            // What follows is read as commands again.
            EXPECT_EQ(escpos::Scan(c.data + bel), (std::vector<escpos::Finding>{{"BEL", int64_t(c.data.size()), 1}}))
                << c.name;
        } else {
            ASSERT_FALSE(got.empty()) << c.name;
            EXPECT_EQ(got[0].Name, c.first) << c.name;
        }
    }
}

// ESC D ends its list at a NUL, or at a value not above the one before, which a printer runs
// as what follows; a list ended any other way may be read either way, so it is out of range
// and what follows it is looked at byte by byte.
TEST(Scan, TabPositionsEndAtAValueNotAboveTheOneBefore) {
    const std::string image = bytes({0x1D, 0x76, 0x30, 0x00, 0x01, 0x00, 0x02, 0x00, 0x07, 0x1B});
    const std::vector<ScanCase> cases = {
        {"ended by ESC, which runs ESC 7 and BEL", bytes({0x1B, 0x44, 0x20, 0x1B, 0x37, 0x05, 0x06, 0x07, 0x00}),
         {outOfRange("1B 44 20 1B", 0), {"ESC 7 (heat)", 3, 1}, {"BEL", 7, 1}}},
        {"ended by a smaller value", bytes({0x1B, 0x44, 0x20, 0x01, 0x07, 0x00}),
         {outOfRange("1B 44 20 01", 0), {"BEL", 4, 1}}},
        {"ended by an equal value", bytes({0x1B, 0x44, 0x20, 0x20, 0x07, 0x00}),
         {outOfRange("1B 44 20 20", 0), {"BEL", 4, 1}}},
        {"rising to its NUL steps over a picture after it", bytes({0x1B, 0x44, 0x08, 0x10, 0x18, 0x00}) + image, {}},
        {"no positions at all", bytes({0x1B, 0x44, 0x00}) + image, {}},
        {"ended early, a picture after it is looked at", bytes({0x1B, 0x44, 0x08, 0x04, 0x00}) + image,
         {outOfRange("1B 44 08 04", 0), {"BEL", 13, 1}}},
    };
    expectScans(cases);
    // 32 positions, then a 33rd, which is no position.
    std::string tabs = bytes({0x1B, 0x44});
    for (int v = 1; v <= 32; ++v) tabs += static_cast<char>(v);
    EXPECT_TRUE(escpos::Scan(tabs + bytes({0x00}) + image).empty());
    // Looked at byte by byte from there, the seventh position is BEL.
    EXPECT_EQ(escpos::Scan(tabs + bytes({0x21, 0x00}) + image),
              (std::vector<escpos::Finding>{outOfRange("1B 44 01 02 03 04 ... 21", 0), {"BEL", 8, 2}}));
}

// Commands that change what a printer stores, or how it behaves after the job, each on its
// own; their neighbours that only print or ask pass.
TEST(Scan, CommandsThatOutlastTheJob) {
    const std::vector<ScanCase> cases = {
        {"ESC = 0 ignores everything until ESC = 1", bytes({0x1B, 0x3D, 0x00}), {{"ESC = 0 (printer off)", 0, 1}}},
        {"ESC = 2 is ESC = 0 to a printer", bytes({0x1B, 0x3D, 0x02}), {{"ESC = 0 (printer off)", 0, 1}}},
        {"ESC = 1 passes", bytes({0x1B, 0x3D, 0x01}), {}},
        {"GS E", bytes({0x1D, 0x45, 0x05}), {{"GS E (print speed and quality)", 0, 1}}},
        {"GS g 0", bytes({0x1D, 0x67, 0x30, 0x00, 0x14, 0x00}), {{"GS g 0 (stored counter)", 0, 1}}},
        {"GS g 2 reads a counter, and passes", bytes({0x1D, 0x67, 0x32, 0x00, 0x14, 0x00}), {}},
        {"GS ( F", bytes({0x1D, 0x28, 0x46, 0x04, 0x00, 0x01, 0x00, 0x00, 0x10}),
         {{"GS ( F (stored position adjustment)", 0, 1}}},
        {"FS ( E", bytes({0x1C, 0x28, 0x45, 0x06, 0x00, 0x3E, 0x02, 0x30, 0x20, 0x20, 0x40}),
         {{"FS ( E (stored logo settings)", 0, 1}}},
        {"FS ( L passes", bytes({0x1C, 0x28, 0x4C, 0x02, 0x00, 0x42, 0x31}), {}},
        {"DLE DC4 2 switches the printer off", bytes({0x10, 0x14, 0x02, 0x01, 0x08}), {{"DLE DC4 2 (power off)", 0, 1}}},
        {"DLE DC4 3 sounds the buzzer at once", bytes({0x10, 0x14, 0x03, 0x01, 0x02, 0x00, 0x01, 0x01}),
         {{"DLE DC4 3 (buzzer)", 0, 1}}},
        // Cut short in its parameters, it takes the next job's first bytes for them and sounds.
        {"DLE DC4 3 cut short", bytes({0x30, 0x10, 0x14, 0x03, 0x01, 0x01, 0x79}), {{"DLE DC4 3 (buzzer)", 1, 1}}},
        {"DLE DC4 3 of no count is no buzzer", bytes({0x10, 0x14, 0x03, 0x00, 0xC0, 0x00, 0x00, 0x00}),
         {unknown("10 14 03 00 C0", 0)}},
        {"DLE DC4 1 pulses a drawer, and passes", bytes({0x10, 0x14, 0x01, 0x00, 0x01}), {}},
        // DLE EOT 7 and 8 take a byte more than 1 to 4: FS C does not swallow the BEL.
        {"DLE EOT 7", bytes({0x10, 0x04, 0x07, 0x01, 0x1C, 0x43, 0x07}), {outOfRange("1C 43 07", 4), {"BEL", 6, 1}}},
        {"DLE EOT 8", bytes({0x10, 0x04, 0x08, 0x03, 0x1C, 0x43, 0x07}), {outOfRange("1C 43 07", 4), {"BEL", 6, 1}}},
        {"DLE EOT 4", bytes({0x10, 0x04, 0x04, 0x1C, 0x43, 0x01}), {}},
        // What lasts past the job's ESC @: the paper layout, real-time commands switched off,
        // status sent unasked, macros defined and run.
        {"FS ( L 33", bytes({0x1C, 0x28, 0x4C, 0x03, 0x00, 0x21, 0x30, 0x30}), {{"FS ( L 33 (paper layout)", 0, 1}}},
        {"FS ( L 65 feeds to the label, and passes", bytes({0x1C, 0x28, 0x4C, 0x02, 0x00, 0x41, 0x30}), {}},
        {"GS ( D", bytes({0x1D, 0x28, 0x44, 0x05, 0x00, 0x14, 0x01, 0x00, 0x02, 0x00}),
         {{"GS ( D (real-time commands)", 0, 1}}},
        {"GS a", bytes({0x1D, 0x61, 0x0F}), {{"GS a (automatic status back)", 0, 1}}},
        {"GS :", bytes({0x1D, 0x3A, 0x41, 0x1D, 0x3A}), {{"GS : (macro definition)", 0, 2}}},
        {"GS ^", bytes({0x1D, 0x5E, 0x01, 0x00, 0x00}), {{"GS ^ (macro)", 0, 1}}},
    };
    expectScans(cases);
}

// A picture header claiming more rows than printers take is refused by those that enforce
// it, which run its data as commands; so are headers of no rows or no bytes.
TEST(Scan, APictureTallerThanPrintersTakeIsLookedAt) {
    auto picture = [](int rows, int width, std::string at) {
        std::string data = std::string(size_t(rows) * size_t(width), '\0');
        data.replace(data.size() / 2, at.size(), at);
        return bytes({0x1D, 0x76, 0x30, 0x00, width, 0x00, rows & 0xFF, rows >> 8}) + data;
    };
    const std::string heat = bytes({0x1B, 0x37, 0x07});
    const std::vector<ScanCase> cases = {
        {"3,000 rows", picture(3000, 1, heat),
         {outOfRange("1D 76 30 00 01 00 B8 0B", 0), {"ESC 7 (heat)", 1508, 1}, {"BEL", 1510, 1}}},
        {"2,304 rows", picture(2304, 1, heat),
         {outOfRange("1D 76 30 00 01 00 00 09", 0), {"ESC 7 (heat)", 1160, 1}, {"BEL", 1162, 1}}},
        {"2,303 rows", picture(2303, 1, heat), {}},
        {"2,303 rows of 72 bytes", picture(2303, 72, heat), {}},
        {"no rows, ESC 7 in its size", bytes({0x1D, 0x76, 0x30, 0x00, 0x1B, 0x37, 0x00, 0x00}),
         {outOfRange("1D 76 30 00 1B 37 00", 0), {"ESC 7 (heat)", 4, 1}}},
        {"no bytes, BEL in its rows", bytes({0x1D, 0x76, 0x30, 0x00, 0x00, 0x00, 0x07, 0x00}),
         {outOfRange("1D 76 30 00 00", 0), {"BEL", 6, 1}}},
    };
    expectScans(cases);
}

// Every byte is placed in the table of commands the reading knows, or named where it can't
// be: a command or a function of one it doesn't know, a parameter out of its range, a count
// that disagrees with what it counts. A printer that knows more, or less, reads such bytes
// its own way: the next job's picture as a command's data, or a command's data as commands.
TEST(Scan, BytesItCantPlace) {
    CutFeedGuard g(64);
    const std::string job = escpos::Job({white(384, 2)}, true, 0, 256);
    const int64_t n = static_cast<int64_t>(job.size());
    const std::vector<ScanCase> cases = {
        // Jobs that end inside commands printers know and the reading doesn't.
        {"FS 2 without its data", job + bytes({0x1C, 0x32, 0x21, 0x21, 0x00, 0x00}), {unknown("1C 32", n)}},
        {"GS Q 0 cut short", job + bytes({0x1D, 0x51, 0x30, 0x00, 0x02, 0x00, 0x10, 0x00, 0xFF}), {unknown("1D 51", n)}},
        {"GS C 1", job + bytes({0x1D, 0x43, 0x31, 0x01, 0x00}), {unknown("1D 43", n)}},
        {"GS C", job + bytes({0x1D, 0x43}), {unknown("1D 43", n)}},
        {"GS k 79 without its data", job + bytes({0x1D, 0x6B, 0x4F, 0x0C, 0x31, 0x32}), {unknown("1D 6B 4F", n)}},
        // Counted commands of functions it doesn't know, whatever their data hides.
        {"GS ( X hiding DC2 #", bytes({0x1D, 0x28, 0x58, 0x03, 0x00, 0x12, 0x23, 0x01}) + job,
         {unknown("1D 28 58", 0), {"DC2 # (density)", 5, 1}}},
        {"ESC ( Z hiding BEL", bytes({0x1B, 0x28, 0x5A, 0x02, 0x00, 0x07, 0x07}), {unknown("1B 28 5A", 0), {"BEL", 5, 2}}},
        {"FS ( Z hiding BEL", bytes({0x1C, 0x28, 0x5A, 0x01, 0x00, 0x07}), {unknown("1C 28 5A", 0), {"BEL", 5, 1}}},
        {"GS ( k of a symbology it doesn't know", bytes({0x1D, 0x28, 0x6B, 0x03, 0x00, 0x35, 0x41, 0x00}),
         {unknown("1D 28 6B 03 00 35", 0)}},
        {"GS ( L of a function it doesn't know", bytes({0x1D, 0x28, 0x4C, 0x02, 0x00, 0x30, 0x63}),
         {unknown("1D 28 4C 02 00 30 63", 0)}},
        // Sub-functions it doesn't know: ESC c 18 is no command, and hides DC2 #.
        {"ESC c 18", bytes({0x1B, 0x63, 0x12, 0x23, 0x01}), {unknown("1B 63 12", 0), {"DC2 # (density)", 2, 1}}},
        {"GS V 7", bytes({0x1D, 0x56, 0x07}), {unknown("1D 56 07", 0), {"BEL", 2, 1}}},
        // Parameters out of their range, which a printer may run as commands.
        {"ESC - 7", bytes({0x1B, 0x2D, 0x07}), {outOfRange("1B 2D 07", 0), {"BEL", 2, 1}}},
        {"GS ! of nine times the width", bytes({0x1D, 0x21, 0x80}), {outOfRange("1D 21 80", 0)}},
        {"ESC * of 1,024 columns", bytes({0x1B, 0x2A, 0x00, 0x00, 0x04, 0x07}) + std::string(1023, '\0'),
         {outOfRange("1B 2A 00 00 04", 0), {"BEL", 5, 1}}},
        {"graphics whose count is not their size",
         bytes({0x1D, 0x28, 0x4C, 0x0C, 0x00, 0x30, 0x70, 0x30, 0x01, 0x01, 0x31, 0x08, 0x00, 0x01, 0x00, 0xFF, 0x07}),
         {outOfRange("1D 28 4C 0C", 0), {"BEL", 16, 1}}},
        // Controls no command starts with.
        {"SOH", bytes({0x41, 0x01, 0x42}), {unknown("01", 1)}},
        {"NUL", bytes({0x1B, 0x40, 0x00}), {unknown("00", 2)}},
        {"RS", bytes({0x1E, 0x07}), {unknown("1E", 0), {"BEL", 1, 1}}},
        // Characters, and the controls that print them, pass.
        {"text", bytes({0x1B, 0x40}) + "Caf\xE9 \x7F 12,50\t\r\n\x0C\x18", {}},
    };
    expectScans(cases);
}

// Real-time commands run where they arrive, inside another command's data or parameters too:
// those that change what lasts are found there; one that clears the buffers leaves the printer
// reading what follows as new commands. Those that only ask or pulse a drawer pass.
TEST(Scan, RealTimeCommandsInsideData) {
    auto picture = [](const std::string& rows) {
        return bytes({0x1D, 0x76, 0x30, 0x00, 0x01, 0x00, int(rows.size()), 0x00}) + rows;
    };
    const std::string clear = bytes({0x10, 0x14, 0x08, 0x01, 0x03, 0x14, 0x01, 0x06, 0x02, 0x08});
    const std::vector<ScanCase> cases = {
        {"power off in a picture", picture(bytes({0x00, 0x10, 0x14, 0x02, 0x01, 0x08, 0x00})),
         {{"DLE DC4 2 (power off)", 9, 1}}},
        {"the buzzer in a picture", picture(bytes({0x10, 0x14, 0x03, 0x01, 0x01, 0x00, 0x01, 0x01})),
         {{"DLE DC4 3 (buzzer)", 8, 1}}},
        {"the buzzer in a QR Code's data",
         bytes({0x1D, 0x28, 0x6B, 0x0B, 0x00, 0x31, 0x50, 0x30, 0x10, 0x14, 0x03, 0x01, 0x01, 0x00, 0x01, 0x01}),
         {{"DLE DC4 3 (buzzer)", 8, 1}}},
        {"power off from a parameter on", bytes({0x1B, 0x33, 0x10, 0x14, 0x02, 0x01, 0x08}),
         {{"DLE DC4 2 (power off)", 2, 1}, unknown("14", 3)}},
        {"clearing the buffers in a bit image",
         bytes({0x1B, 0x2A, 0x00, 0x0C, 0x00}) + clear + bytes({0x07, 0x00}),
         {{"DLE DC4 8 (clear buffers) inside a command's data", 5, 1}, {"BEL", 15, 1}}},
        {"clearing the buffers between commands", bytes({0x1B, 0x40}) + clear + bytes({0x1B, 0x40}), {}},
        {"a status request in a picture", picture(bytes({0x10, 0x04, 0x01, 0x10, 0x14, 0x07, 0x01})), {}},
        {"a drawer pulse in a picture", picture(bytes({0x10, 0x14, 0x01, 0x00, 0x01})), {}},
        {"power off of other parameters in a picture", picture(bytes({0x10, 0x14, 0x02, 0x00, 0x00})), {}},
    };
    expectScans(cases);
}

// A stream that ends inside a command: a printer would wait for the rest of it and take the
// next job's first bytes for its parameters or data. Found where the printer would read the
// command, nowhere else.
TEST(Read, ACommandTheStreamEndsInside) {
    CutFeedGuard g(64);
    const std::string whole = escpos::Job({white(576, 10)}, true, 3, 256);
    const std::string job = escpos::Job({white(384, 3)}, true, 0, 256);
    const int64_t n = static_cast<int64_t>(job.size());
    struct Case {
        std::string name, data;
        std::optional<escpos::Unfinished> want;
    };
    const std::string raster = "GS v 0 (raster picture)";
    const std::vector<Case> cases = {
        {"a whole job", whole, std::nullopt},
        {"a job cut inside its picture", whole.substr(0, 2 + 8 + 72 * 4), escpos::Unfinished{raster, 2, 8 + 720, 8 + 288, true}},
        {"256 rows of 72 bytes claimed over 10",
         bytes({0x1B, 0x40, 0x1D, 0x76, 0x30, 0x00, 0x48, 0x00, 0x00, 0x01}) + std::string(720, '\0'),
         escpos::Unfinished{raster, 2, 8 + 18432, 728, true}},
        {"a picture's header cut short", bytes({0x1D, 0x76, 0x30, 0x00, 0x48}), escpos::Unfinished{raster, 0, 0, 5, false}},
        // A header inside a whole picture's data is not read as one.
        {"a header in a picture's data",
         bytes({0x1D, 0x76, 0x30, 0x00, 0x08, 0x00, 0x01, 0x00, 0x1D, 0x76, 0x30, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}), std::nullopt},
        // ESC * with its 5 columns missing: the next job's first bytes would be its columns.
        {"a job, then ESC * without its columns", job + bytes({0x1B, 0x2A, 0x00, 0x05, 0x00}),
         escpos::Unfinished{"ESC * (bit image)", n, 10, 5, false}},
        {"ESC ( without its last parameter", bytes({0x1B, 0x28, 0x59, 0x02, 0x00, 0x30}),
         escpos::Unfinished{"ESC ( Y", 0, 7, 6, false}},
        {"GS ( counting past the end", bytes({0x1D, 0x28, 0x6B, 0x09, 0x00, 0x31, 0x50, 0x30, 0x07}),
         escpos::Unfinished{"GS ( k", 0, 14, 9, false}},
        {"GS ( without its count", bytes({0x1B, 0x40, 0x1D, 0x28, 0x6B, 0x09}), escpos::Unfinished{"GS ( k", 2, 0, 4, false}},
        {"GS k without its NUL", bytes({0x1D, 0x6B, 0x04, 0x41, 0x42}), escpos::Unfinished{"GS k (bar code)", 0, 0, 5, false}},
        {"GS k counting past the end", bytes({0x1D, 0x6B, 0x49, 0x09, 0x7B, 0x41}),
         escpos::Unfinished{"GS k (bar code)", 0, 13, 6, false}},
        {"GS * without its data", bytes({0x1D, 0x2A, 0x01, 0x01, 0x00}), escpos::Unfinished{"GS * (downloaded bit image)", 0, 12, 5, false}},
        {"DLE DC4 8 cut short", bytes({0x10, 0x14, 0x08, 0x01, 0x03}), escpos::Unfinished{"DLE DC4 8", 0, 10, 5, false}},
        {"ESC D without its end", bytes({0x1B, 0x44, 0x08, 0x10}), escpos::Unfinished{"ESC D (tab positions)", 0, 0, 4, false}},
        {"ESC & without its last column", bytes({0x1B, 0x26, 0x03, 0x41, 0x41, 0x02, 0x00}),
         escpos::Unfinished{"ESC & (user-defined characters)", 0, 12, 7, false}},
        {"ESC d without its count", job + bytes({0x1B, 0x64}), escpos::Unfinished{"ESC d", n, 3, 2, false}},
        {"GS V A without its feed", bytes({0x1D, 0x56, 0x41}), escpos::Unfinished{"GS V A", 0, 4, 3, false}},
        {"a lone ESC", job + bytes({0x1B}), escpos::Unfinished{"ESC", n, 0, 1, false}},
        {"DLE EOT without its function", bytes({0x10, 0x04}), escpos::Unfinished{"DLE EOT", 0, 0, 2, false}},
        {"DC2 alone", bytes({0x41, 0x12}), escpos::Unfinished{"DC2", 1, 0, 1, false}},
        // A command cut short after one the reading can't measure: the printer may be there.
        {"after an unknown command", bytes({0x1B, 0x8F, 0x00, 0x1B, 0x2A, 0x00, 0x05, 0x00, 0x00}),
         escpos::Unfinished{"ESC * (bit image)", 3, 10, 6, false}},
        // A bar code whose data a printer may refuse: its bytes may run as commands, a header
        // claiming 4 GB among them.
        {"a header in a refused bar code's data",
         bytes({0x1D, 0x6B, 0x49, 0x08, 0x1D, 0x76, 0x30, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}),
         escpos::Unfinished{raster, 4, 8 + int64_t(0xFFFF) * 0xFFFF, 8, true}},
        // Printers that refuse a picture taller than they take don't wait for its data; those
        // that take it do.
        {"a picture too tall and cut short", bytes({0x1D, 0x76, 0x30, 0x00, 0x01, 0x00, 0x00, 0x10, 0x00}),
         escpos::Unfinished{raster, 0, 8 + 4096, 9, true}},
        {"a whole command at the very end", bytes({0x1B, 0x40, 0x1B, 0x21, 0x00}), std::nullopt},
        {"text at the end", bytes({0x1B, 0x40, 0x41, 0x0A}), std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(escpos::Read(c.data).Open, c.want) << c.name;
}

TEST(Scan, AnImageWiderThanThePaperIsScanned) {
    CutFeedGuard g(64);
    pil::Image page = white(576, 1);
    for (int x : {5, 6, 7}) page.PutPixel(x, 0, 0);  // 0x07 in the first byte of the row
    const std::string wide = escpos::Job({page}, false, 0, 256);
    EXPECT_TRUE(escpos::Scan(wide).empty());
    EXPECT_TRUE(escpos::Scan(wide, 576).empty());
    EXPECT_EQ(escpos::Scan(wide, 384), (std::vector<escpos::Finding>{{"BEL", 10, 1}}));
    // Double width doubles the dots: 2 bytes a row print 32 dots.
    const std::string twice = bytes({0x1D, 0x76, 0x30, 0x01, 0x02, 0x00, 0x01, 0x00, 0x07, 0x07});
    EXPECT_TRUE(escpos::Scan(twice, 32).empty());
    EXPECT_EQ(escpos::Scan(twice, 31), (std::vector<escpos::Finding>{{"BEL", 8, 2}}));
}

TEST(RasterDots, TheWidestImage) {
    CutFeedGuard g(64);
    struct Case {
        std::string name;
        std::string data;
        int64_t want;
    };
    const std::vector<Case> cases = {
        {"an 80 mm page", escpos::Job({white(576, 3)}, true, 2, 2), 576},
        {"a 58 mm page", escpos::Job({white(384, 3)}, true, 2, 2), 384},
        {"a 385-dot page fills its last byte", escpos::Job({white(385, 1)}, false, 0, 256), 392},
        {"the widest of two pages", escpos::Job({white(384, 1), white(576, 1)}, false, 0, 256), 576},
        {"GS v 1 is no raster image", bytes({0x1D, 0x76, 0x31, 0x31, 0x02, 0x00, 0x01, 0x00, 0x00, 0x00}), 0},
        {"mode 3 is double width", bytes({0x1D, 0x76, 0x30, 0x03, 0x02, 0x00, 0x01, 0x00, 0x00, 0x00}), 32},
        {"an image whose data is missing", bytes({0x1D, 0x76, 0x30, 0x00, 0x48, 0x00, 0x01, 0x00}), 0},
        {"no image", bytes({0x1B, 0x40, 0x07}), 0},
    };
    for (const Case& c : cases) EXPECT_EQ(escpos::RasterDots(c.data), c.want) << c.name;
}

TEST(Known, Lengths) {
    struct Case {
        std::string b;
        int64_t want;
    };
    const std::vector<Case> cases = {
        {bytes({0x1D, 0x76, 0x30, 0x00, 0x02, 0x00, 0x03, 0x00}) + std::string(6, 'x'), 14},
        {bytes({0x1D, 0x76, 0x30, 0x00, 0x02, 0x00, 0x03, 0x00}), 0},  // its data runs past the end
        {bytes({0x1D, 0x76, 0x30, 0x00, 0x02, 0x00, 0x03, 0x00}) + std::string(5, 'x'), 0},
        // A picture of no bytes or no rows, or taller than printers take, may be refused.
        {bytes({0x1D, 0x76, 0x30, 0x00, 0x00, 0x00, 0x03, 0x00}), 0},
        {bytes({0x1D, 0x76, 0x30, 0x00, 0x01, 0x00, 0x00, 0x00}), 0},
        {bytes({0x1D, 0x76, 0x30, 0x00, 0x01, 0x00, 0xFF, 0x08}) + std::string(2303, 'x'), 8 + 2303},
        {bytes({0x1D, 0x76, 0x30, 0x00, 0x01, 0x00, 0x00, 0x09}) + std::string(2304, 'x'), 0},
        // The modes a printer draws, as numbers or digits; any other is no image.
        {bytes({0x1D, 0x76, 0x30, 0x03, 0x01, 0x00, 0x01, 0x00, 0x07}), 9},
        {bytes({0x1D, 0x76, 0x30, 0x30, 0x01, 0x00, 0x01, 0x00, 0x07}), 9},
        {bytes({0x1D, 0x76, 0x30, 0x33, 0x01, 0x00, 0x01, 0x00, 0x07}), 9},
        {bytes({0x1D, 0x76, 0x30, 0x04, 0x01, 0x00, 0x01, 0x00, 0x07}), 0},
        {bytes({0x1D, 0x76, 0x30, 0x34, 0x01, 0x00, 0x01, 0x00, 0x07}), 0},
        {bytes({0x1D, 0x76, 0x30, 0x2F, 0x01, 0x00, 0x01, 0x00, 0x07}), 0},
        {bytes({0x1D, 0x76, 0x30, 0x13, 0x01, 0x00, 0x01, 0x00, 0x07}), 0},
        {bytes({0x1B, 0x40}), 2},
        {bytes({0x1B, 0x64}), 0},
        {bytes({0x1B, 0x4A, 0x18}), 3},
        {bytes({0x1D, 0x56, 0x42, 0x40}), 4},
        {bytes({0x1D, 0x56, 0x41}), 0},
        {bytes({0x1D, 0x56, 0x31}), 3},
        {bytes({0x1D, 0x56, 0x00}), 3},
        {bytes({0x07, 0x07, 0x07}), 0},
        {"", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(escpos::known(c.b), c.want) << testing::PrintToString(c.b);
}


}  // namespace
