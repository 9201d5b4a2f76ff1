/*
 * Answers a help request by trying one reading of the words after another: the summary, a usage
 * text, a template's help, the usage of print for a path that exists, and last a usage error with
 * a suggestion. showHelp makes the choice; templateHelp's false tells it to go on to the next
 * reading. Command words pass through helpAliases before they are looked up in usageTexts.
 */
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

// One step only: the result is not looked up again, so an alias must map straight to its final
// key. A key with no alias comes back unchanged.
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
    // Nothing has been written yet, so the caller is free to try another reading.
    if (!found.Template) return false;
    const road::Origin origin = road::templateOrigin(&road::conf(o), canonical, o.env ? *o.env : sys::ProcessEnv());
    showTemplate(o, canonical, *found.Template, found.Preset, false, origin);
    // The tail is plain text, so it is left out with --json.
    if (!o.json) out(kTemplateHelpTail);
    return true;
}

void showHelp(Opts& o, const Words& given) {
    Words words = given;
    // Only one leading "help" goes, so "help help" still looks up "help" itself.
    if (!words.empty() && words[0] == "help") words.erase(words.begin());
    if (words.empty()) {
        out(summary());
        return;
    }
    const std::map<std::string, std::string>& texts = usageTexts();
    const std::string name = aliasOf(words[0]);
    if (words.size() >= 2) {
        // The first word is replaced alone, then the pair: "fonts get" keeps "fonts", and the
        // joined key becomes "fonts fetch".
        const std::string key = aliasOf(name + " " + words[1]);
        if (const auto it = texts.find(key); it != texts.end()) {
            out(it->second);
            return;
        }
        if ((name == "print" || name == "preview") && templateHelp(o, words[1])) return;
        // A command with subcommands shows none of them for a word that names none.
        std::vector<std::string> subs;
        for (const auto& [k, text] : texts)
            if (k.starts_with(name + " ")) subs.push_back(k.substr(name.size() + 1));
        // A command without subcommands falls through to its own usage text, and the extra word is
        // ignored.
        if (!subs.empty()) {
            throw fail(Exit::Usage, "scrivlet %s has no subcommand %q%s (scrivlet help %s lists them)", name, words[1],
                       text::DidYouMean(words[1], std::span<const std::string>(subs)), name);
        }
    }
    if (const auto it = texts.find(name); it != texts.end()) {
        out(it->second);
        return;
    }
    // Templates come before paths, so a template's help wins over a file of the same name.
    if (templateHelp(o, name)) return;
    if (exists(name)) {
        out(texts.at("print"));
        return;
    }
    // Help compares with every command, update and version too, in byte order.
    std::vector<std::string> candidates;
    for (const Command& c : commands()) candidates.push_back(c.Name);
    std::sort(candidates.begin(), candidates.end());
    candidates.insert(candidates.end(), kShortcuts.begin(), kShortcuts.end());
    throw fail(Exit::Usage, "no command %q%s (run scrivlet help)", words[0],
               text::DidYouMean(words[0], std::span<const std::string>(candidates)));
}

}  // namespace cli
