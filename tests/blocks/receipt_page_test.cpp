// The shop receipt in docs/blocks, read back by tesseract: every amount on it, and nothing
// else that looks like one.
#include <gtest/gtest.h>

#include <cstdlib>
#include <re2/re2.h>
#include <string>
#include <vector>

#include "blocks/render.h"
#include "painting.h"
#include "picture_files.h"
#include "sys/file.h"

namespace blocks {
namespace {

TEST(ReceiptPage, TesseractReadsEveryAmount) {
    const std::string yaml = sys::ReadFile(std::string(SCRIVLET_SOURCE_DIR) + "/docs/blocks/receipt.yaml");
    const Rendered r = Render(Parse(yaml), paper(80));
    EXPECT_TRUE(r.Warnings.empty());
    PictureDir dir;
    dir.put("page.png", PNG(r.Page));
    // At its own size: magnified, the mono face's slashed zero reads as a 6. One thread, so
    // that it does not spin beside other tests.
    const std::string cmd = "OMP_THREAD_LIMIT=1 tesseract '" + dir.path("page.png") + "' - > '" +
                            dir.path("ocr.txt") + "' 2>/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << "tesseract failed (tools/setup-deps installs tesseract-ocr)";
    const std::string text = dir.read("ocr.txt");
    std::vector<std::string> amounts;
    // A minus sign (U+2212) reads as a hyphen.
    const RE2 amount("(-?\\$[0-9][0-9,]*\\.[0-9]{2}(?: ea)?)");
    re2::StringPiece rest(text);
    std::string one;
    while (RE2::FindAndConsume(&rest, amount, &one)) amounts.push_back(one);
    EXPECT_EQ(amounts, (std::vector<std::string>{"$24.99", "$6.00", "$3.75", "$1.25 ea", "$34.74", "$4.50", "-$5.00",
                                                 "$3.21", "$37.45"}))
        << text;
    for (const char* want : {"5 ITEMS", "PRICE", "Paper rolls", "Sticker sheet", "Penny sleeves", "Subtotal",
                             "Shipping", "Discount", "Tax", "TOTAL"})
        EXPECT_NE(text.find(want), std::string::npos) << want << " in:\n" << text;
}

}  // namespace
}  // namespace blocks
