// scrivlet licenses through cli::run: the table, one licence by every lookup form, JSON read
// back with jq, and the table held against what the built program really links.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>

#include "capture.h"
#include "licenses/licenses.h"
#include "support/run.h"

namespace {

using Words = std::vector<std::string>;

// jq's compact reading of a JSON text with the filter; "invalid" when it does not parse as
// exactly one value.
std::string jq(const std::string& json, const std::string& filter) {
    const support::Ran count = support::jq(json, {"-s", "length"});
    if (count.status != 0 || count.out != "1\n") return "invalid";
    const support::Ran r = support::jq(json, {"-c", filter});
    return r.status == 0 ? r.out : "invalid";
}

TEST(Licenses, TableLinesUpAndEndsWithTheNotices) {
    clitest::Capture cap;
    ASSERT_EQ(cap.run({"licenses"}), 0) << cap.err;
    EXPECT_EQ(cap.err, "");
    const auto& table = licenses::Table();
    size_t nameW = 0, licW = 0;
    for (const auto& c : table) {
        nameW = std::max(nameW, c.Name.size());
        licW = std::max(licW, c.License.size());
    }
    std::vector<std::string> lines;
    for (size_t at = 0, nl; (nl = cap.out.find('\n', at)) != std::string::npos; at = nl + 1)
        lines.push_back(cap.out.substr(at, nl - at));
    ASSERT_EQ(lines.size(), table.size() + 5);
    for (size_t i = 0; i < table.size(); ++i) {
        const std::string& l = lines[i];
        // The licence column starts two spaces after the longest name, the covers two after
        // the longest licence, on every line.
        EXPECT_EQ(l.substr(0, table[i].Name.size()), table[i].Name);
        EXPECT_EQ(l.substr(nameW, 2), "  ") << l;
        EXPECT_NE(l[nameW + 2], ' ') << l;
        EXPECT_EQ(l.substr(nameW + 2, table[i].License.size()), table[i].License) << l;
        EXPECT_EQ(l.substr(nameW + 2 + licW, 2), "  ") << l;
        EXPECT_EQ(l.substr(nameW + 4 + licW), table[i].Covers) << l;
    }
    const std::string tail = cap.out.substr(cap.out.find("\n\nPortions") + 1);
    EXPECT_EQ(tail,
              "\nPortions of this software are copyright © 2022 The FreeType Project (www.freetype.org).  All "
              "rights reserved.\n"
              "This software is based in part on the work of the Independent JPEG Group.\n"
              "\nscrivlet licenses NAME prints one in full.\n");
}

TEST(Licenses, OneLicenceByEveryForm) {
    clitest::Capture cap;
    const licenses::Component inter = *licenses::Find("Inter");
    const std::string want =
        "Inter 4.001 (OFL-1.1)\nhttps://github.com/rsms/inter\n\n" + std::string(licenses::Text(inter));
    for (const Words& w : std::vector<Words>{{"licenses", "inter"},
                                             {"licenses", "INTER"},
                                             {"licenses", "ofl-inter"},
                                             {"licenses", "OFL-Inter.txt"},
                                             {"licences", "Inter"},
                                             {"licenses", "int"}}) {
        ASSERT_EQ(cap.run(w), 0) << w[1] << cap.err;
        EXPECT_EQ(cap.out, want) << w[1];
    }
    ASSERT_EQ(cap.run({"licenses", "noto"}), 0);
    EXPECT_TRUE(cap.out.starts_with("Noto Serif Display 2.003 (OFL-1.1)\n")) << cap.out.substr(0, 80);
    ASSERT_EQ(cap.run({"licenses", "jet"}), 0);
    EXPECT_TRUE(cap.out.starts_with("JetBrains Mono 2.211 (OFL-1.1)\n"));
    // A library: the version it was built with, its Debian copyright file as the text.
    ASSERT_EQ(cap.run({"licenses", "openssl"}), 0);
    const licenses::Component ssl = *licenses::Find("OpenSSL");
    EXPECT_EQ(cap.out, "OpenSSL " + ssl.Version + " (Apache-2.0)\nhttps://www.openssl.org\n\n" +
                           std::string(licenses::Text(ssl)));
}

TEST(Licenses, Refusals) {
    struct Case {
        Words words;
        std::string err;
    };
    const std::vector<Case> cases = {
        {{"licenses", "freetype", "pillow"}, "scrivlet licenses takes at most one name"},
        {{"licences", "a", "b", "c"}, "scrivlet licenses takes at most one name"},
        {{"licenses", "helvetica"}, "no component \"helvetica\""},
        {{"licenses", "Intr"}, "no component \"Intr\"; did you mean Inter?"},
        {{"licenses", "zlip"}, "no component \"zlip\"; did you mean zlib?"},
        {{"licenses", "a\nb"}, "no component \"a\\nb\""},
    };
    clitest::Capture cap;
    for (const Case& c : cases) {
        EXPECT_EQ(cap.run(c.words), 1) << c.err;
        EXPECT_EQ(cap.out, "");
        EXPECT_EQ(cap.err, "scrivlet: " + c.err + "\n");
    }
    Words w = cases[0].words;
    w.insert(w.begin(), "--json");
    EXPECT_EQ(cap.run(w), 1);
    EXPECT_EQ(cap.err, "");
    EXPECT_EQ(jq(cap.out, "[.ok, .exit, .errors[0].message]"),
              "[false,1,\"scrivlet licenses takes at most one name\"]\n");
}

TEST(Licenses, JSONIsOneValueEach) {
    clitest::Capture cap;
    ASSERT_EQ(cap.run({"--json", "licenses"}), 0);
    EXPECT_EQ(cap.err, "");
    EXPECT_EQ(jq(cap.out, "[length, (.[0] | keys_unsorted), .[0].name, .[-1].name, ([.[].kind] | unique)]"),
              "[26,[\"copyright\",\"covers\",\"file\",\"kind\",\"license\",\"name\",\"source\",\"version\"],"
              "\"Inter\",\"Brotli\",[\"font\",\"icons\",\"library\",\"ported code\"]]\n");
    std::string names;
    for (const auto& c : licenses::Table()) names += (names.empty() ? "" : ",") + ("\"" + c.Name + "\"");
    EXPECT_EQ(jq(cap.out, "[.[].name]"), "[" + names + "]\n");

    ASSERT_EQ(cap.run({"licenses", "pillow", "--json"}), 0);
    EXPECT_EQ(jq(cap.out, "[(keys_unsorted), .name, .version, .license]"),
              "[[\"copyright\",\"covers\",\"kind\",\"license\",\"name\",\"source\",\"text\",\"version\"],"
              "\"Pillow\",\"12.3.0\",\"MIT-CMU\"]\n");
    // The text survives the trip through JSON byte for byte.
    const support::Ran text = support::jq(cap.out, {"-j", ".text"});
    EXPECT_EQ(text.out, std::string(licenses::Text(*licenses::Find("pillow"))));
}

// The table names what the program is made of: every library the built program needs has a
// row, and every library row is one the program needs (or loads, or compiles in).
TEST(Licenses, TableIsWhatTheProgramLinks) {
    const support::Ran elf = support::runProgram({"readelf", "-d", SCRIVLET_BINARY});
    ASSERT_EQ(elf.status, 0);
    std::set<std::string> needed;
    for (size_t at = 0; (at = elf.out.find("Shared library: [", at)) != std::string::npos;) {
        at += 17;
        needed.insert(elf.out.substr(at, elf.out.find(']', at) - at));
    }
    ASSERT_FALSE(needed.empty());
    // soname stem -> row; the C library, its maths and its loader are the system's own.
    const std::map<std::string, std::string> rows = {
        {"libstdc++.so", "GNU C++ Library"}, {"libgcc_s.so", "GNU C++ Library"}, {"libpng16.so", "libpng"},
        {"libgif.so", "GIFLIB"},            {"libtiff.so", "LibTIFF"},          {"libwebp.so", "libwebp"},
        {"libz.so", "zlib"},                {"libicuuc.so", "ICU"},             {"libre2.so", "RE2"},
        {"libyaml-0.so", "LibYAML"},         {"libcrypto.so", "OpenSSL"},        {"libcurl.so", "libcurl"},
        {"libcpp-httplib.so", "cpp-httplib"}, {"libusb-1.0.so", "libusb"},       {"libfreetype.so", "FreeType"},
        {"libjpeg.so", "libjpeg-turbo"},     {"libc.so", ""},                    {"libm.so", ""},
        {"libwebpdemux.so", "libwebp"},      {"libicui18n.so", "ICU"},           {"libicudata.so", "ICU"},
        {"libssl.so", "OpenSSL"},            {"libbrotlidec.so", "Brotli"},      {"libbrotlicommon.so", "Brotli"},
        {"ld-linux-x86-64.so", ""}};
    auto stem = [](const std::string& soname) { return soname.substr(0, soname.find(".so") + 3); };
    for (const std::string& n : needed) {
        // The sanitizer build's runtime is no part of the program people run.
        if (n.starts_with("libasan.") || n.starts_with("libubsan.")) continue;
        ASSERT_TRUE(rows.contains(stem(n))) << n << " is linked but has no licence row";
        if (!rows.at(stem(n)).empty()) {
            EXPECT_TRUE(licenses::Find(rows.at(stem(n)))) << n;
        }
    }
    // Libraries loaded on first use name their soname in the program instead; libraries
    // linked from their archives are in the program's own code: a function of theirs is.
    std::ifstream f(SCRIVLET_BINARY, std::ios::binary);
    const std::string program(std::istreambuf_iterator<char>(f), {});
    const support::Ran nm = support::runProgram({"nm", "--defined-only", SCRIVLET_BINARY});
    ASSERT_EQ(nm.status, 0);
    const std::map<std::string, std::string> functions = {
        {"libpng", " png_create_write_struct\n"},      {"zlib", " deflate\n"},
        {"FreeType", " FT_Init_FreeType\n"},          {"libjpeg-turbo", " jpeg_CreateDecompress\n"},
        {"RE2", " _ZN3re23RE2C1E"},                     {"LibYAML", " yaml_parser_initialize\n"},
        {"Brotli", " BrotliDecoderCreateInstance\n"}};
    for (const licenses::Component& c : licenses::Table()) {
        if (c.Kind != "library" || c.Name == "nlohmann-json") continue;  // header only: compiled in
        bool found = functions.contains(c.Name) && nm.out.find(functions.at(c.Name)) != std::string::npos;
        for (const auto& [so, row] : rows) {
            if (row == c.Name && program.find(so) != std::string::npos) found = true;
        }
        EXPECT_TRUE(found) << c.Name << " has a row but the program does not use it";
    }
}

}  // namespace
