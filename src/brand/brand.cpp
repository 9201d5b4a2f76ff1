// Reading brand kit files and resolving the pictures they name.
#include "brand/brand.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "sys/error.h"
#include "sys/file.h"
#include "sys/path.h"
#include "text/format.h"
#include "text/strings.h"
#include "yaml/yaml.h"

namespace brand {

namespace {

// ParseBrand appends this to the message of a decode failure, so it must name the same keys that
// decode matches.
constexpr std::string_view kFields = "(fields: name, logo, mark, tagline, url)";

// Kit pictures are regular files: a folder, a device or a pipe at that name is not one.
bool regular(const std::string& path) {
    // A failed query counts as no, so that path can go on to the next folder instead of stopping
    // at the first one it can't look into.
    try {
        return sys::IsRegular(path);
    } catch (const sys::Error&) {
        return false;
    }
}

std::string stripYAML(std::string msg) {
    if (msg.rfind("yaml: ", 0) == 0) msg.erase(0, 6);
    return msg;
}

// Reads the kit's keys; raises with the reader's own message.
void decode(std::string_view data, Brand& b) {
    // Only the first document of a kit file counts.
    yaml::NodePtr top = yaml::Follow(yaml::ParseFirst(data));
    if (!top || top->Kind == yaml::NoKind || top->Kind == yaml::DocumentNode)
        throw yaml::Error("the file holds no settings");
    // A lone null is an empty file too. It has to be caught before the mapping check, which would
    // report it as text.
    if (top->Kind == yaml::ScalarNode && top->ShortTag() == "!!null")
        throw yaml::Error("the file holds no settings");
    if (top->Kind != yaml::MappingNode)
        throw yaml::Error(text::Format("line %d: expected key: value lines, not a %s", top->Line,
                                       top->Kind == yaml::SequenceNode ? "list" : "text"));
    for (const auto& [k, value] : yaml::Pairs(*top)) {
        yaml::NodePtr v = yaml::Follow(value);
        std::string key = k ? k->Value : "";
        // Keys match exactly, case included: "Logo" finds no field, leaves dst null and is refused
        // below rather than passed over.
        std::string* dst = key == "name"      ? &b.Name
                           : key == "logo"    ? &b.Logo
                           : key == "mark"    ? &b.Mark
                           : key == "tagline" ? &b.Tagline
                           : key == "url"     ? &b.URL
                                              : nullptr;
        if (!dst)
            throw yaml::Error(text::Format("line %d: unknown field %s",
                                           k ? k->Line : 0, key));
        if (!v) continue;
        if (v->Kind != yaml::ScalarNode)
            throw yaml::Error(text::Format("line %d: cannot read a %s into %s", v->Line,
                                           v->Kind == yaml::SequenceNode ? "list" : "mapping", key));
        // An explicit null, as in logo: ~, leaves the field empty just like a key left out,
        // instead of storing the null's own spelling as a file name.
        if (v->ShortTag() == "!!null") {
            dst->clear();
            continue;
        }
        *dst = v->Value;
    }
}

// The folders in the order path tries them, each once, with an empty one shown as ".": Dir /k with
// assets /a and /k gives "looked in /k, /a".
std::string lookedIn(const Brand& b) {
    std::vector<std::string> seen;
    auto add = [&](const std::string& d) {
        std::string s = d.empty() ? "." : d;
        if (std::find(seen.begin(), seen.end(), s) == seen.end()) seen.push_back(s);
    };
    add(b.Dir);
    for (const std::string& a : b.Assets) add(a);
    return "looked in " + text::Join(seen, ", ");
}

}  // namespace

std::string Brand::path(std::string_view name) const {
    if (name.empty()) return "";
    if (sys::IsAbs(name)) return std::string(name);
    // The kit's own folder comes first, so a picture beside the kit wins over one of the same name
    // in an asset folder.
    std::string beside = sys::Join(Dir, name);
    if (regular(beside)) return beside;
    for (const std::string& a : Assets) {
        std::string p = sys::Join(a, name);
        if (regular(p)) return p;
    }
    // Nothing was found, yet a path comes back, so a caller that needs the file must test it with
    // regular, as ParseBrand and Files do.
    return beside;
}

std::string Brand::sized(std::string_view file, int n) const {
    if (file.empty()) return "";
    std::string p = path(file);
    // The extension keeps its dot: /k/logo.png with n 576 splits into /k/logo and .png and gives
    // /k/logo-576.png. Only the folder of the resolved picture is tried, not the other asset
    // folders.
    const std::string ext = sys::Ext(p);
    const std::string stem = p.substr(0, p.size() - ext.size());
    std::string v = text::Format("%s-%d%s", stem, n, ext);
    return regular(v) ? v : "";
}

std::string Brand::markFor(int n) const {
    if (Mark.empty()) return "";
    std::string v = sized(Mark, n);
    return v.empty() ? path(Mark) : v;
}

std::vector<std::string> Brand::Files() const {
    std::vector<std::string> out;
    if (!File.empty()) out.push_back(File);
    for (const std::string* name : {&Logo, &Mark}) {
        if (name->empty()) continue;
        const std::string p = path(*name);
        // The disk is asked again on each call. A picture gone since the kit was read is left out,
        // but its variants are still looked for.
        if (regular(p)) out.push_back(p);
        const std::string ext = sys::Ext(p);
        const std::string base = sys::Base(p);
        const std::string stem = base.substr(0, base.size() - ext.size()) + "-";
        std::vector<sys::DirEntry> entries;
        try {
            entries = sys::ReadDir(sys::Dir(p));
        } catch (const sys::Error&) {
            continue;  // a folder that can't be listed has no variants to find
        }
        for (const sys::DirEntry& e : entries) {
            // The length test demands at least one character between stem and extension, and keeps
            // the subtraction below from wrapping. For logo.png, "logo-.png" has 9 characters, 5 +
            // 4, and is skipped; "logo-576.png" has 12 and leaves "576".
            if (e.Name.size() <= stem.size() + ext.size() || !e.Name.starts_with(stem) || !e.Name.ends_with(ext)) continue;
            const std::string_view n = std::string_view(e.Name).substr(stem.size(), e.Name.size() - stem.size() - ext.size());
            // Only digits make a variant, so logo-dark.png is not one. An empty middle would pass
            // this test, which is why the length is checked first.
            if (!std::all_of(n.begin(), n.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
            if (const std::string v = sys::Join(sys::Dir(p), e.Name); regular(v)) out.push_back(v);
        }
    }
    return out;
}

Brand ParseBrand(std::string_view data, const std::string& file,
                 const std::vector<std::string>& assets) {
    const std::string base = sys::Base(file);
    Brand b;
    try {
        decode(data, b);
    } catch (const yaml::Error& e) {
        throw Error(text::Format("%s: %s %s", base, stripYAML(e.what()), kFields),
                    std::current_exception());
    }
    try {
        // Made absolute before Dir is taken from it, so the pictures beside the kit are still
        // found if the working directory changes later.
        b.File = sys::Abs(file);
    } catch (const sys::Error&) {
        b.File = file;  // the path itself serves when it cannot be made absolute
    }
    b.Dir = sys::Dir(b.File);
    b.Assets = assets;
    // This check comes last because path reads Dir and Assets, which must both be set by then.
    for (const std::string* name : {&b.Logo, &b.Mark}) {
        if (name->empty()) continue;
        if (!regular(b.path(*name)))
            throw Error(text::Format("%s: can't find %s (%s)", base, *name, lookedIn(b)));
    }
    return b;
}

}  // namespace brand
