#include "cli/help.h"

#include <algorithm>

#include "cli/errors.h"
#include "cli/process.h"
#include "cli/reference.h"
#include "road/origin.h"
#include "road/settle.h"
#include "scrivtmpl/scrivtmpl.h"
#include "sys/file.h"
#include "text/suggest.h"

namespace cli {

namespace {

void out(std::string_view s) { proc().writeOut(s); }

std::string aliasOf(const std::string& key) {
    const auto it = helpAliases().find(key);
    return it == helpAliases().end() ? key : it->second;
}

bool exists(const std::string& path) {
    try {
        return sys::StatIfExists(path).has_value();
    } catch (const std::exception&) {
        return false;  // a path that can't be examined is no path to explain
    }
}

}  // namespace

bool templateHelp(Opts& o, const std::string& name) {
    useLayers(o);
    const std::string canonical = scrivtmpl::Canonical(name);
    scrivtmpl::Found found;
    try {
        found = scrivtmpl::Lookup(canonical);
    } catch (...) {
        invalid(std::current_exception(), canonical);
    }
    if (!found.Template) return false;
    const road::Origin origin = road::templateOrigin(&road::conf(o), canonical, o.env ? *o.env : sys::ProcessEnv());
    showTemplate(o, canonical, *found.Template, found.Preset, false, origin);
    if (!o.json) out(kTemplateHelpTail);
    return true;
}

void showHelp(Opts& o, const Words& given) {
    Words words = given;
    if (!words.empty() && words[0] == "help") words.erase(words.begin());
    if (words.empty()) {
        out(kSummary + 1);
        return;
    }
    const std::map<std::string, std::string>& texts = usageTexts();
    const std::string name = aliasOf(words[0]);
    if (words.size() >= 2) {
        const std::string key = aliasOf(name + " " + words[1]);
        if (const auto it = texts.find(key); it != texts.end()) {
            out(it->second);
            return;
        }
        if ((name == "print" || name == "preview") && templateHelp(o, words[1])) return;
    }
    if (const auto it = texts.find(name); it != texts.end()) {
        out(it->second);
        return;
    }
    if (templateHelp(o, name)) return;
    if (exists(name)) {
        out(texts.at("print"));
        return;
    }
    std::vector<std::string> candidates = {"help"};
    for (const auto& [key, text] : texts)
        if (key.find(' ') == std::string::npos) candidates.push_back(key);
    std::sort(candidates.begin(), candidates.end());
    candidates.insert(candidates.end(), kShortcuts.begin(), kShortcuts.end());
    throw fail(1, "no command %q%s (run scrivlet help)", words[0],
               text::DidYouMean(words[0], std::span<const std::string>(candidates)));
}

}  // namespace cli
