// The licence table and its lookup.
#include <stdexcept>

#include "assets/assets.h"
#include "licenses/licenses.h"
#include "text/unicode.h"

// The build files give each library's version (see CMakeLists.txt); a build without them
// shows the version as unknown rather than a wrong one.
#define LIC_OR(v) (sizeof(v) > 1 ? v : "unknown")

namespace licenses {

// The header's extern declaration gives this constant external linkage; a const pointer at
// namespace scope would otherwise be private to its source file. The two literals join into one
// line of text with no break between them. The year is fixed in the wording and does not follow
// the FreeType version in the table, so the two have to be kept in step by hand.
const char* const kFreeTypeNotice =
    "Portions of this software are copyright © 2022 The FreeType Project (www.freetype.org).  All rights "
    "reserved.";
// A fixed sentence that the IJG part of libjpeg-turbo's licence expression calls for. It is
// separate from the full licence text, which Text returns for that row, so showing one does not
// stand in for showing the other.
const char* const kJPEGNotice = "This software is based in part on the work of the Independent JPEG Group.";

// Hands out a reference to the one shared table, so callers can keep references to its rows for as
// long as the program runs normally. The order of the rows is part of the behaviour: it is the
// display order, and Find settles ties by it.
const std::vector<Component>& Table() {
    static const std::vector<Component> table = {
        {"Inter", "font", "4.001", "https://github.com/rsms/inter",
         "Copyright 2020 The Inter Project Authors (https://github.com/rsms/inter)", "OFL-1.1", "OFL-Inter.txt",
         "Inter-{Regular,Medium,SemiBold,Bold,ExtraBold,Black,Italic}.ttf: the modern style"},
        {"Noto Serif Display", "font", "2.003", "https://github.com/notofonts/latin-greek-cyrillic",
         "Copyright 2012 Google Inc. All Rights Reserved.", "OFL-1.1", "OFL-NotoSerifDisplay.txt",
         "NotoSerifDisplay-{Regular,Bold,Italic,SemiBoldItalic}.ttf: the serif face"},
        {"Noto Sans Condensed", "font", "2.015", "https://github.com/notofonts/latin-greek-cyrillic",
         "Copyright 2015-2020 Google LLC. All Rights Reserved.", "OFL-1.1", "OFL-NotoSans.txt",
         "NotoSans-Condensed{Bold,Black}.ttf: banners and the cond-bold face"},
        {"JetBrains Mono", "font", "2.211", "https://github.com/JetBrains/JetBrainsMono",
         "Copyright 2020 The JetBrains Mono Project Authors (https://github.com/JetBrains/JetBrainsMono)", "OFL-1.1",
         "OFL-JetBrainsMono.txt", "JetBrainsMono-{Regular,Bold}.ttf: the mono face"},
        {"Playpen Sans", "font", "2.000", "https://github.com/TypeTogether/Playpen-Sans",
         "Copyright 2023 The Playpen Sans Project Authors (https://github.com/TypeTogether/Playpen-Sans)", "OFL-1.1",
         "OFL-PlaypenSans.txt", "PlaypenSans-{Regular,Bold}.ttf (static, subset): the handwritten style"},
        {"Caveat", "font", "2.000", "https://github.com/googlefonts/caveat",
         "Copyright 2014 The Caveat Project Authors (https://github.com/googlefonts/caveat)", "OFL-1.1",
         "OFL-Caveat.txt", "Caveat-{Regular,Bold}.ttf (static, subset): handwritten titles, quotes and signatures"},
        {"Lucide", "icons", "pre-rendered PNGs", "https://lucide.dev",
         "Copyright (c) for portions of Lucide are held by Cole Bemis 2013-2023 as part of Feather (MIT). All other "
         "copyright (c) for Lucide are held by Lucide Contributors 2025.",
         "ISC AND MIT", "ISC-Lucide.txt", "the icon set"},

        // The libraries the program is linked with.
        {"GNU C++ Library", "library", LIC_OR(LIC_GCC), "https://gcc.gnu.org/onlinedocs/libstdc++/",
         "Copyright (C) 1986-2019 Free Software Foundation, Inc.", "GPL-3.0-or-later WITH GCC-exception-3.1",
         "GCC-exception-libstdc++.txt", "the C++ standard library and run time (libstdc++, libgcc)"},
        {"libpng", "library", LIC_OR(LIC_PNG), "http://www.libpng.org/pub/png/libpng.html",
         "Copyright 1995-2022 The PNG Reference Library Authors.", "libpng-2.0", "libpng-2.0-libpng.txt",
         "PNG pictures in, and every PNG written"},
        {"GIFLIB", "library", LIC_OR(LIC_GIF), "https://giflib.sourceforge.net",
         "Copyright (C) 1997 Eric S. Raymond <esr@thyrsus.com>", "MIT", "MIT-giflib.txt", "GIF pictures"},
        {"LibTIFF", "library", LIC_OR(LIC_TIFF), "https://libtiff.gitlab.io/libtiff/",
         "Copyright 1988-1997 Sam Leffler, 1991-1997 Silicon Graphics, Inc.", "libtiff",
         "libtiff-LibTIFF.txt", "TIFF pictures"},
        {"libwebp", "library", LIC_OR(LIC_WEBP), "https://chromium.googlesource.com/webm/libwebp",
         "Copyright (C) 2010, Google Inc. All rights reserved.", "BSD-3-Clause", "BSD-3-Clause-libwebp.txt",
         "WebP pictures"},
        {"zlib", "library", LIC_OR(LIC_ZLIB), "https://zlib.net",
         "Copyright 1995-2013 Jean-loup Gailly and Mark Adler", "Zlib", "Zlib-zlib.txt",
         "deflate: PNG data and the zip files of font packs"},
        {"ICU", "library", LIC_OR(LIC_ICU), "https://icu.unicode.org",
         "Copyright © 1991-2022 Unicode, Inc.", "Unicode-DFS-2016", "Unicode-ICU.txt",
         "Unicode: bidirectional classes, normalisation, case mapping and character properties"},
        {"RE2", "library", LIC_OR(LIC_RE2), "https://github.com/google/re2",
         "Copyright 2002-2020, Google Inc.", "BSD-3-Clause", "BSD-3-Clause-RE2.txt",
         "regular expressions"},
        {"LibYAML", "library", LIC_OR(LIC_YAML), "https://github.com/yaml/libyaml",
         "Copyright 2006-2020, Kirill Simonov <xi@resolvent.net>", "MIT", "MIT-LibYAML.txt",
         "YAML parsing: documents, templates and config"},
        {"nlohmann-json", "library", LIC_OR(LIC_JSON), "https://github.com/nlohmann/json",
         "Copyright 2013-2022 Niels Lohmann", "MIT", "MIT-nlohmann-json.txt", "JSON parsing"},
        {"OpenSSL", "library", LIC_OR(LIC_OPENSSL), "https://www.openssl.org",
         "Copyright 1995-2020, The OpenSSL Project Authors", "Apache-2.0", "Apache-2.0-OpenSSL.txt",
         "SHA-256, Ed25519 signatures and TLS"},
        {"libcurl", "library", LIC_OR(LIC_CURL), "https://curl.se/libcurl/",
         "Copyright 1997-2022, Daniel Stenberg, <daniel@haxx.se>, et al.", "curl",
         "curl-libcurl.txt", "the HTTP client: font packs and updates"},
        {"cpp-httplib", "library", LIC_OR(LIC_HTTPLIB), "https://github.com/yhirose/cpp-httplib",
         "Copyright 2012 Yuji Hirose <yuji.hirose.bug@gmail.com>", "MIT", "MIT-cpp-httplib.txt", "the studio's HTTP server"},
        {"libusb", "library", LIC_OR(LIC_USB), "https://libusb.info",
         "Copyright (C) 2001 Johannes Erdfelt <johannes@erdfelt.com>", "LGPL-2.1-or-later", "LGPL-2.1-libusb.txt",
         "USB printers"},

        // The imaging code: FreeType and libjpeg-turbo are linked; Pillow's and python-qrcode's
        // algorithms are ported, so that pictures and codes come out bit for bit as theirs do.
        {"FreeType", "library", LIC_OR(LIC_FREETYPE), "https://freetype.org",
         "Copyright 1996-2022 David Turner, Robert Wilhelm and Werner Lemberg", "FTL", "FTL-FreeType.txt",
         "the font library: TrueType loading, the autofit hinter, the stroker and the anti-aliased rasteriser"},
        {"Pillow", "ported code", "12.3.0", "https://python-pillow.org", "Copyright (c) 1997-2011 by Secret Labs AB",
         "MIT-CMU", "MIT-CMU-Pillow.txt", "src/pil: image modes, drawing, text layout and dithering"},
        {"python-qrcode", "ported code", "8.2", "https://github.com/lincolnloop/python-qrcode",
         "Copyright (c) 2011-2018, Lincoln Loop <info@lincolnloop.com>", "BSD-3-Clause AND MIT", "BSD-python-qrcode.txt",
         "src/qr: the QR encoder and its tables"},
        {"libjpeg-turbo", "library", LIC_OR(LIC_JPEG), "https://libjpeg-turbo.org",
         "Copyright 1991-2020, Thomas G. Lane, Guido Vollbeding; 2009-2023, D. R. Commander",
         "IJG AND BSD-3-Clause AND Zlib", "IJG-BSD-libjpeg-turbo.txt",
         "the JPEG library: the inverse DCT, upsampling and colour conversion"},
        {"Brotli", "library", LIC_OR(LIC_BROTLI), "https://github.com/google/brotli",
         "Copyright 2009, 2010, 2013-2015 by the Brotli Authors", "MIT", "MIT-Brotli.txt",
         "the decoder FreeType reads WOFF2 fonts with"},
    };
    return table;
}

// Searches in two passes so that a full match anywhere in the table beats a prefix match in an
// earlier row. The result is a copy, so changing it leaves the table as it was. No match gives
// nullopt, which leaves the caller to decide how to report an unknown name.
std::optional<Component> Find(std::string_view name) {
    // Lowered once here, while the table's own names and files are lowered during the comparison,
    // so the rows can keep the spelling that is shown to users.
    const std::string want = text::Lower(name);
    for (const Component& c : Table()) {
        const std::string file = text::Lower(c.File);
        // A row matches by its name, its file, or its file without the ending. The last form turns
        // "ofl-inter.txt" into "ofl-inter" by dropping four characters, and the ends_with test in
        // front keeps size() - 4 from wrapping below zero on a short file name.
        if (text::Lower(c.Name) == want || file == want ||
            (file.ends_with(".txt") && file.substr(0, file.size() - 4) == want))
            return c;
    }
    // Prefixes are tried on names and not on files, so "ofl" finds nothing although several files
    // begin with it. Table order decides between several hits: "lib" gives libpng, the first name
    // starting that way, and "noto" gives the serif face. An empty name is a prefix of the first
    // row and so returns Inter.
    for (const Component& c : Table())
        if (text::Lower(c.Name).starts_with(want)) return c;
    return std::nullopt;
}

// Uses nothing of the component but its File, so a row's file name has to agree with the name
// under which the text is built in.
std::string_view Text(const Component& c) {
    // For the Inter row this looks up "licenses/OFL-Inter.txt". The spelling comes from the table
    // and not from what was typed, so the lower-casing in Find has no effect on the path.
    const auto bytes = assets::Find("licenses/" + c.File);
    // Checked before the dereference below. The message carries the whole path, which shows at
    // once which row and which built-in file disagree after a row is added or a file is renamed.
    if (!bytes) throw std::logic_error("the licence text licenses/" + c.File + " is not built in");
    return *bytes;
}

}  // namespace licenses
