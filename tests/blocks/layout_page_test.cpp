// The page of layout blocks in docs/blocks, read back by tesseract: the columns, every framed
// text (white on black included) and the text beside the turned groups come out of the
// picture, the columns of a row in order.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "blocks/render.h"
#include "painting.h"
#include "picture_files.h"
#include "sys/file.h"

namespace blocks {
namespace {

std::string readBack(const pil::Image& page) {
    PictureDir dir;
    dir.put("page.png", PNG(page));
    const std::string cmd = "/usr/bin/python3 " + std::string(SCRIVLET_SOURCE_DIR) +
                            "/tests/blocks/pictures_pillow.py ocr '" + dir.path("page.png") + "' '" +
                            dir.path("ocr.txt") + "'";
    if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << "tesseract failed (tools/setup-deps installs tesseract-ocr)";
    return dir.read("ocr.txt");
}

TEST(LayoutPage, TesseractReadsTheFramedTexts) {
    const std::string yaml = sys::ReadFile(std::string(SCRIVLET_SOURCE_DIR) + "/docs/blocks/layout.yaml");
    const Rendered r = Render(Parse(yaml), paper(80));
    EXPECT_TRUE(r.Warnings.empty());
    const std::string text = readBack(r.Page);
    for (const char* want : {"Two columns", "TODAY", "BACK SOON", "Tape: a dashed outline", "Double: two rounded outlines.",
                             "Dashed: a plain dashed outline.", "Inverted", "The blocks print white on black.",
                             "None: only the space of a frame, no border.", "FROM", "The night shift",
                             "A quarter turn"}) {
        EXPECT_NE(text.find(want), std::string::npos) << want << " in:\n" << text;
    }
    EXPECT_LT(text.find("Anna"), text.find("The night shift")) << text;
}

}  // namespace
}  // namespace blocks
