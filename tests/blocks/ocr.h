#pragma once
// Tesseract's reading of a page: the painter tests' independent check that a person can read
// what was drawn. Thermal dots are small for it, so a print's page is magnified three times
// first (Pillow's Lanczos); it runs with one thread, so that it does not spin beside other
// tests.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "blocks/output.h"
#include "picture_files.h"

namespace blocks {

// psm: tesseract's page segmentation mode (6 a block of text, 11 sparse text).
inline std::string ocr(const pil::Image& page, bool magnify = true, int psm = 6) {
    PictureDir dir;
    dir.put("page.png", PNG(page));
    std::string cmd;
    std::string in = dir.path("page.png");
    if (magnify) {
        cmd = "/usr/bin/python3 -c \"import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
              "im.resize((im.width * 3, im.height * 3), Image.LANCZOS).save(sys.argv[2])\" '" +
              in + "' '" + dir.path("big.png") + "' && ";
        in = dir.path("big.png");
    }
    cmd += "OMP_THREAD_LIMIT=1 tesseract '" + in + "' - --psm " + std::to_string(psm) + " > '" +
           dir.path("ocr.txt") + "' 2>/dev/null";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << "tesseract failed (tools/setup-deps installs tesseract-ocr)";
    return dir.read("ocr.txt");
}

}  // namespace blocks
