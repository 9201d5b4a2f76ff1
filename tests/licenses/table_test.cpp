// The licence table: the lookup, a text of its own for every row, and the versions of the
// libraries as the libraries themselves report them.
#include "licenses/licenses.h"

#include <brotli/decode.h>
#include <curl/curl.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <gif_lib.h>
#include <jconfig.h>
#include <libusb-1.0/libusb.h>
#include <openssl/crypto.h>
#include <png.h>
#include <tiffio.h>
#include <unicode/uversion.h>
#include <webp/decode.h>
#include <yaml.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <nlohmann/detail/abi_macros.hpp>
#include <set>

#include "text/format.h"
#include "text/unicode.h"

namespace {

using licenses::Find;

// Checks the three ways a word can find a component: by its name, by its file with or without the
// .txt, and by the beginning of its name. Case is ignored in all three.
TEST(Licenses, FindByNameFileOrStart) {
    struct Case {
        const char* word;
        const char* want;  // "" for no component
    };
    // Where several names begin with the word, one fixed row must win: "lib" gives libpng although
    // libwebp and libusb begin the same way. File names get no such leniency, so "ofl-inter" is
    // found as the file without its ending, but "ofl-inter.tx" finds nothing.
    const Case cases[] = {
        {"inter", "Inter"},
        {"INTER", "Inter"},
        {"ofl-inter", "Inter"},
        {"OFL-Inter.txt", "Inter"},
        {"noto", "Noto Serif Display"},  // the first name that begins with it
        {"noto sans", "Noto Sans Condensed"},
        {"ofl-notosans", "Noto Sans Condensed"},
        {"jet", "JetBrains Mono"},
        {"lib", "libpng"},
        {"LIBJPEG-TURBO", "libjpeg-turbo"},
        {"ijg-bsd-libjpeg-turbo.txt", "libjpeg-turbo"},
        {"freetype", "FreeType"},
        {"pillow", "Pillow"},
        {"openssl", "OpenSSL"},
        {"gnu", "GNU C++ Library"},
        {"helvetica", ""},
        {"inter.txt", ""},       // a file is matched by its own name only
        {"ofl-inter.tx", ""},    // and no file is matched by its start
        {"interx", ""},
    };
    for (const Case& c : cases) {
        const auto got = Find(c.word);
        // An empty expected name means that nothing may be found. The message may use got->Name
        // because it is evaluated only when the check fails, and then there is a component.
        if (*c.want == 0) {
            EXPECT_FALSE(got.has_value()) << c.word << " found " << got->Name;
        } else {
            // This has to be an ASSERT: it leaves the test before the next line would read from an
            // empty result.
            ASSERT_TRUE(got.has_value()) << c.word;
            EXPECT_EQ(got->Name, c.want) << c.word;
        }
    }
}

TEST(Licenses, EveryRowIsWholeAndUnique) {
    // Inserting into a set reports false for an entry already there, which is how repeats are
    // caught. Names are lowered first, because Find ignores case and two names that differ only in
    // case could not be told apart.
    std::set<std::string> names, files;
    for (const licenses::Component& c : licenses::Table()) {
        // Goes through the text fields by pointer, so a single check covers them all and nothing
        // is copied.
        for (const std::string* f : {&c.Name, &c.Kind, &c.Version, &c.Source, &c.Copyright, &c.License, &c.File,
                                     &c.Covers})
            EXPECT_FALSE(f->empty()) << c.Name;
        EXPECT_NE(c.Version, "unknown") << c.Name << ": the build found no version";
        EXPECT_TRUE(c.Source.starts_with("https://") || c.Source.starts_with("http://")) << c.Name;
        EXPECT_TRUE(c.File.ends_with(".txt")) << c.Name;
        EXPECT_TRUE(names.insert(text::Lower(c.Name)).second) << c.Name;
        EXPECT_TRUE(files.insert(c.File).second) << c.File;
        // Find gives each row back by its own name and file.
        EXPECT_EQ(Find(c.Name)->Name, c.Name);
        EXPECT_EQ(Find(c.File)->Name, c.Name);
    }
    // The count is fixed on purpose to the present table: a new component needs this number raised
    // and an entry in the phrases below.
    EXPECT_EQ(licenses::Table().size(), 26u);
}

// Each row carries its own licence: a phrase only that licence's text has.
TEST(Licenses, EachTextIsItsComponents) {
    const std::map<std::string, std::vector<std::string>> phrases = {
        {"Inter", {"The Inter Project Authors", "SIL OPEN FONT LICENSE Version 1.1"}},
        {"Noto Serif Display", {"Copyright 2012 Google Inc.", "SIL OPEN FONT LICENSE Version 1.1"}},
        {"Noto Sans Condensed", {"Upstream-Name: Noto", "SIL Open Font License"}},
        {"JetBrains Mono", {"The JetBrains Mono Project Authors", "SIL OPEN FONT LICENSE Version 1.1"}},
        {"Playpen Sans", {"The Playpen Sans Project Authors", "SIL OPEN FONT LICENSE Version 1.1"}},
        {"Caveat", {"The Caveat Project Authors", "SIL OPEN FONT LICENSE Version 1.1"}},
        {"Lucide", {"ISC License", "Lucide Contributors", "Feather (MIT)"}},
        {"GNU C++ Library", {"GCC RUNTIME LIBRARY EXCEPTION", "libstdc++-v3", "GNU GENERAL PUBLIC LICENSE",
                             "Version 3, 29 June 2007"}},
        {"libpng", {"Upstream-Name: libpng", "PNG Reference Library"}},
        {"GIFLIB", {"Upstream-Name: giflib", "Eric S. Raymond"}},
        {"LibTIFF", {"Upstream-Name: LibTIFF", "Sam Leffler"}},
        {"libwebp", {"Google Inc.", "Redistribution and use in source and binary forms"}},
        {"zlib", {"Upstream-Name: zlib", "Jean-loup Gailly and Mark Adler", "provided 'as-is'"}},
        {"ICU", {"Upstream-Name: ICU", "Unicode, Inc."}},
        {"RE2", {"Upstream-Name: RE2", "Redistribution and use in source and binary forms"}},
        {"LibYAML", {"Upstream-Name: LibYAML", "Kirill Simonov"}},
        {"nlohmann-json", {"Upstream-Name: nlohmann-json", "Niels Lohmann"}},
        {"OpenSSL", {"Upstream-Name: OpenSSL", "Apache License", "Version 2.0, January 2004"}},
        {"libcurl", {"Upstream-Name: curl", "Daniel Stenberg"}},
        {"cpp-httplib", {"Upstream-Name: cpp-httplib", "Yuji Hirose"}},
        {"libusb", {"libusb", "Johannes Erdfelt", "GNU LESSER GENERAL PUBLIC LICENSE", "Version 2.1, February 1999"}},
        {"FreeType", {"The FreeType Project LICENSE", "David Turner, Robert Wilhelm"}},
        {"Pillow", {"Secret Labs AB", "Fredrik Lundh"}},
        {"python-qrcode", {"Lincoln Loop", "Kazuhiko Arase", "MIT license"}},
        {"libjpeg-turbo", {"Independent JPEG Group", "D. R. Commander"}},
        {"Brotli", {"Upstream-Name: brotli", "the Brotli Authors", "Permission is hereby granted"}},
    };
    // Equal sizes, together with the lookup of each row's name below, mean that no phrases are
    // left over for a component the table no longer has, given that names are unique.
    ASSERT_EQ(phrases.size(), licenses::Table().size());
    for (const licenses::Component& c : licenses::Table()) {
        const std::string_view text = licenses::Text(c);
        // Stops the test at a row without phrases, since at() on the next line would throw for a
        // missing key.
        ASSERT_TRUE(phrases.contains(c.Name)) << c.Name;
        for (const std::string& p : phrases.at(c.Name))
            EXPECT_NE(text.find(p), std::string_view::npos) << c.Name << " (" << c.File << ") lacks " << p;
    }
}

// The versions the table shows are those of the libraries the program runs with.
TEST(Licenses, VersionsAreTheLibraries) {
    // The result is read without a check, so the names passed in must be found in the table.
    auto version = [](const char* name) { return Find(name)->Version; };

    // FreeType reports its version through a library handle, so one is opened for this alone and
    // released once the three numbers are copied out.
    FT_Library ft = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&ft), 0);
    FT_Int major = 0, minor = 0, patch = 0;
    FT_Library_Version(ft, &major, &minor, &patch);
    FT_Done_FreeType(ft);
    EXPECT_EQ(version("FreeType"), text::Format("%d.%d.%d", major, minor, patch));

    EXPECT_EQ(version("zlib"), zlibVersion());
    // The argument is ignored by libpng, so no png structure has to be created.
    EXPECT_EQ(version("libpng"), png_get_libpng_ver(nullptr));
    // LibTIFF returns a text of several lines with the version inside it. The newline in the
    // search ends the number, so a version ending in .1 is not found within one ending in .10.
    EXPECT_NE(std::string(TIFFGetVersion()).find("Version " + version("LibTIFF") + "\n"), std::string::npos);
    const int webp = WebPGetDecoderVersion();
    // The number packs eight bits for each part: 0x010203 reads as 1.2.3.
    EXPECT_EQ(version("libwebp"), text::Format("%d.%d.%d", webp >> 16, (webp >> 8) & 0xff, webp & 0xff));
    UVersionInfo icu;
    u_getVersion(icu);
    char icuText[U_MAX_VERSION_STRING_LENGTH];
    // ICU leaves trailing zero fields out of this text, so the table has to hold the same short
    // form.
    u_versionToString(icu, icuText);
    EXPECT_EQ(version("ICU"), icuText);
    EXPECT_EQ(version("LibYAML"), yaml_get_version_string());
    // This selector gives the bare version number, not the longer text with the library's name and
    // date.
    EXPECT_EQ(version("OpenSSL"), OpenSSL_version(OPENSSL_VERSION_STRING));
    EXPECT_EQ(version("libcurl"), curl_version_info(CURLVERSION_NOW)->version);
    const uint32_t brotli = BrotliDecoderVersion();
    // Brotli packs its version differently from libwebp, with twelve bits each for the minor and
    // patch numbers: 0x01002003 reads as 1.2.3.
    EXPECT_EQ(version("Brotli"), text::Format("%d.%d.%d", brotli >> 24, (brotli >> 12) & 0xfff, brotli & 0xfff));
    const libusb_version* usb = libusb_get_version();
    // Only three fields are compared; the structure also carries a nano number and a release
    // candidate suffix, which are not part of the version shown.
    EXPECT_EQ(version("libusb"), text::Format("%d.%d.%d", usb->major, usb->minor, usb->micro));

    // Compiled in from headers: the headers this test was compiled with.
    EXPECT_EQ(version("GIFLIB"), text::Format("%d.%d.%d", GIFLIB_MAJOR, GIFLIB_MINOR, GIFLIB_RELEASE));
// Two macros are needed because # turns its argument into text without expanding it. The outer one
// expands LIBJPEG_TURBO_VERSION first, and without it the result would be the macro's name instead
// of its value.
#define LICTEST_TEXT(x) #x
#define LICTEST_STR(x) LICTEST_TEXT(x)
    EXPECT_EQ(version("libjpeg-turbo"), LICTEST_STR(LIBJPEG_TURBO_VERSION));
    EXPECT_EQ(version("nlohmann-json"), text::Format("%d.%d.%d", NLOHMANN_JSON_VERSION_MAJOR,
                                                     NLOHMANN_JSON_VERSION_MINOR, NLOHMANN_JSON_VERSION_PATCH));
    // The GNU C++ library is released as part of GCC, so the version of the compiler building this
    // test stands for that of the library.
    EXPECT_EQ(version("GNU C++ Library"), text::Format("%d.%d.%d", __GNUC__, __GNUC_MINOR__, __GNUC_PATCHLEVEL__));
}

}  // namespace
