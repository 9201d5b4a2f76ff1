/*
 * Turns the files that configuration lookups find for a template or block name into a record of
 * which one wins and what it hides. Both lookups pass their files to one routine, which relies on
 * the order it is given: the first file wins. Nothing is cached, so each call asks the
 * configuration again.
 */
#include "road/origin.h"

#include <algorithm>

#include "scrivtmpl/scrivtmpl.h"
#include "sys/path.h"

namespace road {

std::string Origin::String() const {
    if (Hides.empty()) return Source;
    std::string s = Source + ", hides ";
    for (size_t i = 0; i < Hides.size(); ++i) {
        if (i > 0) s += " and ";
        s += Hides[i].Source;
    }
    return s;
}

// With no files Source would stay blank, so both callers check for that first. Hidden entries get
// no Hides of their own, which keeps the record one level deep.
Origin originOf(const std::vector<scrivcfg::Found>& files, bool builtin, const sys::Env& env) {
    Origin o;
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string source = files[i].Layer != nullptr ? files[i].Layer->Name : "";
        const std::string file = sys::ShortenHome(files[i].Path, env);
        if (i == 0) {
            o.Source = source;
            o.File = file;
        } else {
            o.Hides.push_back(Origin{source, file, {}});
        }
    }
    if (builtin) o.Hides.push_back(Origin::Builtin());
    return o;
}

Origin templateOrigin(const scrivcfg::Config* cfg, std::string_view name, const sys::Env& env) {
    if (cfg == nullptr || scrivtmpl::Origin(name).empty()) return Origin::Builtin();
    const std::string canonical = scrivtmpl::Canonical(name);
    // A preset counts as built in too, so a user file with its name is reported as hiding it.
    const bool builtin = scrivtmpl::Builtin(canonical) != nullptr || scrivtmpl::Presets().contains(canonical);
    std::vector<scrivcfg::Found> files = cfg->Find("templates", canonical);
    if (files.empty()) {
        // Registered but gone since (a link whose target went): the layer that listed it.
        const std::map<std::string, scrivcfg::Found> all = cfg->Names("templates");
        if (auto it = all.find(canonical); it != all.end()) files.push_back(it->second);
    }
    if (files.empty()) return Origin::Builtin();
    return originOf(files, builtin, env);
}

UserBlocks userBlocks(const scrivcfg::Config& cfg, const sys::Env& env) {
    UserBlocks ub;
    for (const auto& [stem, found] : cfg.Names("blocks")) {
        const std::string name = "x-" + (stem.starts_with("x-") ? stem.substr(2) : stem);
        // Stems note and x-note both become x-note; without this check Names would list it twice.
        if (ub.Origins.contains(name)) continue;
        std::vector<scrivcfg::Found> files;
        try {
            files = cfg.FindBlock(name);
        } catch (const std::exception&) {
            continue;  // a stem no document could name (one holding ".."): not a block
        }
        if (files.empty()) continue;
        ub.Origins.emplace(name, originOf(files, false, env));
        ub.Names.push_back(name);
    }
    // Stem order isn't name order: note comes before x-apple, but x-note belongs after it.
    std::sort(ub.Names.begin(), ub.Names.end());
    return ub;
}

}  // namespace road
