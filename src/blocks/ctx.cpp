// Making the render context, the reading direction of a document, and the context's
// warnings and failure.
#include "blocks/ctx.h"

#include <algorithm>
#include <typeinfo>
#include <unordered_map>

#include "blocks/decoder.h"
#include "blocks/files.h"
#include "blocks/paint.h"
#include "blocks/records.h"
#include "text/unicode.h"

namespace blocks {

// NewCtx settles the page settings, loads style and locale, and fills a Ctx that holds its
// warnings, caches and fit allowance through shared pointers, so copies of it work on the same
// ones. Along the way readsRTL decides the reading direction from a stated direction, then the
// language tag, then the title, then the blocks. For a block, firstStrong picks the field table,
// and strongOf dispatches on each type descriptor, recursing through records, lists and nested
// blocks until one text gives a direction. The warning and failure methods report against cur, or
// against the page when it is null.
const std::vector<std::string>& rtlLangs() {
    static const std::vector<std::string> langs = {"ar", "he", "iw", "fa", "ur", "yi", "ps", "sd", "ug", "ckb", "dv"};
    return langs;
}

// The list is shared between copies of the context, so a repeat is caught even when another copy
// recorded it. The scan is linear over the warnings kept so far. At page level the path is empty.
void Ctx::warn(std::string msg) {
    std::string path = cur != nullptr ? cur->path : std::string();
    for (const Error& w : *warnings) {
        if (w.Path == path && w.Msg == msg) return;
    }
    warnings->emplace_back(std::move(path), 0, std::move(msg));
}

void Ctx::fail(std::string hint, std::string msg) const {
    if (cur == nullptr) throw Error("", 0, std::move(msg), std::move(hint));
    throw Error(cur->path, cur->line, std::move(msg), std::move(hint));
}

std::string Ctx::file(std::string_view s, const std::vector<std::string>& own) const {
    return ResolveFile(s, Dir, own, Also);
}

std::string Ctx::fileHint(std::string_view s, const std::vector<std::string>& own) const {
    return FileHint(s, Dir, own, Also);
}

// The order is the search order and duplicates stay in. With Dir empty, own {a} and Also {b} the
// result is ".", a, b.
std::vector<std::string> Ctx::searchDirs(const std::vector<std::string>& own) const {
    std::vector<std::string> dirs = {Dir.empty() ? "." : Dir};
    dirs.insert(dirs.end(), own.begin(), own.end());
    dirs.insert(dirs.end(), Also.begin(), Also.end());
    return dirs;
}

// An option wins whenever it is set, where an empty string or a Paper of 0 counts as unset. Only
// the language gets a final default here; a style or paper that neither side sets is passed on as
// it stands.
PageSettings PageOf(const Document& doc, const Options& opts) {
    PageSettings p;
    p.Style = !opts.Style.empty() ? opts.Style : doc.Style;
    p.Paper = opts.Paper != 0 ? opts.Paper : doc.Paper;
    p.Lang = !opts.Lang.empty() ? opts.Lang : doc.lang;
    if (p.Lang.empty()) p.Lang = Document::kLang;
    return p;
}

Ctx NewCtx(const Document& doc, const Options& opts) {
    const PageSettings page = PageOf(doc, opts);
    style::Style st;
    // A style::Error from this call, whichever argument caused it, becomes a blocks Error at path
    // "style", so callers need to catch only the one family.
    try {
        st = style::Get(page.Style, page.Paper);
    } catch (const style::Error& e) {
        throw Error("style", 0, e.what());
    }
    const std::string& tag = page.Lang;
    // This must come before st is moved into the const shared style, and the tuning floors further
    // down read their factor from the resulting Screen.
    if (opts.Screen > 1) st = st.ForScreen(opts.Screen);

    Ctx c;
    c.St = std::make_shared<const style::Style>(std::move(st));
    c.Set = opts.Locales ? opts.Locales : std::make_shared<const locale::Set>(locale::Bundled());
    c.Loc = std::make_shared<const locale::Locale>(c.Set->Get(tag));
    c.warnings = std::make_shared<std::vector<Error>>();
    // An unknown language does not stop the render. The entry is added directly because warn would
    // file it under the empty page path instead of "lang".
    if (!c.Loc->Known()) {
        c.warnings->emplace_back("lang", 0, text::Format("no locale file for %q; using English labels", tag),
                                 opts.LangFrom);
    }
    c.Now = opts.Now ? *opts.Now : std::chrono::system_clock::now();

    // Options overwrite the document pair by pair and leave the rest: {a: 1, b: 2} with options
    // {b: 3} gives {a: 1, b: 3}.
    std::map<std::string, std::string> pairs = doc.tune;
    for (const auto& [k, v] : opts.Tune) pairs[k] = v;
    try {
        c.tune = parseTune(pairs);
    } catch (Errors& e) {
        // The errors are caught by reference and changed in place, so the bare throw passes on the
        // same object with the new paths.
        for (Error& one : e.List) one.Path = "tune";
        throw;
    }
    // Floors are given in paper dots and scaled once, after parsing: at a Screen of 3 a floor of
    // 20 becomes 60. The lower bound of 1 keeps a Screen of 0 from wiping the floors out.
    const double k = static_cast<double>(std::max<int64_t>(1, c.St->Screen));
    c.tune.knockout *= k;
    c.tune.hand *= k;
    c.tune.handScript *= k;

    // Empty and "auto" both pass and mean the same to readsRTL, which then looks at the language
    // and the text.
    const std::string& dir = !opts.Dir.empty() ? opts.Dir : doc.Direction;
    if (!dir.empty() && dir != "auto" && dir != "rtl" && dir != "ltr") {
        throw Error("dir", 0, text::Format("%q is not allowed", dir), "one of auto, rtl, ltr");
    }
    c.rtl = readsRTL(doc, dir, tag);
    c.Seed = !opts.Seed.empty() ? opts.Seed : doc.seed;

    c.Labels = std::make_shared<const std::map<std::string, std::string>>(doc.labels);
    c.Dir = doc.Dir;
    c.Also = doc.Also;
    c.BrandName = doc.brand;
    c.Brands = opts.Brands;
    c.art = std::make_shared<const std::map<std::string, std::string>>(opts.Art);
    if (!opts.Within.empty()) c.within = std::make_shared<const std::vector<std::string>>(opts.Within);
    c.cache = std::make_shared<std::map<cacheKey, std::shared_ptr<const keptImage>>>();
    c.fitWork = std::make_shared<int64_t>(kMaxFitWork);
    c.fits = std::make_shared<std::map<fitKey, fitMemo>>();
    // A budget from the options is only borrowed, so it must outlive the context and its copies.
    // Otherwise ownWork keeps the new one alive for as long as a copy holds it, and work is a
    // plain view of it.
    if (opts.Work != nullptr) {
        c.work = opts.Work;
    } else {
        c.ownWork = std::make_shared<pil::Budget>();
        c.work = c.ownWork.get();
    }
    c.files = std::make_shared<std::map<std::string, pictureFile>>();
    c.pictureUses = std::make_shared<const std::map<std::string, int64_t>>(doc.pictureUses);
    c.probe = opts.Probe;
    return c;
}

// The tag can only settle the matter towards right to left. A tag such as "en" falls through to
// the title and blocks, so an English-tagged document with an Arabic title still reads right to
// left. With no strong character anywhere the answer is left to right.
bool readsRTL(const Document& doc, std::string_view dir, std::string_view tag) {
    if (dir == "ltr") return false;
    if (dir == "rtl") return true;
    // Cuts out the first subtag, skipping leading separators: "ar-EG" gives start 0 and end 2, so
    // "ar", and "_HE" gives "he" after lowering.
    size_t start = 0;
    while (start < tag.size() && (tag[start] == '-' || tag[start] == '_')) ++start;
    size_t end = start;
    while (end < tag.size() && tag[end] != '-' && tag[end] != '_') ++end;
    if (end > start) {
        const std::string first = text::Lower(tag.substr(start, end - start));
        const auto& langs = rtlLangs();
        if (std::find(langs.begin(), langs.end(), first) != langs.end()) return true;
    }
    if (rtl::Direction d = rtl::Strong(doc.title); d.Found) return d.RTL;
    for (const auto& b : doc.Blocks) {
        if (rtl::Direction d = firstStrong(*b); d.Found) return d.RTL;
    }
    return false;
}

// ---- The first strong character, through the field tables ----

namespace {

// Declared ahead because records and lists call back into it for their fields and elements.
rtl::Direction strongOf(const void* v, const TypeDesc& t);

// Only text that prints decides: an English id, "align: right" or an icon name before an
// Arabic text must not turn the page left to right.
rtl::Direction strongOfRecord(const void* record, const FieldTable& table) {
    for (const Field& f : table.fields) {
        if (f.Unprinted()) continue;
        if (rtl::Direction d = strongOf(f.Ptr(record), *f.typ); d.Found) return d;
    }
    return {};
}

rtl::Direction strongOfText(std::string_view s) { return rtl::Strong(s); }

rtl::Direction strongOfAny(const yaml::Value& v) {
    switch (v.T) {
        case yaml::Value::Type::String:
            return strongOfText(v.S);
        case yaml::Value::Type::List:
            for (const yaml::Value& item : v.List) {
                if (rtl::Direction d = strongOfAny(item); d.Found) return d;
            }
            return {};
        default:
            return {};  // numbers, booleans, null and mappings hold no text that decides
    }
}

rtl::Direction strongOfBlocks(const Blocks& list) {
    for (const auto& b : list) {
        if (rtl::Direction d = firstStrong(*b); d.Found) return d;
    }
    return {};
}

// Lists and the value types that read their own node have no generic walk: each gets one
// here, found by its type descriptor.
using walker = rtl::Direction (*)(const void*);

// The cast is unchecked: v must point to a vector of exactly E, which the pairing in walkers
// guarantees. Elements go back through strongOf, so a list of string lists reaches
// walkList<std::string> for each inner list.
template <class E>
rtl::Direction walkList(const void* v) {
    for (const E& e : *static_cast<const std::vector<E>*>(v)) {
        if (rtl::Direction d = strongOf(&e, *typeOf<E>()); d.Found) return d;
    }
    return {};
}

rtl::Direction walkStamp(const void* v) { return strongOfText(static_cast<const Stamp*>(v)->Text); }
rtl::Direction walkCount(const void* v) {
    const auto* c = static_cast<const Count*>(v);
    if (rtl::Direction d = strongOfText(c->text); d.Found) return d;
    return strongOfText(c->label);
}
// Key before value, pair by pair, so a Latin key decides ahead of an Arabic value beside it.
rtl::Direction walkRows(const void* v) {
    for (const auto& [key, value] : static_cast<const Rows*>(v)->Pairs) {
        if (rtl::Direction d = strongOfText(key); d.Found) return d;
        if (rtl::Direction d = strongOfText(value); d.Found) return d;
    }
    return {};
}
rtl::Direction walkColumns(const void* v) {
    for (const Blocks& col : static_cast<const Columns*>(v)->Cols) {
        if (rtl::Direction d = strongOfBlocks(col); d.Found) return d;
    }
    return {};
}
rtl::Direction walkBlocks(const void* v) { return strongOfBlocks(*static_cast<const Blocks*>(v)); }
// A row with this walk differs from no row: strongOf stops here without trying a field table, and
// firstStrongCovers counts the type as handled.
rtl::Direction walkNothing(const void*) { return {}; }

// Keyed by descriptor address, so it relies on typeOf giving the same object for a type each time.
// A new list type of printed text needs a row here.
const std::unordered_map<const TypeDesc*, walker>& walkers() {
    static const std::unordered_map<const TypeDesc*, walker> m = {
        {typeOf<Stamp>(), &walkStamp},
        {typeOf<Count>(), &walkCount},
        {typeOf<Rows>(), &walkRows},
        {typeOf<Columns>(), &walkColumns},
        {typeOf<Blocks>(), &walkBlocks},
        {typeOf<StrokeSize>(), &walkNothing},  // a width name
        {typeOf<Width>(), &walkNothing},
        {typeOf<std::vector<std::string>>(), &walkList<std::string>},
        {typeOf<std::vector<std::vector<std::string>>>(), &walkList<std::vector<std::string>>},
        {typeOf<std::vector<double>>(), &walkNothing},
        {typeOf<std::vector<std::vector<double>>>(), &walkNothing},
        {typeOf<std::vector<int64_t>>(), &walkNothing},
        {typeOf<std::vector<Item>>(), &walkList<Item>},
        {typeOf<std::vector<ChecklistSection>>(), &walkList<ChecklistSection>},
        {typeOf<std::vector<Column>>(), &walkList<Column>},
        {typeOf<std::vector<TrackItem>>(), &walkList<TrackItem>},
        {typeOf<std::vector<Step>>(), &walkList<Step>},
        {typeOf<std::vector<LineItem>>(), &walkList<LineItem>},
        {typeOf<std::vector<Chip>>(), &walkList<Chip>},
        {typeOf<std::vector<Metric>>(), &walkList<Metric>},
        {typeOf<std::vector<Point>>(), &walkList<Point>},
        {typeOf<std::vector<Shape>>(), &walkList<Shape>},
    };
    return m;
}

rtl::Direction strongOf(const void* v, const TypeDesc& t) {
    switch (t.kind) {
        case ValueKind::Text:
            return strongOfText(*t.text(v));
        case ValueKind::Any:
            return strongOfAny(*static_cast<const yaml::Value*>(v));
        case ValueKind::Optional:
            // Only optional texts hold letters; optional numbers and switches give nothing.
            if (t.text != nullptr) {
                if (const std::string* s = t.text(v)) return strongOfText(*s);
            }
            return {};
        case ValueKind::Record:
            return strongOfRecord(v, *t.table());
        case ValueKind::Own:
        case ValueKind::List:
            // A registered walk wins over the field table; a type with neither is passed over.
            if (auto it = walkers().find(&t); it != walkers().end()) return it->second(v);
            if (t.table != nullptr) return strongOfRecord(v, *t.table());
            return {};
        default:
            return {};  // numbers, switches and dictionaries
    }
}

}  // namespace

rtl::Direction firstStrong(const Block& b) {
    // The cast serves the common() calls; this function writes nothing through it.
    Block& mb = const_cast<Block&>(b);
    // Gives the address of the whole derived object, which may differ from that of its Block base.
    // The kind's field table needs this address.
    const void* record = dynamic_cast<const void*>(&b);
    const Kind* kind = FindKind(mb.common().kind);
    // The kind's field table fits only a record of the kind's own type.
    if (kind != nullptr && kind->New != nullptr && typeid(*kind->New()) != typeid(b)) kind = nullptr;
    if (kind == nullptr || kind->Table == nullptr) {
        // A block of no registered kind: only the fields every block takes.
        return strongOfRecord(&mb.common(), fieldsOf<Common>());
    }
    return strongOfRecord(record, kind->fieldTable());
}

// Whether strongOf has a walk for every list and value type a kind's fields use; for tests.
bool firstStrongCovers(const TypeDesc& t) {
    switch (t.kind) {
        case ValueKind::List:
            // A list needs a row of its own, while an own-node type may rely on its field table
            // instead.
            return walkers().count(&t) > 0;
        case ValueKind::Own:
            return walkers().count(&t) > 0 || t.table != nullptr;
        case ValueKind::Optional:
            return t.text != nullptr || t.elem->kind == ValueKind::Bool || t.elem->kind == ValueKind::Int ||
                   t.elem->kind == ValueKind::Float;
        default:
            return true;
    }
}

}  // namespace blocks
