// The editor's first answer: the palette of block kinds with their titles, fields and
// examples, the user's x- blocks, the ready-made sections, the templates, the printers, the
// schema of documents, the languages and the document to start from. It never fails: what
// cannot be read is left out.
#include "studio/meta.h"

#include "blocks/document.h"
#include "blocks/schema.h"
#include "blocks/template.h"
#include "locale/locale.h"
#include "render/decode.h"
#include "road/origin.h"
#include "road/run.h"
#include "scrivcfg/printer.h"
#include "scrivcfg/scrivcfg.h"
#include "scrivtmpl/scrivtmpl.h"
#include "studio/server.h"
#include "sys/path.h"

namespace studio {

// Keyed by the kind's own name, not an alias, because groups() looks a title up after resolving
// aliases. A kind without an entry here is shown under its own name. The table is built on the
// first call and lives until the program ends, so the reference can be kept.
const std::map<std::string, std::string, std::less<>>& blockTitles() {
    static const std::map<std::string, std::string, std::less<>> titles = {
        {"header", "Receipt header"},
        {"kicker", "Small label"},
        {"heading", "Heading"},
        {"text", "Paragraph"},
        {"fit", "Big text"},
        {"section", "Section title"},
        {"signature", "Signature"},
        {"end", "Ending"},
        {"list", "List"},
        {"checklist", "Checklist"},
        {"kv", "Key and value rows"},
        {"table", "Table"},
        {"tracker", "Tracker"},
        {"timeline", "Timeline"},
        {"chips", "Chips"},
        {"metric", "Big numbers"},
        {"chart", "Chart"},
        {"progress", "Progress bar"},
        {"lines", "Writing lines"},
        {"line-items", "Order items"},
        {"barcode", "Barcode"},
        {"logo", "Logo"},
        {"image", "Image"},
        {"qr", "QR code"},
        {"banner", "Banner"},
        {"draw", "Drawing"},
        {"callout", "Callout"},
        {"quote", "Quote"},
        {"row", "Columns"},
        {"frame", "Frame"},
        {"rotate", "Turned blocks"},
        {"cut", "Cut line"},
        {"divider", "Divider"},
        {"spacer", "Space"},
    };
    return titles;
}

// The order here is the order in the reply, for groups and for the blocks within them. groups()
// visits only these words, so a kind named in no group is absent from the built-in palette, while
// a word that matches no kind is dropped there.
const std::vector<PaletteGroup>& paletteGroups() {
    static const std::vector<PaletteGroup> groups = {
        {"Text", {"header", "kicker", "heading", "text", "fit", "section", "signature", "end"}},
        {"Lists", {"list", "checklist", "kv", "table", "tracker", "timeline"}},
        {"Data", {"chips", "metric", "chart", "progress", "lines"}},
        {"Commerce", {"line-items", "barcode", "logo"}},
        {"Media", {"image", "qr", "banner"}},
        {"Drawing", {"draw"}},
        {"Asides", {"callout", "quote"}},
        {"Layout", {"row", "frame", "rotate", "cut", "divider", "spacer"}},
    };
    return groups;
}

// Each yaml text must be a complete block list with its final line feed, since sections() passes
// it on without parsing it. Values with a comma inside braces need quotes: a bare 1,206 would end
// at the comma. In the Signups row the escape takes exactly four hex digits, so the 3 after it is
// text and the value reads as a minus sign and 3%.
const std::vector<PaletteSection>& paletteSections() {
    static const std::vector<PaletteSection> sections = {
        {"Report top", "header, text and metric",
         "- {type: header, icon: activity, kicker: Weekly report, title: Week 44}\n"
         "- \"A **good week**: more orders, less waste.\"\n"
         "- type: metric\n"
         "  items:\n"
         "    - {label: Sales, value: $8.4k, delta: +12%}\n"
         "    - {label: Orders, value: \"1,206\", delta: +4%}\n"},
        {"Shopping list", "section and checklist",
         "- {type: section, text: Groceries, count: auto}\n"
         "- {type: checklist, items: [Milk, Eggs, Bread]}\n"},
        {"Numbered steps", "section and a numbered list",
         "- {type: section, text: Steps}\n"
         "- {type: list, marker: number, items: [Preheat the oven, Mix the batter, Bake 25 minutes]}\n"},
        {"KPI strip", "section, metric and a sparkline",
         "- {type: section, text: This week}\n"
         "- type: metric\n"
         "  items:\n"
         "    - {label: Visits, value: \"3,410\", delta: +8%}\n"
         "    - {label: Signups, value: 212, delta: \u22123%}\n"
         "- {type: chart, kind: sparkline, data: [3, 5, 4, 7, 6, 9, 8]}\n"},
        {"Agenda", "section and timeline",
         "- {type: section, text: Today}\n"
         "- type: timeline\n"
         "  items:\n"
         "    - {title: \"9:00\", text: Stand-up}\n"
         "    - {title: \"12:30\", text: Lunch}\n"
         "    - {title: \"15:00\", text: Review, note: Room 2}\n"},
        {"Shop footer", "line items, barcode and a logo",
         "- type: line-items\n"
         "  currency: $\n"
         "  items:\n"
         "    - {name: Notebook, price: 12, qty: 2}\n"
         "    - {name: Pen, price: 3.25}\n"
         "- {type: barcode, data: ORDER-1042}\n"
         "- {type: logo, src: \"scrivlet:mascot\", width: 160}\n"},
        {"Scan card", "a QR code beside its title, and details",
         "- {type: qr, data: \"https://example.com\", layout: side, title: Scan me, caption: example.com}\n"
         "- type: kv\n"
         "  rows: {Opens: \"9:00\", Closes: \"17:00\"}\n"},
        {"Reminder", "an alert callout and details",
         "- {type: callout, tone: alert, text: Bins go out tonight}\n"
         "- type: kv\n"
         "  rows: {When: \"Before 7:00\", Which: Recycling}\n"},
        {"Sign-off", "divider, signature and end",
         "- {type: divider, style: dotted}\n"
         "- {type: signature, name: The team, time: true}\n"
         "- {type: end, text: Have a good day}\n"},
    };
    return sections;
}

namespace {

// Built-in and user blocks both go through here, so that the page gets entries with the same six
// keys from either source.
json::Value blk(std::string name, std::string title, std::string desc, json::Value aliases, std::string example,
                json::Value fields) {
    return json::Object({{"name", std::move(name)},
                         {"title", std::move(title)},
                         {"desc", std::move(desc)},
                         {"aliases", std::move(aliases)},
                         {"example", std::move(example)},
                         {"fields", std::move(fields)}});
}

json::Value groups() {
    json::Value out = json::Array();
    for (const PaletteGroup& g : paletteGroups()) {
        json::Value entries = json::Array();
        for (const std::string& word : g.kinds) {
            std::string name = word;
            // A group may list an alias: the word is replaced by the name it points to before the
            // kind is looked up. The entry then carries the kind's own name, not the word from the
            // table.
            if (const blocks::alias* a = blocks::FindAlias(name)) name = a->to;
            const blocks::Kind* k = blocks::FindKind(name);
            // An unknown word skips just its own entry; the group is still sent, even if its
            // blocks end up empty.
            if (k == nullptr) continue;
            std::string title;
            if (auto t = blockTitles().find(k->Name); t != blockTitles().end()) title = t->second;
            if (title.empty()) title = k->Name;
            json::Value fields = json::Array();
            for (const blocks::FieldInfo& f : k->Fields()) fields.Push(f.JSON());
            entries.Push(blk(k->Name, title, k->Desc, json::Array(k->Aliases()), k->Example, std::move(fields)));
        }
        out.Push(json::Object({{"name", g.name}, {"blocks", std::move(entries)}}));
    }
    return out;
}

// The user's x- blocks: the description and first example of each block's template when it
// loads, else "Yours, from FILE" and a bare block.
json::Value mine(const scrivcfg::Config& cfg, const sys::Env& env) {
    json::Value out = json::Array();
    const road::UserBlocks ub = road::userBlocks(cfg, env);
    // The loader may be empty. The check before the call then leaves t null, and each block keeps
    // its plain entry.
    const blocks::CompositeLoader load = blocks::LoadComposite();
    for (const std::string& name : ub.Names) {
        // The fallback is complete by itself: for x-total it is the one-line list "- {type:
        // x-total}". The steps below replace it only when they succeed.
        std::string example = "- {type: " + name + "}\n";
        std::string desc = "Yours, from ";
        if (auto o = ub.Origins.find(name); o != ub.Origins.end()) desc += o->second.File;
        std::shared_ptr<const blocks::Template> t;
        try {
            if (load) t = load(name);
        } catch (const std::exception&) {
            // A block that does not load keeps the plain entry; rendering it says why.
        }
        if (t) {
            if (!t->Description.empty()) desc = t->Description;
            // Only the first example counts, and only when its data is a mapping, because its
            // pairs become the block's fields. Without examples, or with other data, the bare
            // block stays.
            const yaml::NodePtr data = t->Examples.empty() ? nullptr : yaml::Follow(t->Examples.front().Data);
            if (data && data->Kind == yaml::MappingNode) {
                // Builds the block as a user would write it: the type first, then the example's
                // pairs. Data {title: Tea, qty: 2} of x-total gives type: x-total, title: Tea,
                // qty: 2.
                yaml::NodePtr item = yaml::NewMapping();
                item->Content.push_back(yaml::NewScalar("type"));
                item->Content.push_back(yaml::NewScalar(name));
                // The template is shared and const, so its nodes are copied; the new item then
                // owns nothing that the template still uses.
                for (const yaml::NodePtr& n : data->Content) item->Content.push_back(yaml::DeepCopy(*n));
                yaml::SetFlow(*item, false);
                yaml::NodePtr list = yaml::NewSequence();
                list->Content.push_back(std::move(item));
                try {
                    // The assignment happens only after Emit returns, so a failure leaves the bare
                    // block whole.
                    example = yaml::Emit(*list, 2);
                } catch (const std::exception&) {
                    // The bare block stays.
                }
            }
        }
        // A user block's name is also its title. It has no aliases and sends an empty field list,
        // unlike the built-in kinds.
        out.Push(blk(name, name, desc, json::Array(), example, json::Array()));
    }
    return out;
}

json::Value sections() {
    json::Value out = json::Array();
    for (const PaletteSection& s : paletteSections())
        out.Push(json::Object({{"name", s.name}, {"desc", s.desc}, {"yaml", s.yaml}}));
    return out;
}

json::Value templates() {
    json::Value out = json::Array();
    const std::map<std::string, std::string>& files = scrivtmpl::UserFiles();
    for (const std::string& name : scrivtmpl::Names()) {
        std::shared_ptr<const blocks::Template> t;
        try {
            // Taking the shared pointer keeps the template alive after the temporary lookup result
            // is gone.
            t = scrivtmpl::Lookup(name).Template;
        } catch (const std::exception&) {
            continue;  // a broken file is not offered
        }
        if (!t) continue;
        json::Value examples = json::Array();
        for (const blocks::Example& e : t->Examples) examples.Push(e.Name);
        // The map of user files is searched by canonical name, while the reply keeps the name as
        // listed. A template is marked as the user's only if an entry exists and its file text is
        // not empty.
        auto f = files.find(scrivtmpl::Canonical(name));
        const bool own = f != files.end() && !f->second.empty();
        out.Push(json::Object(
            {{"name", name}, {"desc", t->Description}, {"examples", std::move(examples)}, {"mine", own}}));
    }
    return out;
}

json::Value printers(const scrivcfg::Config& cfg) {
    json::Value out = json::Array();
    std::string def;
    try {
        // The empty name asks the configuration for its default printer. If that raises, def stays
        // empty and the test below marks no printer, while the list itself is still built.
        def = cfg.Printer("").Name;
    } catch (const std::exception&) {
        // No default: none is marked.
    }
    for (const std::string& name : cfg.PrinterNames()) {
        try {
            // Each printer is resolved inside its own try, so one bad entry does not hide the
            // others. With desk and shop configured and desk the default, only desk gets default
            // true.
            const scrivcfg::Printer p = cfg.Printer(name);
            out.Push(json::Object(
                {{"name", name}, {"where", p.Describe()}, {"paper", p.Paper}, {"default", !def.empty() && name == def}}));
        } catch (const std::exception&) {
            // An entry that does not resolve can't be printed on; it is left out.
        }
    }
    return out;
}

}  // namespace

json::Value Server::meta(const DocFile& f) {
    const scrivcfg::Config* cfg = nullptr;
    try {
        // Borrowed from fe and used only during this call. A null cfg is the signal for the steps
        // below: user blocks and printers become empty arrays, and the languages stay the built-in
        // ones.
        cfg = &fe->config();
    } catch (const std::exception&) {
        // Without a configuration the user's blocks and printers are empty.
    }
    const road::Run& run = fe->run();
    // A run without an environment of its own falls back to that of the process; mine() needs one
    // to find the user's blocks.
    const sys::Env& env = run.env != nullptr ? *run.env : sys::ProcessEnv();

    json::Value langs = json::Array(locale::Bundled().Tags());
    if (cfg != nullptr) {
        try {
            // This list replaces the built-in one instead of adding to it, and only once the
            // configured locales have loaded.
            langs = json::Array(scrivcfg::locales(*cfg)->Tags());
        } catch (const std::exception&) {
            // A locale file that does not load leaves the built-in languages.
        }
    }

    // The text and its version come from one call, so the base in the reply belongs to the very
    // text sent as start.
    const Start start = startDoc(f);
    json::Value schema = blocks::Schema();
    json::Value defs = json::Object();
    // Only the definitions are sent: the reply's "schema" is the content of $defs, not the whole
    // schema, and an empty object when there is none.
    if (const json::Value* d = schema.Find("$defs")) defs = *d;

    // The root is cut to its last part, so a folder /srv/notes is sent as notes and the page does
    // not get the full path from this key.
    return json::Object({
        {"ok", true},
        {"version", version},
        {"file", f.rel},
        {"lan", lan},
        {"root", sys::Base(root)},
        {"start", start.text},
        {"base", start.version},
        {"groups", groups()},
        {"mine", cfg != nullptr ? mine(*cfg, env) : json::Array()},
        {"sections", sections()},
        {"templates", templates()},
        {"printers", cfg != nullptr ? printers(*cfg) : json::Array()},
        {"schema", std::move(defs)},
        {"langs", std::move(langs)},
        {"styles", json::Array({"modern", "handwritten"})},
        // The kinds of picture the program prints, for the page's own words about a file that
        // is none: the one list the program keeps.
        {"pictures", std::string(render::kPictureKinds)},
    });
}

}  // namespace studio
