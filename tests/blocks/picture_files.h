#pragma once
// Picture files for the image and logo tests: a temporary folder, PNG files of any grey or
// colour mode written from raw pixels, data: URIs, and Debian's Pillow as the reference.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pil/image.h"
#include "support/temp.h"
#include "sys/file.h"
#include "text/base64.h"

namespace blocks {

// A folder of the test's own, removed afterwards.
struct PictureDir : support::TempDir {
    PictureDir() : support::TempDir("pictures") {}
    std::string path(const std::string& rel) const { return p(rel); }
};

// A PNG of 8-bit samples: channels 1 grey, 2 grey and alpha, 3 RGB, 4 RGBA; px holds w × h
// pixels row by row.
inline std::string pngBytes(int channels, uint32_t w, uint32_t h, const std::vector<uint8_t>& px) {
    static const uint8_t kType[5] = {0, 0, 4, 2, 6};
    auto be32 = [](std::string& s, uint32_t v) {
        for (int k = 24; k >= 0; k -= 8) s.push_back(static_cast<char>(v >> k));
    };
    auto chunk = [&](std::string& out, const char* type, const std::string& data) {
        be32(out, static_cast<uint32_t>(data.size()));
        std::string body = std::string(type, 4) + data;
        out += body;
        be32(out, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size())));
    };
    std::string raw;
    const size_t line = size_t(w) * size_t(channels);
    for (uint32_t y = 0; y < h; y++) {
        raw.push_back(0);
        raw.append(reinterpret_cast<const char*>(px.data()) + y * line, line);
    }
    uLongf n = compressBound(raw.size());
    std::string z(n, '\0');
    compress2(reinterpret_cast<Bytef*>(z.data()), &n, reinterpret_cast<const Bytef*>(raw.data()), raw.size(), 6);
    z.resize(n);
    std::string ihdr;
    be32(ihdr, w);
    be32(ihdr, h);
    ihdr += std::string{8, static_cast<char>(kType[channels]), 0, 0, 0};
    std::string out = "\x89PNG\r\n\x1a\n";
    chunk(out, "IHDR", ihdr);
    chunk(out, "IDAT", z);
    chunk(out, "IEND", "");
    return out;
}

// A grey PNG of one value everywhere.
inline std::string flatPNG(uint32_t w, uint32_t h, uint8_t grey) {
    return pngBytes(1, w, h, std::vector<uint8_t>(size_t(w) * h, grey));
}

inline std::string dataURI(const std::string& bytes) { return "data:image/png;base64," + text::Base64Encode(bytes); }

// A binary PGM ("P5", 8 bits) as an "L" image.
inline pil::Image readPGM(const std::string& path) {
    const std::string b = sys::ReadFile(path, size_t(1) << 30);
    std::istringstream in(b);
    std::string magic;
    int64_t w = 0, h = 0, max = 0;
    in >> magic >> w >> h >> max;
    in.get();
    if (magic != "P5" || max != 255) throw std::runtime_error(path + " is not an 8-bit PGM");
    const size_t at = static_cast<size_t>(in.tellg());
    return pil::FromBytes("L", w, h, {reinterpret_cast<const uint8_t*>(b.data()) + at, b.size() - at});
}

// Runs tests/blocks/pictures_pillow.py under Debian's Python (python3-pil, python3-numpy)
// with the arguments; fails the test when it fails.
inline void pillow(const std::string& args) {
    const std::string cmd =
        "/usr/bin/python3 " + std::string(SCRIVLET_SOURCE_DIR) + "/tests/blocks/pictures_pillow.py " + args;
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

}  // namespace blocks
