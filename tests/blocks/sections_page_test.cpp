// The page of section titles, trackers and timelines in docs/blocks, read back by tesseract:
// the titles, counts, names and steps a person reads there come out of the picture.
#include <gtest/gtest.h>

#include <string>

#include "blocks/render.h"
#include "ocr.h"
#include "painting.h"
#include "sys/file.h"

namespace blocks {
namespace {

TEST(SectionsPage, TesseractReadsTitlesCountsAndSteps) {
    const std::string yaml = sys::ReadFile(std::string(SCRIVLET_SOURCE_DIR) + "/docs/blocks/sections.yaml");
    const Rendered r = Render(Parse(yaml), paper(80));
    EXPECT_TRUE(r.Warnings.empty());
    const std::string text = ocr(r.Page);
    for (const char* want : {"WARM-UP", "Squats", "Plank", "CIRCUIT", "3 rounds", "Push-ups", "8-12", "PANCAKES",
                             "Whisk", "Flour, milk and two eggs.", "Fry", "AFTERNOON", "2 stops", "14:00", "Market",
                             "16:30", "Library", "Water the plants", "Sam", "See you next week"}) {
        EXPECT_NE(text.find(want), std::string::npos) << want << " in:\n" << text;
    }
}

}  // namespace
}  // namespace blocks
