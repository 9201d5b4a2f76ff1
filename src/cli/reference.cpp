// The reference commands: the block kinds with their fields, the schema, and the template
// listing and views.
#include "cli/reference.h"

#include <algorithm>
#include <cmath>

#include "blocks/document.h"
#include "blocks/schema.h"
#include "cli/errors.h"
#include "cli/process.h"
#include "cli/report.h"
#include "road/settle.h"
#include "scrivtmpl/scrivtmpl.h"
#include "sys/path.h"
#include "text/align.h"
#include "text/strings.h"
#include "text/suggest.h"
#include "text/unicode.h"

namespace cli {

namespace {

// The environment carried by the options record wins over the process's own, so origins and
// shortened home paths follow whatever environment the run was given.
const sys::Env& envOf(const Opts& o) { return o.env ? *o.env : sys::ProcessEnv(); }

// A write error ends the listing; the run then fails as an output failure (cli::run).
void emit(std::string_view s) {
    try {
        proc().writeOut(s);
    } catch (const std::exception&) {
    }
}

// The search goes on after the text just put in, so a replacement that holds the searched text,
// such as a newline by a newline and two spaces, is not matched again and the loop ends. The
// searched text must not be empty: an empty one is found at every position.
std::string replaceAll(std::string s, std::string_view from, std::string_view to) {
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

// An empty list goes out as JSON null rather than as an empty array, so a reader of the output has
// to accept both forms.
json::Value listOrNull(const std::vector<std::string>& items) {
    return items.empty() ? json::Value() : json::Array(items);
}

// Calls originJSON, which calls back here for an origin that hides others in turn, so a chain of
// hidden files comes out nested. The recursion stops at an origin that hides nothing.
json::Value hidesJSON(const road::Origin& origin) {
    json::Value list = json::Array();
    for (const road::Origin& h : origin.Hides) list.Push(originJSON(h));
    return list;
}

// A name without a preset and a name whose preset holds no values both give null.
json::Value presetJSON(const Preset& preset) {
    if (!preset || preset->empty()) return json::Value();
    json::Value v = json::Object();
    for (const auto& [k, value] : *preset) v.Set(k, value);
    return v;
}

// A plain YAML value as JSON: mappings become dictionaries keyed by the keys' texts.
json::Value toJSON(const yaml::Value& v) {
    switch (v.T) {
        case yaml::Value::Type::Null:
            return json::Value();
        case yaml::Value::Type::Bool:
            return v.B;
        case yaml::Value::Type::Int:
            return v.I;
        case yaml::Value::Type::Float:
            return v.F;
        case yaml::Value::Type::String:
            return v.S;
        case yaml::Value::Type::List: {
            json::Value list = json::Array();
            for (const yaml::Value& item : v.List) list.Push(toJSON(item));
            return list;
        }
        case yaml::Value::Type::Map: {
            json::Value m = json::Object();
            // JSON keys are strings while YAML keys can be any value, so the key is converted to
            // JSON first and then to its text: the integer key 1 becomes "1".
            for (const auto& [k, value] : v.Map) m.Set(text::Format("%v", toJSON(k)), toJSON(value));
            return m;
        }
    }
    // Reached only when the type tag holds none of the listed values, since each case above
    // returns.
    return json::Value();
}

// A parameter's default as a value; null when it has none or it is null.
json::Value defaultOf(const blocks::Param& p) {
    if (!p.Default) return json::Value();
    try {
        return toJSON(yaml::Decode(*p.Default));
    } catch (const std::exception&) {
        return p.Default->Value;  // a scalar whose text does not fit its tag: as written
    }
}

// The description column of an x- block: its first sentence, or why it can't be used.
struct BlockInfo {
    // At most one of the two is set: the template when the loader gave one, the error when it
    // threw. Both stay empty when there is no loader, so a caller has to test each before using
    // it.
    std::shared_ptr<const blocks::Template> t;
    std::exception_ptr err;
};

// Keeps a load failure instead of raising it, so that one broken block does not end the listing.
// listKinds puts the error in that block's entry, while showBlock reports it as the failure of the
// command.
BlockInfo loadBlock(const std::string& name) {
    BlockInfo b;
    const blocks::CompositeLoader load = blocks::LoadComposite();
    if (!load) return b;
    try {
        b.t = load(name);
    } catch (...) {
        b.err = std::current_exception();
    }
    return b;
}

void listKinds(Opts& o, const road::UserBlocks& ub) {
    const std::vector<const blocks::Kind*> kinds = blocks::Kinds();
    if (o.json) {
        json::Value list = json::Array();
        for (const blocks::Kind* k : kinds) {
            list.Push(json::Object({{"aliases", listOrNull(k->Aliases())},
                                    {"description", k->Desc},
                                    {"name", k->Name},
                                    {"source", "built-in"},
                                    {"tier", k->Tier}}));
        }
        for (const std::string& name : ub.Names) {
            // The lookup raises for a name that has no origin, so the names and the origins of the
            // user's blocks must be filled together.
            const road::Origin& origin = ub.Origins.at(name);
            json::Value item = json::Object(
                {{"name", name}, {"source", origin.Source}, {"file", origin.File}, {"hides", hidesJSON(origin)}});
            const BlockInfo b = loadBlock(name);
            // An entry carries either an error or a description with params. With neither a
            // template nor an error it keeps just its name, source, file and hides.
            if (b.err) {
                item.Set("error", text::Message(b.err));
            } else if (b.t) {
                std::vector<std::string> params;
                for (const blocks::Param& p : b.t->Params) params.push_back(p.Name);
                item.Set("description", b.t->Description);
                item.Set("params", json::Array(params));
            }
            list.Push(std::move(item));
        }
        writeJSON(list);
        return;
    }
    text::Aligner table;
    for (const blocks::Kind* k : kinds) table.Write(text::Format("%s\t%s\n", k->Name, k->Desc));
    std::string out = table.Flush();
    if (!ub.Names.empty()) {
        out += "\nyour x- blocks:\n";
        // The user's blocks get an aligner of their own because their rows have four cells (name,
        // origin, file, description) against the two of the built-in kinds.
        text::Aligner mine;
        for (const std::string& name : ub.Names) {
            const road::Origin& origin = ub.Origins.at(name);
            const BlockInfo b = loadBlock(name);
            const std::string desc = b.err ? "broken: " + firstLine(text::Message(b.err))
                                            : (b.t ? firstLine(b.t->Description) : "");
            mine.Write(text::Format("%s\t%s\t%s\t%s\n", name, origin.String(), origin.File, desc));
        }
        out += mine.Flush();
    }
    out += "\nscrivlet blocks TYPE shows its fields and an example; scrivlet blocks x-NAME shows an x- block's params.\n";
    emit(out);
}

// One row of a kind's field table: name (aliases, * when required), type, default, description;
// then the fields of each item of a list of records, under it and further in.
void fieldRow(text::Aligner& table, const blocks::FieldInfo& f, const std::string& indent) {
    // A required field "data" with the alias "text" would read "data (text) *".
    std::string name = f.Name;
    if (!f.Aliases.empty()) name += " (" + text::Join(f.Aliases, ", ") + ")";
    if (f.Required) name += " *";
    // A field with a fixed set of values shows the values in place of its type, as in
    // solid|dashed.
    const std::string type = f.Enum.empty() ? f.Type : text::Join(f.Enum, "|");
    const std::string def = f.Default.empty() ? "" : "= " + f.Default;
    table.Write(text::Format("%s%s\t%s\t%s\t%s\n", indent, name, type, def, f.Desc));
    // Each level of nesting adds two spaces: showKind starts at two, so the fields of a record
    // stand at four and those of a record inside it at six.
    for (const blocks::FieldInfo& item : f.Items) fieldRow(table, item, indent + "  ");
}

void showKind(Opts& o, const blocks::Kind& k) {
    const std::vector<std::string> aliases = k.Aliases();
    const std::vector<blocks::FieldInfo> fields = k.Fields();
    if (o.json) {
        json::Value list = json::Array();
        for (const blocks::FieldInfo& f : fields) list.Push(f.JSON());
        writeJSON(json::Object({{"aliases", listOrNull(aliases)},
                                {"description", k.Desc},
                                {"example", k.Example},
                                {"fields", list},
                                {"name", k.Name},
                                {"tier", k.Tier}}));
        return;
    }
    std::string out = text::Format("%s: %s\n", k.Name, k.Desc);
    if (!aliases.empty()) out += "also: " + text::Join(aliases, ", ") + "\n";
    out += "\n";
    text::Aligner table;
    // Makes the "every block" heading appear once, before the first common field. The fields are
    // printed in the order they come, so the kind's own fields have to come before the common
    // ones, or they would stand under that heading.
    bool shared = false;
    for (const blocks::FieldInfo& f : fields) {
        if (f.Common && !shared) {
            shared = true;
            // The blank row and the heading carry the same three tabs as a field row, so they have
            // its four cells and stay part of the one table.
            table.Write("\t\t\t\n");
            table.Write("every block:\t\t\t\n");
        }
        fieldRow(table, f, "  ");
    }
    out += table.Flush();
    if (!k.Example.empty()) {
        // The example as the first item of a block list, as it would stand in a document.
        const std::string item = "- " + replaceAll(k.Example, "\n", "\n  ");
        // Indents a second time, so the whole item sits under the heading and later lines get two
        // spaces from each pass. "type: qr" and "data: x" on two lines first become "- type: qr"
        // and "  data: x", then "  - type: qr" and "    data: x", which keeps the keys in one
        // column.
        out += "\nexample:\n  " + replaceAll(item, "\n", "\n  ") + "\n";
    }
    emit(out);
}

// The kind a word names, through the alias table; null when none.
const blocks::Kind* kindOf(const std::string& word) {
    // Aliases are tried first, so a word that is both an alias and a kind's name gives the alias's
    // target.
    if (const blocks::alias* a = blocks::FindAlias(word)) return blocks::FindKind(a->to);
    return blocks::FindKind(word);
}

// The suggestion for a word that names no block kind: the closest kind, or of the extra names.
std::string kindHint(const std::string& word, const std::vector<std::string>& extra = {}) {
    // Aliases are not among the candidates, so a near miss of an alias is compared with the kinds'
    // own names only. listBlocks adds the x- names; schema adds none.
    std::vector<std::string> candidates;
    for (const blocks::Kind* k : blocks::Kinds()) candidates.push_back(k->Name);
    candidates.insert(candidates.end(), extra.begin(), extra.end());
    return text::DidYouMean(word, std::span<const std::string>(candidates));
}

// The template a catalogue name gives, as the listing and the view read it.
scrivtmpl::Found lookup(const std::string& name) {
    scrivtmpl::Found f = scrivtmpl::Lookup(name);
    // A missing template is raised like a broken one, so listAll needs a single catch for both.
    // The show function calls scrivtmpl::Lookup itself, because it has to tell the two apart.
    if (!f.Template) throw text::Errorf("no template %q", name);
    return f;
}

bool hasValues(const Preset& preset) { return preset && !preset->empty(); }

void listAll(Opts& o, const scrivcfg::Config& cfg) {
    const std::vector<std::string> names = scrivtmpl::Names();
    if (o.json) {
        json::Value list = json::Array();
        for (const std::string& name : names) {
            const road::Origin origin = road::templateOrigin(&cfg, name, envOf(o));
            json::Value item = json::Object(
                {{"name", name}, {"source", origin.Source}, {"file", origin.File}, {"hides", hidesJSON(origin)}});
            // Only the lookup is guarded: an entry that fails to load keeps its name, source, file
            // and hides and gains an error, and the listing goes on.
            try {
                const scrivtmpl::Found f = lookup(name);
                item.Set("template", f.Template->Name);
                item.Set("preset", presetJSON(f.Preset));
                item.Set("description", f.Template->Description);
            } catch (...) {
                item.Set("error", text::Message(std::current_exception()));
            }
            list.Push(std::move(item));
        }
        writeJSON(list);
        return;
    }
    text::Aligner table;
    for (const std::string& name : names) {
        const road::Origin origin = road::templateOrigin(&cfg, name, envOf(o));
        std::string desc;
        try {
            const scrivtmpl::Found f = lookup(name);
            // An entry with preset values is described by the template it builds on and those
            // values, in the form "NAME with key=value", since the template's own description
            // would not tell it from its base.
            desc = hasValues(f.Preset) ? text::Format("%s with %s", f.Template->Name, kvs(*f.Preset))
                                       : f.Template->Description;
            desc = firstLine(desc);
        } catch (...) {
            desc = "broken: " + firstLine(text::Message(std::current_exception()));
        }
        table.Write(text::Format("%s\t%s\t%s\n", name, origin.String(), desc));
    }
    emit(table.Flush() +
         "\nscrivlet templates show NAME lists its params, examples and file; scrivlet blocks lists your x- blocks.\n");
}

void show(Opts& o, const scrivcfg::Config& cfg, const std::string& name) {
    // Names starting with x- are blocks, not templates, so they leave here before the template
    // catalogue is asked.
    if (name.starts_with("x-")) return showBlock(o, name, road::userBlocks(cfg, envOf(o)));
    const std::string canonical = scrivtmpl::Canonical(name);
    // Taken before the lookup, so that a failure to load can be reported against the file it came
    // from.
    const std::string file = scrivtmpl::Origin(canonical);
    scrivtmpl::Found f;
    try {
        f = scrivtmpl::Lookup(canonical);
    } catch (...) {
        // When no file is known for the name, the error is dropped: f stays without a template,
        // and the check below reports the name as unknown.
        if (!file.empty()) invalid(std::current_exception(), sys::ShortenHome(file, envOf(o)));
    }
    // The suggestion starts from the word as the user typed it, not from its canonical form.
    if (!f.Template) throw fail(Exit::Usage, "no template %q%s", name, text::DidYouMean(name, scrivtmpl::Names()));
    showTemplate(o, canonical, *f.Template, f.Preset, false, road::templateOrigin(&cfg, canonical, envOf(o)));
}

}  // namespace

json::Value originJSON(const road::Origin& origin) {
    json::Value v = json::Record({{"source", origin.Source}});
    v.SetOmitEmpty("file", origin.File);
    // An empty list is left out here, whereas the top-level entries of the listings and views
    // carry "hides" even when it is empty.
    if (!origin.Hides.empty()) v.Set("hides", hidesJSON(origin));
    return v;
}

std::string firstLine(std::string_view s) {
    // The cut is at the first full stop followed by a space, not at a line break, and without one
    // the whole text is kept. "Prints a list. Takes items." gives "Prints a list", while "Version
    // 1.5 notes." loses only its last stop.
    std::string_view first = s.substr(0, s.find(". "));
    if (first.ends_with('.')) first.remove_suffix(1);
    return std::string(first);
}

std::string kvs(const std::map<std::string, std::string>& values) {
    std::vector<std::string> pairs;
    for (const auto& [k, v] : values) pairs.push_back(k + "=" + v);
    // The map is ordered by key, but this orders the joined pairs, which can differ: the keys "a"
    // and "a-b" come in that order from the map, yet "a-b=2" sorts before "a=1" because "-" comes
    // before "=". Values are not quoted, so the text is for display and can't be split back
    // reliably.
    std::sort(pairs.begin(), pairs.end());
    return text::Join(pairs, " ");
}

void setFlow(yaml::Node& n) {
    // Only collections change style; scalars keep theirs, such as their quotes. The recursion
    // still visits scalars, because comments can hang on them too.
    if (n.Kind == yaml::MappingNode || n.Kind == yaml::SequenceNode) n.Style = yaml::FlowStyle;
    // A comment inside would put the collection back on lines of its own.
    n.HeadComment.clear();
    n.LineComment.clear();
    n.FootComment.clear();
    for (const yaml::NodePtr& c : n.Content)
        if (c) setFlow(*c);
}

// Works on text and parses a tree of its own, because setFlow changes nodes in place and the
// caller's nodes, such as a template's example data, must stay as they are. Text that can't be
// parsed and text without a tree both give an empty string.
std::string flow(std::string_view yamlText) {
    yaml::NodePtr tree;
    try {
        tree = yaml::Parse(yamlText);
    } catch (const std::exception&) {
        return "";
    }
    if (!tree) return "";
    setFlow(*tree);
    return yaml::Emit(*tree);
}

void listBlocks(Opts& o, const Words& words) {
    // The failure is held until the word is known, because the built-in kinds need no
    // configuration. Without a word it becomes a warning and the built-in kinds are still listed,
    // for an x- name it is raised again, and for a built-in kind it is not mentioned.
    std::exception_ptr cfgErr;
    road::UserBlocks ub;
    try {
        useLayers(o);
        ub = road::userBlocks(road::conf(o), envOf(o));
    } catch (...) {
        cfgErr = std::current_exception();
    }
    if (words.empty()) {
        if (cfgErr) {
            // Failing to write the warning must not stop the listing that follows.
            try {
                proc().writeErr(text::Format("warning: your x- blocks aren't listed: %v\n", text::Message(cfgErr)));
            } catch (const std::exception&) {
            }
        }
        return listKinds(o, ub);
    }
    const std::string& word = words[0];
    if (word.starts_with("x-")) {
        if (cfgErr) std::rethrow_exception(cfgErr);
        return showBlock(o, word, ub);
    }
    if (const blocks::Kind* k = kindOf(word)) return showKind(o, *k);
    throw fail(Exit::Usage, "no block %q%s", word, kindHint(word, ub.Names));
}

void showBlock(Opts& o, const std::string& name, const road::UserBlocks& ub) {
    if (auto it = ub.Origins.find(name); it != ub.Origins.end()) {
        const BlockInfo b = loadBlock(name);
        if (b.err) invalid(b.err, it->second.File);
        // A block that has an origin but gives neither a template nor an error falls through to
        // the "no x- block" failure below.
        if (b.t) return showTemplate(o, name, *b.t, std::nullopt, true, it->second);
    }
    std::string hint = text::DidYouMean(name, ub.Names);
    if (hint.empty()) hint = " (scrivlet blocks lists yours; scrivlet templates new " + name + " starts one)";
    throw fail(Exit::Usage, "no x- block %q in the project or global blocks/ folder%s", name, hint);
}

void schema(Opts& o, const Words& words) {
    (void)o;  // JSON either way
    if (words.empty()) {
        // A failed write fails the run as an output failure (cli::run).
        proc().writeOut(blocks::SchemaJSON());
        return;
    }
    const blocks::Kind* k = kindOf(words[0]);
    if (k == nullptr)
        throw fail(Exit::Usage, "no block %q%s (scrivlet blocks lists them)", words[0], kindHint(words[0]));
    // The definitions are looked up by the kind's own name, so an alias gives the schema of the
    // kind it stands for.
    writeJSON(blocks::Schema().At("$defs").At(k->Name));
}

void listTemplates(Opts& o, const Words& words) {
    // Nothing is caught here, so a configuration that can't be read ends each of the templates
    // subcommands, unlike listBlocks, which can go on with the built-in kinds.
    useLayers(o);
    const scrivcfg::Config& cfg = road::conf(o);
    const std::string sub = words.empty() ? "list" : words[0];
    if (sub == "list" || sub == "ls") return listAll(o, cfg);
    if (sub == "show") {
        if (words.size() < 2) throw fail(Exit::Usage, "scrivlet templates show NAME");
        return show(o, cfg, words[1]);
    }
    if (sub == "eject" || sub == "new" || sub == "diff" || sub == "reset") {
        // Exactly one name is taken here, so a surplus word is refused before templateFile runs;
        // "show" above ignores surplus words.
        if (words.size() != 2) throw fail(Exit::Usage, "scrivlet templates %s NAME", sub);
        return templateFile(o, sub, words[1]);
    }
    throw fail(Exit::Usage, "scrivlet templates [list|show|eject|new|diff|reset] NAME%s",
               text::DidYouMean(sub, {"list", "show", "eject", "new", "diff", "reset"}));
}

void showTemplate(Opts& o, const std::string& name, const blocks::Template& t, const Preset& preset, bool block,
                  const road::Origin& origin) {
    if (o.json) {
        // Stays null when the template has no params, and becomes an array just when there is
        // something to put in it.
        json::Value params;
        if (!t.Params.empty()) {
            params = json::Array();
            for (const blocks::Param& p : t.Params) {
                json::Value item = json::Object({{"name", p.Name},
                                                 {"type", p.Type},
                                                 {"required", p.Required},
                                                 {"flags", p.Flags},
                                                 {"enum", listOrNull(p.Enum)},
                                                 {"default", defaultOf(p)},
                                                 {"description", p.Desc}});
                // JSON has no infinity: an infinite bound goes out as the text the table prints.
                const auto bound = [](double b) {
                    return std::isfinite(b) ? json::Value(b) : json::Value(text::Format("%g", b));
                };
                if (p.Min) item.Set("min", bound(*p.Min));
                if (p.Max) item.Set("max", bound(*p.Max));
                params.Push(std::move(item));
            }
        }
        std::vector<std::string> examples;
        for (const blocks::Example& e : t.Examples) examples.push_back(e.Name);
        writeJSON(json::Object({{"name", name},
                                {"kind", block ? "x-block" : "template"},
                                {"template", t.Name},
                                {"preset", block ? json::Value() : presetJSON(preset)},
                                {"description", t.Description},
                                {"positional", t.Positional},
                                {"params", params},
                                {"examples", listOrNull(examples)},
                                {"source", origin.Source},
                                {"file", origin.File},
                                {"hides", hidesJSON(origin)}}));
        return;
    }
    std::string out = text::Format("%s: %s\n", name, t.Description);
    // A block has no preset to show: showBlock passes none, and the JSON form gives null for it.
    if (!block && hasValues(preset)) out += text::Format("(%s with %s)\n", t.Name, kvs(*preset));
    if (!origin.File.empty()) out += text::Format("from: %s (%s)\n", origin.File, origin.String());
    if (block) {
        out += text::Format("\nusage: - {type: %s, key: value, ...} in a document's blocks\n", name);
    } else if (!t.Positional.empty()) {
        out += text::Format("\nusage: scrivlet %s %s... [key=value] [--flags]\n", name, text::Upper(t.Positional));
    } else {
        out += text::Format("\nusage: scrivlet %s [key=value] [--flags]\n", name);
    }
    out += "\nparams:\n";
    text::Aligner table;
    for (const blocks::Param& p : t.Params) {
        std::string type = p.Enum.empty() ? p.Type : text::Join(p.Enum, "|");
        // The range is shown only when both bounds are set, as in "int 1-10". A single bound is
        // left out of this table, while the JSON form gives each bound on its own.
        if (p.Min && p.Max) type += text::Format(" %g-%g", *p.Min, *p.Max);
        const json::Value def = defaultOf(p);
        // A param without a default and one whose default is null both leave the cell empty.
        const std::string shown = def.IsNull() ? "" : text::Format("= %v", def);
        table.Write(text::Format("  %s%s\t%s\t%s\t%s\n", p.Name, p.Required ? " *" : "", type, shown, p.Desc));
    }
    out += table.Flush();
    if (!t.Examples.empty()) {
        out += block ? "\nexamples (the studio's palette inserts the first):\n"
                     : "\nexamples (scrivlet preview " + name + " --example NAME):\n";
        for (const blocks::Example& e : t.Examples) {
            // The data goes through block-style text and back so that each example fits on one
            // line; the trim takes off the line end of the emitted YAML. An example without data
            // shows just its name.
            const std::string data = e.Data ? flow(yaml::Emit(*e.Data)) : "";
            out += text::Format("  %s: %s\n", e.Name, text::TrimSpace(data));
        }
    }
    emit(out);
}

}  // namespace cli
