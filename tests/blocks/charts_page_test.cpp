// The page of metrics, charts and progress bars in docs/blocks, read back by tesseract at 80 mm:
// the labels, numbers and values a person reads there; and right to left, the same words
// upright with each line's order turned round.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "blocks/render.h"
#include "painting.h"
#include "picture_files.h"
#include "sys/file.h"
#include "text/unicode.h"

namespace blocks {
namespace {

std::string charts() {
    std::string path = SCRIVLET_SOURCE_DIR;
    path += "/docs/blocks/charts.yaml";
    return sys::ReadFile(path);
}

// Tesseract's reading of the page, magnified three times first (thermal dots are small for
// it), in the page segmentation mode: 6 reads lines, 11 sparse words.
std::string ocr(const pil::Image& page, int psm) {
    PictureDir dir;
    dir.put("page.png", PNG(page));
    // One thread, so that it does not spin beside other tests.
    const std::string cmd = "/usr/bin/python3 -c \"import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
                            "im.resize((im.width * 3, im.height * 3), Image.LANCZOS).save(sys.argv[2])\" '" +
                            dir.path("page.png") + "' '" + dir.path("big.png") + "' && OMP_THREAD_LIMIT=1 tesseract '" +
                            dir.path("big.png") + "' - --psm " + std::to_string(psm) + " > '" + dir.path("ocr.txt") +
                            "' 2>/dev/null";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << "tesseract failed (tools/setup-deps installs tesseract-ocr)";
    return dir.read("ocr.txt");
}

TEST(ChartsPage, TesseractReadsMetricsAndChartValues) {
    const Rendered r = Render(Parse(charts()), paper(80));
    EXPECT_TRUE(r.Warnings.empty());
    const std::string lines = ocr(r.Page, 6);
    for (const char* want : {"REVENUE CHURN ORDERS", "$48.2k", "2.1%", "1,204", "+12%", "Lower is better",
                             "RATING RETURNS", "4.8", "steady", "Fewer than May", "21", "18", "12", "Q1 Q2 Q3 Q4",
                             "22°", "1 May", "7 May", "Savings 62%", "Chapters read"}) {
        EXPECT_NE(lines.find(want), std::string::npos) << want << " in:\n" << lines;
    }
    // Beside their bars the values read better as sparse words (and their k as a K).
    const std::string words = text::Lower(ocr(r.Page, 11));
    for (const char* want : {"monday", "tuesday", "wednesday", "thursday", "4.2k", "7k", "3.5k", "closed", "20°"}) {
        EXPECT_NE(words.find(want), std::string::npos) << want << " in:\n" << words;
    }
}

TEST(ChartsPage, RightToLeftTextsStayReadable) {
    const Rendered r = Render(Parse("dir: rtl\n" + charts()), paper(80));
    const std::string lines = ocr(r.Page, 6);
    for (const char* want : {"ORDERS CHURN REVENUE", "$48.2k", "1,204", "Lower is better", "4.2k", "Thursday", "7k",
                             "3.5k", "Q4 Q3 Q2 Q1", "22°", "7 May 1 May", "62% Savings"}) {
        EXPECT_NE(lines.find(want), std::string::npos) << want << " in:\n" << lines;
    }
}

}  // namespace
}  // namespace blocks
