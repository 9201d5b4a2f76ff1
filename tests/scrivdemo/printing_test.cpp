// Every demo, the welcome page and every example of every built-in template print cleanly at
// 80 and 58 mm in both styles: no error, no warning, ink on the page. zbarimg reads back
// every barcode and QR Code the demos print.
#include <gtest/gtest.h>

#include <algorithm>

#include "blocks/output.h"
#include "blocks/pictures.h"
#include "blocks/zbar.h"
#include "pages.h"

namespace {

struct Case {
    demotest::Source source;
    int64_t mm;
    std::string style;
};

std::vector<Case> cases() {
    std::vector<Case> out;
    for (const demotest::Source& s : demotest::sources())
        for (int64_t mm : {80, 58})
            for (const char* style : {"modern", "handwritten"}) out.push_back({s, mm, style});
    return out;
}

void PrintTo(const Case& c, std::ostream* os) { *os << c.source.name << " at " << c.mm << " mm, " << c.style; }

class Prints : public ::testing::TestWithParam<Case> {};

TEST_P(Prints, WithoutWarningsAndWithInk) {
    const Case& c = GetParam();
    road::Page page;
    ASSERT_NO_THROW(page = demotest::render(c.source, c.mm, c.style));
    std::vector<std::string> said;
    for (const blocks::Error& w : page.warnings) said.push_back(w.Text());
    EXPECT_TRUE(said.empty()) << c.source.name << ": " << said.at(0);
    EXPECT_EQ(page.image.W, c.mm == 80 ? 576 : 384);
    // Ink, and not a sliver of it: the printed page has black dots across most of its width.
    const pil::Image dots = blocks::Print(page.image, 150);
    int64_t first = dots.W, last = -1, black = 0;
    for (int64_t y = 0; y < dots.H; ++y) {
        const uint8_t* row = dots.row(y);
        for (int64_t x = 0; x < dots.W; ++x) {
            if (row[x] != 0) continue;
            ++black;
            first = std::min(first, x);
            last = std::max(last, x);
        }
    }
    EXPECT_GT(black, 1000);
    EXPECT_GT(last - first, dots.W / 2);
}

INSTANTIATE_TEST_SUITE_P(Pages, Prints, ::testing::ValuesIn(cases()), [](const auto& info) {
    std::string n = info.param.source.id + "_" + std::to_string(info.param.mm) + "_" + info.param.style;
    std::replace_if(n.begin(), n.end(), [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); }, '_');
    return n;
});

// The EAN-13 that a scanner reads for 12 digits: the digits and their check digit.
std::string withCheckDigit(const std::string& digits) {
    int sum = 0;
    for (size_t i = 0; i < digits.size(); ++i) sum += (digits[i] - '0') * (i % 2 == 0 ? 1 : 3);
    return digits + std::to_string((10 - sum % 10) % 10);
}

// What a scanner should read off the document: zbarimg's "TYPE:data" for every code in it.
void codesOf(const blocks::Blocks& list, std::vector<std::string>& out) {
    for (const auto& b : list) {
        if (const auto* bar = dynamic_cast<const blocks::Barcode*>(b.get())) {
            out.push_back(bar->Kind == "ean13" ? "EAN-13:" + withCheckDigit(bar->Data) : "CODE-128:" + bar->Data);
        } else if (const auto* qr = dynamic_cast<const blocks::QR*>(b.get())) {
            out.push_back("QR-Code:" + qr->Data);
        }
        if (auto* c = dynamic_cast<blocks::container*>(b.get()))
            for (const blocks::Blocks* inner : c->stacks()) codesOf(*inner, out);
    }
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = std::min(text.find('\n', at), text.size());
        out.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

TEST(DemoCodes, ScanBackAtBothWidthsInBothStyles) {
    if (!blocks::haveZbar()) GTEST_SKIP() << "zbarimg is missing (tools/setup-deps installs zbar-tools)";
    blocks::ZbarFolder scans;
    int codes = 0;
    for (const demotest::Source& s : demotest::sources()) {
        if (s.id.rfind("demo_", 0) != 0) continue;
        std::vector<std::string> want;
        codesOf(s.decode().Blocks, want);
        if (want.empty()) continue;
        codes += static_cast<int>(want.size());
        std::sort(want.begin(), want.end());
        for (int64_t mm : {80, 58}) {
            for (const char* style : {"modern", "handwritten"}) {
                SCOPED_TRACE(s.name + " at " + std::to_string(mm) + " mm, " + style);
                const road::Page page = demotest::render(s, mm, style);
                std::vector<std::string> got = lines(scans.read(blocks::Print(page.image, 150)));
                std::sort(got.begin(), got.end());
                EXPECT_EQ(got, want);
            }
        }
    }
    EXPECT_GE(codes, 4);  // two barcodes and two QR Codes at least
}

}  // namespace
