/*
 * Pins the font catalogue to literal tables, so that a changed name, version, size or digest fails
 * until the table is changed with it. Packs() is walked by position, once pack by pack and once as
 * a flat run of files, which makes the order part of what is checked. A separate pass tests rules
 * that hold whatever the values are, such as unique names and a single regular font in each pack.
 * The remaining tests go from a user's word to a pack through Find, and from a pack to its
 * download address through ZipName and URL.
 */
#include <gtest/gtest.h>

#include <set>

#include "fontfetch/fontfetch.h"
#include "fontfetch/internal.h"

namespace {

using fontfetch::Pack;
using fontfetch::Packs;

// Keeps the order of the packs, so a comparison with the result checks order as well as content,
// and a failure prints readable names.
std::vector<std::string> names(const std::vector<Pack>& packs) {
    std::vector<std::string> out;
    for (const Pack& p : packs) out.push_back(p.Name);
    return out;
}

// Stands in the same order as the rows of the Packs test, because Find("all") is compared with it
// element by element. A pack added to the catalogue has to be entered here and in both tables
// below.
const std::vector<std::string> kAll = {
    "noto-sans-hebrew", "noto-sans-arabic",   "noto-sans-thai",     "noto-sans-devanagari",
    "noto-sans-bengali", "noto-sans-tamil",   "noto-sans-armenian", "noto-sans-georgian",
    "noto-sans-ethiopic", "noto-sans-symbols2",
};

TEST(Catalog, Packs) {
    struct Row {
        const char *name, *script, *family, *version;
        // 3 is a regular font, a bold font and a licence. The symbols pack has no bold font, hence
        // 2.
        size_t files;
    };
    const Row rows[] = {
        {"noto-sans-hebrew", "hebrew", "NotoSansHebrew", "3.001", 3},
        {"noto-sans-arabic", "arabic", "NotoSansArabic", "2.013", 3},
        {"noto-sans-thai", "thai", "NotoSansThai", "2.002", 3},
        {"noto-sans-devanagari", "devanagari", "NotoSansDevanagari", "2.007", 3},
        {"noto-sans-bengali", "bengali", "NotoSansBengali", "3.011", 3},
        {"noto-sans-tamil", "tamil", "NotoSansTamil", "2.004", 3},
        {"noto-sans-armenian", "armenian", "NotoSansArmenian", "2.008", 3},
        {"noto-sans-georgian", "georgian", "NotoSansGeorgian", "2.005", 3},
        {"noto-sans-ethiopic", "ethiopic", "NotoSansEthiopic", "2.102", 3},
        {"noto-sans-symbols2", "symbols", "NotoSansSymbols2", "2.008", 2},
    };
    // Fatal on a mismatch, since the loop is bounded by the table and would index past the end of
    // a shorter catalogue.
    ASSERT_EQ(Packs().size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); i++) {
        const Pack& p = Packs()[i];
        const Row& r = rows[i];
        EXPECT_EQ(p.Name, r.name);
        EXPECT_EQ(p.Script, r.script) << r.name;
        EXPECT_EQ(p.Family, r.family) << r.name;
        EXPECT_EQ(p.Version, r.version) << r.name;
        // There is no column for the repository: in all these packs it equals the script, even
        // where the family differs, as with "symbols" and NotoSansSymbols2.
        EXPECT_EQ(p.Repo, r.script) << r.name;
        EXPECT_EQ(p.Files.size(), r.files) << r.name;
    }
}

// Every file of every pack, in catalogue and file order, as published.
TEST(Catalog, Files) {
    struct Row {
        const char *pack, *name, *member;
        // Zero in the licence rows: the catalogue states no size for a licence, and its digest
        // alone identifies it.
        int64_t size;
        bool bold;
        const char* sha256;
    };
    const Row rows[] = {
        {"noto-sans-hebrew", "NotoSansHebrew-Regular.ttf", "NotoSansHebrew/unhinted/ttf/NotoSansHebrew-Regular.ttf", 16836, false, "04272f5600d0ec816d31d0df73b23aa8d3501ea359ebe820da31c11ffcf00853"},
        {"noto-sans-hebrew", "NotoSansHebrew-Bold.ttf", "NotoSansHebrew/unhinted/ttf/NotoSansHebrew-Bold.ttf", 16900, true, "dfdb3056de1f4542b888c77a1a8a750548a802e271479f56e52152423b64dde8"},
        {"noto-sans-hebrew", "NotoSansHebrew-OFL.txt", "OFL.txt", 0, false, "9b9fe028b5ba74d231659a1bbaf0ed09b11e759d1ca6a070999e16d151616b47"},
        {"noto-sans-arabic", "NotoSansArabic-Regular.ttf", "NotoSansArabic/unhinted/ttf/NotoSansArabic-Regular.ttf", 142140, false, "bd86ca02f087d7f3c3788ba458fb6b73744c7639ed276b8d870dba6def6c40d0"},
        {"noto-sans-arabic", "NotoSansArabic-Bold.ttf", "NotoSansArabic/unhinted/ttf/NotoSansArabic-Bold.ttf", 141852, true, "f4cb79f842a07d1bcf597879574358fb7010f73761396d1d0f2445dfedb4d2ca"},
        {"noto-sans-arabic", "NotoSansArabic-OFL.txt", "OFL.txt", 0, false, "a7a5a25eb188bf1cd96982030d53e23c33485c69b1044a562254226857ee13af"},
        {"noto-sans-thai", "NotoSansThai-Regular.ttf", "NotoSansThai/unhinted/ttf/NotoSansThai-Regular.ttf", 20960, false, "d4303fe9c63ebb72759ca8b6d2040c8ae81689f7d08d7b91c656154382b49313"},
        {"noto-sans-thai", "NotoSansThai-Bold.ttf", "NotoSansThai/unhinted/ttf/NotoSansThai-Bold.ttf", 20600, true, "5227602d7f9108252cfb7d75d6f7b2a26bdb2fc2fa89a702f9063758fb2f86c7"},
        {"noto-sans-thai", "NotoSansThai-OFL.txt", "OFL.txt", 0, false, "2e98fd23a52d253db8612cd5942c8f2ff4111b21d2367050fdca91d8ccc374a0"},
        {"noto-sans-devanagari", "NotoSansDevanagari-Regular.ttf", "NotoSansDevanagari/unhinted/ttf/NotoSansDevanagari-Regular.ttf", 184228, false, "9c7d935139ea6a1e6ad9dbac4f6d27ece1e04bca8123c8888d00a0f9df4724cd"},
        {"noto-sans-devanagari", "NotoSansDevanagari-Bold.ttf", "NotoSansDevanagari/unhinted/ttf/NotoSansDevanagari-Bold.ttf", 183412, true, "ff2f76a23aad41e0608c2d7dbc4bacd247ff3bec78f0ec2a8fb106b561636e58"},
        {"noto-sans-devanagari", "NotoSansDevanagari-OFL.txt", "OFL.txt", 0, false, "a216f6f8d85c7228093e0ee5e258d9d377e6671f68acb4db1930b29583d0f331"},
        {"noto-sans-bengali", "NotoSansBengali-Regular.ttf", "NotoSansBengali/unhinted/ttf/NotoSansBengali-Regular.ttf", 103704, false, "5dceda02816fece18ea6796f474f5d3170f1d862f21b1e809cdc94b1caa4b6ec"},
        {"noto-sans-bengali", "NotoSansBengali-Bold.ttf", "NotoSansBengali/unhinted/ttf/NotoSansBengali-Bold.ttf", 102440, true, "2fe8d779e0f19576d1fc11e39f9154b4326a17b693215017dd1f5a8898c3f2c3"},
        {"noto-sans-bengali", "NotoSansBengali-OFL.txt", "OFL.txt", 0, false, "754f0e221aa7d5a915489f3bf1f20fe53ddc35ab2834a4d91656d78f9622de70"},
        {"noto-sans-tamil", "NotoSansTamil-Regular.ttf", "NotoSansTamil/unhinted/ttf/NotoSansTamil-Regular.ttf", 46600, false, "6634d9cc97a726e670df41281dd32b167a6b9b71f2036e19671ff08fdde0c292"},
        {"noto-sans-tamil", "NotoSansTamil-Bold.ttf", "NotoSansTamil/unhinted/ttf/NotoSansTamil-Bold.ttf", 46428, true, "04a472e49fa83b387976756554fe179de631a950d79f652ebba14a39a44f5d71"},
        {"noto-sans-tamil", "NotoSansTamil-OFL.txt", "../OFL.txt", 0, false, "f8ff8ce7d0a81bf8d5e121c635ef027250c531f2fd37d5988b8dd6e45f19d7f1"},
        {"noto-sans-armenian", "NotoSansArmenian-Regular.ttf", "NotoSansArmenian/unhinted/ttf/NotoSansArmenian-Regular.ttf", 18772, false, "73bde9f3c63aa5ed39236e8a2837224605210a98b54d65724676c0119fcaa24c"},
        {"noto-sans-armenian", "NotoSansArmenian-Bold.ttf", "NotoSansArmenian/unhinted/ttf/NotoSansArmenian-Bold.ttf", 18752, true, "1dd206046cd3f41efddec93359a8d6590e5e2d5fcb036b9025725b560cefe6c6"},
        {"noto-sans-armenian", "NotoSansArmenian-OFL.txt", "OFL.txt", 0, false, "0468358b316f69f405b55cadf8a8314e16e3610b8feaad96772bd5d968112d02"},
        {"noto-sans-georgian", "NotoSansGeorgian-Regular.ttf", "NotoSansGeorgian/unhinted/ttf/NotoSansGeorgian-Regular.ttf", 35300, false, "f4b229b126859725b75031dd8c051335d20c85e4eb6d525af28f3e83e471baa4"},
        {"noto-sans-georgian", "NotoSansGeorgian-Bold.ttf", "NotoSansGeorgian/unhinted/ttf/NotoSansGeorgian-Bold.ttf", 35820, true, "517722454bbe6587ada79a0509db8c9b292b6a40b025eebe69c151a6508efc7e"},
        {"noto-sans-georgian", "NotoSansGeorgian-OFL.txt", "OFL.txt", 0, false, "8c02263c5d73d40544f9ed91e30c4e947407057a3cc430d7b786189aeceff6df"},
        {"noto-sans-ethiopic", "NotoSansEthiopic-Regular.ttf", "NotoSansEthiopic/unhinted/ttf/NotoSansEthiopic-Regular.ttf", 289244, false, "86b9c07c049e68438388d00a34033fa28cabeef91b26e1bbed67512d360166d4"},
        {"noto-sans-ethiopic", "NotoSansEthiopic-Bold.ttf", "NotoSansEthiopic/unhinted/ttf/NotoSansEthiopic-Bold.ttf", 288828, true, "6b06274ea730962522b1fcbfdcb16cb5a385aa36734f31f5c9d0ca910541e880"},
        {"noto-sans-ethiopic", "NotoSansEthiopic-OFL.txt", "../OFL.txt", 0, false, "72606b23f312cb25973958f2892d4d2c2012deabadbf0f763232624a9649fc69"},
        {"noto-sans-symbols2", "NotoSansSymbols2-Regular.ttf", "NotoSansSymbols2/unhinted/ttf/NotoSansSymbols2-Regular.ttf", 671568, false, "c4a0a80f0041ce4be81e2478faad22776d23edb98ae3f0d19bd37044820ecf9d"},
        {"noto-sans-symbols2", "NotoSansSymbols2-OFL.txt", "OFL.txt", 0, false, "b118dd41337806a5d4797052c77caf3bd096aed783e5eb21b4d11154351e1ac0"},
    };
    // Runs on across packs instead of restarting, because the table is flat: nine packs of 3 files
    // and one of 2 make 29 rows.
    size_t i = 0;
    for (const Pack& p : Packs()) {
        for (const fontfetch::File& f : p.Files) {
            // Has to come before rows[i++] and be fatal, or a catalogue longer than the table
            // would read past its end.
            ASSERT_LT(i, std::size(rows)) << "more files than published";
            const Row& r = rows[i++];
            // Catches a file that sits at the right place in the flat run but belongs to the
            // neighbouring pack.
            EXPECT_EQ(p.Name, r.pack) << r.name;
            EXPECT_EQ(f.Name, r.name);
            EXPECT_EQ(f.Member, r.member) << r.name;
            EXPECT_EQ(f.Size, r.size) << r.name;
            EXPECT_EQ(f.Bold, r.bold) << r.name;
            EXPECT_EQ(f.SHA256, r.sha256) << r.name;
        }
    }
    // The loop ends quietly when the catalogue runs out first; this is what notices rows that were
    // never reached.
    EXPECT_EQ(i, std::size(rows));
}

// Rules for any catalogue content, so a new pack is covered here without a new row.
TEST(Catalog, Invariants) {
    std::set<std::string> packNames, scripts, families;
    for (const Pack& p : Packs()) {
        // insert().second is false for a value already in the set. Name, script and family are all
        // words that Find accepts, so a repeat would let one word mean two packs.
        EXPECT_TRUE(packNames.insert(p.Name).second) << p.Name;
        EXPECT_TRUE(scripts.insert(p.Script).second) << p.Script;
        EXPECT_TRUE(families.insert(p.Family).second) << p.Family;
        // Fresh for each pack: a file name is required to be unique within its pack here, not
        // across packs.
        std::set<std::string> files;
        int regular = 0, bold = 0;
        for (const fontfetch::File& f : p.Files) {
            EXPECT_TRUE(files.insert(f.Name).second) << f.Name;
            // A SHA-256 digest is 32 bytes, thus 64 hex digits. They must be lower case because
            // fontfetch::sum writes them so, and a text comparison with an upper-case digest would
            // fail.
            EXPECT_EQ(f.SHA256.size(), 64u) << f.Name;
            EXPECT_EQ(f.SHA256.find_first_not_of("0123456789abcdef"), std::string::npos) << f.Name;
            // The conditional yields one of the two counters itself, not a copy, so ++ raises the
            // chosen one. The licence ends in .txt and is left out of both counts.
            if (f.Name.ends_with(".ttf")) (f.Bold ? bold : regular)++;
        }
        EXPECT_EQ(regular, 1) << p.Name;
        EXPECT_LE(bold, 1) << p.Name;
        // The licence comes last, so a fetch that works in file order reaches it after the fonts.
        EXPECT_EQ(p.Files.back().Name, p.Family + "-OFL.txt") << p.Name;
        // Fatal, because the next line dereferences the result.
        ASSERT_NE(fontfetch::regular(p), nullptr);
        EXPECT_EQ(fontfetch::regular(p)->Name, p.Family + "-Regular.ttf");
    }
}

// Builds up one pack to show each outcome in turn: no files gives null, no suitable file gives the
// first one, and a suitable file wins over both.
TEST(Catalog, RegularFileChoice) {
    Pack p;
    EXPECT_EQ(fontfetch::regular(p), nullptr);
    // Bold and text files are passed over; with nothing else the first file is taken.
    p.Files = {{"b", "X-Bold.ttf", 0, "", true}, {"l", "X-OFL.txt", 0, "", false}};
    EXPECT_EQ(fontfetch::regular(p)->Name, "X-Bold.ttf");
    // Added at the end and with another extension, which shows that neither position nor ".ttf"
    // decides. The push may move the vector's elements, so regular() is asked again and no earlier
    // pointer is kept.
    p.Files.push_back({"r", "X-Regular.otf", 0, "", false});
    EXPECT_EQ(fontfetch::regular(p)->Name, "X-Regular.otf");
}

// A word must equal a pack's name, script or family as a whole, with case ignored; "all" selects
// the entire catalogue in its own order. Spaces are not trimmed, so "hebrew " finds nothing.
TEST(Catalog, Find) {
    struct Row {
        const char* word;
        std::vector<std::string> want;
    };
    const Row rows[] = {
        {"all", kAll},
        {"ALL", kAll},
        {"All", kAll},
        {"Thai", {"noto-sans-thai"}},
        {"thai", {"noto-sans-thai"}},
        {"noto-sans-thai", {"noto-sans-thai"}},
        {"NotoSansThai", {"noto-sans-thai"}},
        {"notosansthai", {"noto-sans-thai"}},
        {"NOTO-SANS-THAI", {"noto-sans-thai"}},
        {"symbols", {"noto-sans-symbols2"}},
        {"noto-sans-symbols2", {"noto-sans-symbols2"}},
        {"NotoSansSymbols2", {"noto-sans-symbols2"}},
        {"HEBREW", {"noto-sans-hebrew"}},
        // Neither the repository nor the version, nor a part of a name, is matched.
        {"symbols2", {}},
        {"noto", {}},
        {"sans", {}},
        {"hebrew ", {}},
        {" all", {}},
        {"", {}},
        {"2.002", {}},
        {"han", {}},
        {"latin", {}},
        {"thai\xff", {}},
    };
    // An unknown word is no error: it gives an empty list. The quotes in the message make a
    // leading or trailing space visible.
    for (const Row& r : rows) EXPECT_EQ(names(fontfetch::Find(r.word)), r.want) << '"' << r.word << '"';
}

// Lowering ASCII letters alone would fail here too, since U+0130 is two bytes in UTF-8 and would
// be left as it is.
TEST(Catalog, FindLowersBySimpleMapping) {
    // U+0130 (capital I with dot) lowers to a plain i by the simple mapping; a full mapping
    // would add a combining dot and match nothing.
    EXPECT_EQ(names(fontfetch::Find("GEORG\u0130AN")), std::vector<std::string>{"noto-sans-georgian"});
}

// The default base leads to a release path built from repository, tag and zip name; any other base
// is followed directly by the zip name.
TEST(Catalog, URL) {
    const std::string def(fontfetch::DefaultBase);
    // Copied, because Find returns a temporary vector. The rows below keep pointers to these two
    // locals, which therefore have to outlive the table. at(0) throws if the word finds nothing.
    const Pack thai = fontfetch::Find("thai").at(0);
    const Pack symbols = fontfetch::Find("symbols").at(0);
    // Family, "-v", version and ".zip": NotoSansThai and 2.002 give NotoSansThai-v2.002.zip.
    EXPECT_EQ(thai.ZipName(), "NotoSansThai-v2.002.zip");
    EXPECT_EQ(symbols.ZipName(), "NotoSansSymbols2-v2.008.zip");
    struct Row {
        std::string base;
        const Pack* pack;
        std::string want;
    };
    // The release tag is the zip's name without ".zip", so the same text appears twice in the
    // path.
    const std::string release = "/thai/releases/download/NotoSansThai-v2.002/NotoSansThai-v2.002.zip";
    // Trailing slashes are dropped before the base is compared with the default, so "///" still
    // means the default. The comparison is otherwise exact: replacing the first five characters
    // with "HTTPS" is enough to make the base a mirror, and so is one trailing space.
    const Row rows[] = {
        {def, &thai, def + release},
        {def + "/", &thai, def + release},
        {def + "///", &thai, def + release},
        {def, &symbols, def + "/symbols/releases/download/NotoSansSymbols2-v2.008/NotoSansSymbols2-v2.008.zip"},
        // Any other difference is a mirror: one flat folder of zips.
        {"HTTPS" + def.substr(5), &thai, "HTTPS" + def.substr(5) + "/NotoSansThai-v2.002.zip"},
        {def + "/x", &thai, def + "/x/NotoSansThai-v2.002.zip"},
        {def + " ", &thai, def + " /NotoSansThai-v2.002.zip"},
        {"https://mirror.test/fonts", &thai, "https://mirror.test/fonts/NotoSansThai-v2.002.zip"},
        {"https://mirror.test/fonts//", &thai, "https://mirror.test/fonts/NotoSansThai-v2.002.zip"},
        {"http://127.0.0.1:8080/", &symbols, "http://127.0.0.1:8080/NotoSansSymbols2-v2.008.zip"},
    };
    for (const Row& r : rows) EXPECT_EQ(r.pack->URL(r.base), r.want) << r.base;
}

}  // namespace
