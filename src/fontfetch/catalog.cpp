// The catalogue of font packs, their release addresses and the lookup by word.
#include <initializer_list>

#include "fontfetch/fontfetch.h"
#include "fontfetch/internal.h"
#include "text/unicode.h"
#include "text/utf8.h"

namespace fontfetch {

namespace {

// The catalogue table is written as rows of these, noto() turns each pack's rows into the File
// entries of a Pack, Packs() builds the whole list once, and the Find functions hand out copies of
// the packs that match a word. The views here point at string literals, so a row owns nothing.
struct FontFile {
    std::string_view name;
    int64_t size;
    std::string_view sha256;
    bool bold;
};

// Differs from bold() only in the flag, which regular() later reads to choose a file.
FontFile reg(std::string_view name, int64_t size, std::string_view sha256) {
    return {name, size, sha256, false};
}

FontFile bold(std::string_view name, int64_t size, std::string_view sha256) {
    return {name, size, sha256, true};
}

// Every pack is a Noto family released as one zip: its fonts under FAMILY/unhinted/ttf/,
// its licence at the top of the zip (one folder up for the families that keep it there).
Pack noto(std::string_view name, std::string_view script, std::string_view family,
          std::string_view version, std::initializer_list<FontFile> fonts,
          std::string_view licenceMember, std::string_view licenceSHA256) {
    Pack p;
    // Assigning a view to a string copies its characters, so the finished pack doesn't depend on
    // the arguments.
    p.Name = name;
    p.Script = script;
    p.Family = family;
    p.Version = version;
    // The script word doubles as the repository name in URL(), so a pack whose two words differ
    // can't be described through this function.
    p.Repo = script;
    // The order of the rows is kept, and regular() returns the first match. A Thai row gets the
    // member "NotoSansThai/unhinted/ttf/NotoSansThai-Regular.ttf" and the installed name
    // "NotoSansThai-Regular.ttf".
    for (const FontFile& f : fonts)
        p.Files.push_back({std::string(family) + "/unhinted/ttf/" + std::string(f.name),
                           std::string(f.name), f.size, std::string(f.sha256), f.bold});
    // The family goes into the installed name because all packs share one flat folder: plain
    // "OFL.txt" files would overwrite each other, and Check would then report Damaged. A member
    // such as "../OFL.txt" is only looked up in the zip; the path on disk comes from Name. Size 0
    // makes expectedSize() fall back to kMaxLicence.
    p.Files.push_back({std::string(licenceMember), std::string(family) + "-OFL.txt", 0,
                       std::string(licenceSHA256), false});
    return p;
}

std::vector<Pack> build() {
    // A new version means new sizes and digests too: the version picks the zip, while member()
    // refuses a font larger than its size here or with another digest.
    return {
        noto("noto-sans-hebrew", "hebrew", "NotoSansHebrew", "3.001",
             {reg("NotoSansHebrew-Regular.ttf", 16836, "04272f5600d0ec816d31d0df73b23aa8d3501ea359ebe820da31c11ffcf00853"),
              bold("NotoSansHebrew-Bold.ttf", 16900, "dfdb3056de1f4542b888c77a1a8a750548a802e271479f56e52152423b64dde8")},
             "OFL.txt", "9b9fe028b5ba74d231659a1bbaf0ed09b11e759d1ca6a070999e16d151616b47"),
        noto("noto-sans-arabic", "arabic", "NotoSansArabic", "2.013",
             {reg("NotoSansArabic-Regular.ttf", 142140, "bd86ca02f087d7f3c3788ba458fb6b73744c7639ed276b8d870dba6def6c40d0"),
              bold("NotoSansArabic-Bold.ttf", 141852, "f4cb79f842a07d1bcf597879574358fb7010f73761396d1d0f2445dfedb4d2ca")},
             "OFL.txt", "a7a5a25eb188bf1cd96982030d53e23c33485c69b1044a562254226857ee13af"),
        noto("noto-sans-thai", "thai", "NotoSansThai", "2.002",
             {reg("NotoSansThai-Regular.ttf", 20960, "d4303fe9c63ebb72759ca8b6d2040c8ae81689f7d08d7b91c656154382b49313"),
              bold("NotoSansThai-Bold.ttf", 20600, "5227602d7f9108252cfb7d75d6f7b2a26bdb2fc2fa89a702f9063758fb2f86c7")},
             "OFL.txt", "2e98fd23a52d253db8612cd5942c8f2ff4111b21d2367050fdca91d8ccc374a0"),
        noto("noto-sans-devanagari", "devanagari", "NotoSansDevanagari", "2.007",
             {reg("NotoSansDevanagari-Regular.ttf", 184228, "9c7d935139ea6a1e6ad9dbac4f6d27ece1e04bca8123c8888d00a0f9df4724cd"),
              bold("NotoSansDevanagari-Bold.ttf", 183412, "ff2f76a23aad41e0608c2d7dbc4bacd247ff3bec78f0ec2a8fb106b561636e58")},
             "OFL.txt", "a216f6f8d85c7228093e0ee5e258d9d377e6671f68acb4db1930b29583d0f331"),
        noto("noto-sans-bengali", "bengali", "NotoSansBengali", "3.011",
             {reg("NotoSansBengali-Regular.ttf", 103704, "5dceda02816fece18ea6796f474f5d3170f1d862f21b1e809cdc94b1caa4b6ec"),
              bold("NotoSansBengali-Bold.ttf", 102440, "2fe8d779e0f19576d1fc11e39f9154b4326a17b693215017dd1f5a8898c3f2c3")},
             "OFL.txt", "754f0e221aa7d5a915489f3bf1f20fe53ddc35ab2834a4d91656d78f9622de70"),
        noto("noto-sans-tamil", "tamil", "NotoSansTamil", "2.004",
             {reg("NotoSansTamil-Regular.ttf", 46600, "6634d9cc97a726e670df41281dd32b167a6b9b71f2036e19671ff08fdde0c292"),
              bold("NotoSansTamil-Bold.ttf", 46428, "04a472e49fa83b387976756554fe179de631a950d79f652ebba14a39a44f5d71")},
             "../OFL.txt", "f8ff8ce7d0a81bf8d5e121c635ef027250c531f2fd37d5988b8dd6e45f19d7f1"),
        noto("noto-sans-armenian", "armenian", "NotoSansArmenian", "2.008",
             {reg("NotoSansArmenian-Regular.ttf", 18772, "73bde9f3c63aa5ed39236e8a2837224605210a98b54d65724676c0119fcaa24c"),
              bold("NotoSansArmenian-Bold.ttf", 18752, "1dd206046cd3f41efddec93359a8d6590e5e2d5fcb036b9025725b560cefe6c6")},
             "OFL.txt", "0468358b316f69f405b55cadf8a8314e16e3610b8feaad96772bd5d968112d02"),
        noto("noto-sans-georgian", "georgian", "NotoSansGeorgian", "2.005",
             {reg("NotoSansGeorgian-Regular.ttf", 35300, "f4b229b126859725b75031dd8c051335d20c85e4eb6d525af28f3e83e471baa4"),
              bold("NotoSansGeorgian-Bold.ttf", 35820, "517722454bbe6587ada79a0509db8c9b292b6a40b025eebe69c151a6508efc7e")},
             "OFL.txt", "8c02263c5d73d40544f9ed91e30c4e947407057a3cc430d7b786189aeceff6df"),
        noto("noto-sans-ethiopic", "ethiopic", "NotoSansEthiopic", "2.102",
             {reg("NotoSansEthiopic-Regular.ttf", 289244, "86b9c07c049e68438388d00a34033fa28cabeef91b26e1bbed67512d360166d4"),
              bold("NotoSansEthiopic-Bold.ttf", 288828, "6b06274ea730962522b1fcbfdcb16cb5a385aa36734f31f5c9d0ca910541e880")},
             "../OFL.txt", "72606b23f312cb25973958f2892d4d2c2012deabadbf0f763232624a9649fc69"),
        noto("noto-sans-symbols2", "symbols", "NotoSansSymbols2", "2.008",
             {reg("NotoSansSymbols2-Regular.ttf", 671568, "c4a0a80f0041ce4be81e2478faad22776d23edb98ae3f0d19bd37044820ecf9d")},
             "OFL.txt", "b118dd41337806a5d4797052c77caf3bd096aed783e5eb21b4d11154351e1ac0"),
    };
}

// Lower case by the simple one-to-one mappings, one code point at a time.
std::string lowerSimple(std::string_view s) {
    std::string out;
    // Only a first guess, since a lower-case letter can take a different number of UTF-8 bytes;
    // the string still grows as needed.
    out.reserve(s.size());
    for (char32_t c : text::Decode(s)) text::AppendRune(out, text::ToLower(c));
    return out;
}

}  // namespace

const std::vector<Pack>& Packs() {
    // Built on the first call, which the language makes safe when several threads arrive together;
    // the reference stays valid until the program's statics are destroyed.
    static const std::vector<Pack> packs = build();
    return packs;
}

// URL() asks a mirror for this same name and Mirror() writes it, so the two must stay in step.
std::string Pack::ZipName() const { return Family + "-v" + Version + ".zip"; }

std::string Pack::URL(std::string_view base) const {
    while (!base.empty() && base.back() == '/') base.remove_suffix(1);
    std::string out(base);
    // Compared after the trailing slashes are gone, so DefaultBase with a slash still gets the
    // release layout. For Thai that adds
    // "/thai/releases/download/NotoSansThai-v2.002/NotoSansThai-v2.002.zip"; the match is exact,
    // and any other base gets just the zip name.
    if (base == DefaultBase) return out + "/" + Repo + "/releases/download/" + Family + "-v" + Version + "/" + ZipName();
    return out + "/" + ZipName();
}

std::vector<Pack> Find(std::string_view word) { return Find(word, Packs()); }

std::vector<Pack> Find(std::string_view word, const std::vector<Pack>& packs) {
    // Name and Script are compared as stored, so they must be lower case in the list; only Family
    // is lowered below. "THAI" matches by script and "NotoSansThai" by family, but part of a word,
    // such as "noto", matches nothing.
    const std::string w = lowerSimple(word);
    std::vector<Pack> out;
    for (const Pack& p : packs)
        if (w == "all" || w == p.Name || w == p.Script || w == lowerSimple(p.Family)) out.push_back(p);
    return out;
}

// The pointer leads into pack.Files, so the pack must outlive it and its list must stay unchanged
// meanwhile.
const File* regular(const Pack& pack) {
    // The length test comes first because a name under 4 characters would make size() - 4 wrap
    // round and compare() throw.
    for (const File& f : pack.Files)
        if (!f.Bold && !(f.Name.size() >= 4 && f.Name.compare(f.Name.size() - 4, 4, ".txt") == 0)) return &f;
    // With only a bold font and a licence, in that order, this gives the bold font.
    return pack.Files.empty() ? nullptr : &pack.Files.front();
}

}  // namespace fontfetch
