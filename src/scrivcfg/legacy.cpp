// The settings of the older chitwise tool in this program's keys.
#include "scrivcfg/internal.h"

namespace scrivcfg {

namespace {

// Carries over the line the key's value had in the old file; callers pass 0 for a grouping key
// that had no place there.
yaml::NodePtr keyAt(std::string text, int line) {
    yaml::NodePtr k = yaml::NewScalar(std::move(text));
    k->Line = line;
    return k;
}

// Content holds keys and values by turns, so both go in together. Nothing checks whether the key
// is already there.
void add(yaml::Node& m, yaml::NodePtr key, yaml::NodePtr value) {
    m.Content.push_back(std::move(key));
    m.Content.push_back(std::move(value));
}

bool isMap(const yaml::NodePtr& n) { return n && n->Kind == yaml::MappingNode; }

}  // namespace

// readLayer puts the result in place of the layer's tree. Most value nodes are taken over as they
// are, so they keep the lines that Config::where reports.
yaml::NodePtr fromLegacy(const yaml::NodePtr& root) {
    yaml::NodePtr out = yaml::NewMapping();
    yaml::NodePtr printers = yaml::NewMapping();
    yaml::NodePtr output = yaml::NewMapping();
    yaml::NodePtr r = yaml::Follow(root);
    if (!isMap(r)) return out;

    yaml::NodePtr p = child(r, "printer");
    if (!isMap(p)) p = nullptr;
    if (p) {
        add(*printers, keyAt("default", p->Line), p);
        // The old inline printer mapping becomes printers.default, and the printer setting becomes
        // that entry's name.
        yaml::NodePtr v = keyAt("default", p->Line);
        add(*out, keyAt("printer", p->Line), v);
    }

    for (const auto& [k, v] : yaml::Pairs(*r)) {
        const std::string key = k ? k->Value : "";
        yaml::NodePtr val = yaml::Follow(v);
        if (!val) continue;
        if (key == "cut" || key == "cut_feed" || key == "feed_after" || key == "band_height" ||
            key == "threshold") {
            add(*output, keyAt(key, val->Line), val);
        } else if (key == "lang") {
            add(*out, keyAt(key, val->Line), val);
        } else if (key == "width") {
            // Only the exact text 384 gives paper 58; 576, or a value that is no scalar, gives 80.
            bool narrow = val->Kind == yaml::ScalarNode && val->Value == "384";
            yaml::NodePtr v = yaml::NewScalar(narrow ? "58" : "80", "!!int");
            v->Line = val->Line;
            add(*out, keyAt("paper", val->Line), v);
        } else if (key == "profiles" && isMap(val)) {
            for (const auto& [name, entry] : yaml::Pairs(*val)) {
                yaml::NodePtr q = child(entry, "printer");
                if (!isMap(q) || !name) continue;
                // A profile of the main printer's type inherits the fields it leaves out; one of
                // another type stands alone. Two missing types compare equal as empty text.
                if (p && scalarAt(p, "type") == scalarAt(q, "type")) {
                    yaml::NodePtr merged = merge(p, q);
                    // merge takes its position from p, so the profile's own is put back.
                    merged->Line = q->Line;
                    merged->Column = q->Column;
                    q = merged;
                }
                add(*printers, keyAt(name->Value, name->Line), q);
            }
        }
    }
    // An empty output mapping here would be found by Get("output") before the built-in one, so
    // empty groups are left out.
    if (!printers->Content.empty()) add(*out, keyAt("printers", 0), printers);
    if (!output->Content.empty()) add(*out, keyAt("output", 0), output);
    return out;
}

}  // namespace scrivcfg
