// The page of section titles, trackers and timelines in docs/blocks, read back by tesseract:
// the titles, counts, names and steps a person reads there come out of the picture.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "blocks/render.h"
#include "painting.h"
#include "picture_files.h"
#include "sys/file.h"

namespace blocks {
namespace {

TEST(SectionsPage, TesseractReadsTitlesCountsAndSteps) {
    const std::string yaml = sys::ReadFile(std::string(SCRIVLET_SOURCE_DIR) + "/docs/blocks/sections.yaml");
    const Rendered r = Render(Parse(yaml), paper(80));
    EXPECT_TRUE(r.Warnings.empty());
    PictureDir dir;
    dir.put("page.png", PNG(r.Page));
    // Thermal dots are small for tesseract: magnified three times first. One thread, so that
    // it does not spin beside other tests.
    const std::string cmd = "/usr/bin/python3 -c \"import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
                            "im.resize((im.width * 3, im.height * 3), Image.LANCZOS).save(sys.argv[2])\" '" +
                            dir.path("page.png") + "' '" + dir.path("big.png") + "' && OMP_THREAD_LIMIT=1 tesseract '" +
                            dir.path("big.png") + "' - --psm 6 > '" + dir.path("ocr.txt") + "' 2>/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << "tesseract failed (tools/setup-deps installs tesseract-ocr)";
    const std::string text = dir.read("ocr.txt");
    for (const char* want : {"WARM-UP", "Squats", "Plank", "CIRCUIT", "3 rounds", "Push-ups", "8-12", "PANCAKES",
                             "Whisk", "Flour, milk and two eggs.", "Fry", "AFTERNOON", "2 stops", "14:00", "Market",
                             "16:30", "Library", "Water the plants", "Sam", "See you next week"}) {
        EXPECT_NE(text.find(want), std::string::npos) << want << " in:\n" << text;
    }
}

}  // namespace
}  // namespace blocks
