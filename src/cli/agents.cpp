// scrivlet agents: the guide for automated agents, built into the program so that it always
// matches the version that runs.
#include <stdexcept>

#include "assets/assets.h"
#include "cli/commands.h"
#include "cli/errors.h"
#include "cli/process.h"
#include "cli/report.h"
#include "text/align.h"
#include "text/strings.h"
#include "text/suggest.h"

namespace cli {

// Built on the first call and kept for the whole run. The order here is the order of --list, --all
// and the list in the error message. Each Name needs a built-in file agents/NAME.md, or builtIn
// raises when that topic is read.
const std::vector<AgentTopic>& agentTopics() {
    static const std::vector<AgentTopic> topics = {
        {"install", "every build, macOS quarantine, Linux USB permissions, Windows"},
        {"printers", "config files and layers, every printer field, finding a printer, 58 mm paper"},
        {"commands", "every command and flag"},
        {"documents", "document fields, text features, fields every block takes, errors and warnings"},
        {"blocks", "every block type, with its fields and an example"},
        {"templates", "the built-ins, writing templates, placeholders, shortcuts, x- blocks, pitfalls"},
        {"locales", "labels and languages of your own"},
        {"brands", "brand kits: a logo and footer for templates"},
        {"images", "photos, logos and other pictures: sizes, dithering, where pictures come from"},
        {"styles", "styles, legibility, spacing, fonts, other scripts and right-to-left text"},
        {"studio", "the receipt editor in the browser, and opening a receipt there for the user"},
        {"json", "JSON output and exit codes"},
        {"recipes", "worked examples of common jobs"},
        {"troubleshooting", "symptoms and fixes"},
    };
    return topics;
}

namespace {

// The guide's files are part of the build; one missing is a broken build, not a user error.
std::string_view builtIn(const std::string& path) {
    const auto bytes = assets::Find(path);
    if (!bytes) throw std::logic_error("the guide's file " + path + " is not built in");
    return *bytes;
}

}  // namespace

// The core guide is not in the topic table, so --list doesn't show it and "core" is not a topic
// name.
std::string_view agentsCore() { return builtIn("agents/core.md"); }

// Only names from the table reach builtIn. An unknown word therefore gives none, which cmdAgents
// turns into a usage error, and not the logic_error kept for a broken build.
std::optional<std::string_view> agentTopicText(std::string_view name) {
    for (const AgentTopic& t : agentTopics())
        if (t.Name == name) return builtIn("agents/" + t.Name + ".md");
    return std::nullopt;
}

std::string agentsAll() {
    std::string out(agentsCore());
    for (const AgentTopic& t : agentTopics()) {
        out += "\n";
        // Never empty here, as the name comes from the table itself.
        out += *agentTopicText(t.Name);
    }
    return out;
}

// All words are sorted and checked before anything is written, so a wrong combination prints no
// part of the guide. A flag given twice counts once.
void cmdAgents(Opts& o, const Words& words) {
    bool all = false, list = false;
    Words topics;
    for (const std::string& w : words) {
        if (w == "--all") {
            all = true;
        } else if (w == "--list") {
            list = true;
        } else if (w.starts_with("-")) {
            // The two known flags are taken above, so whatever else starts with a dash ends here,
            // a lone "-" included.
            throw fail(Exit::Usage, "scrivlet agents: unknown flag %s (use a topic, --list or --all)", w);
        } else {
            topics.push_back(w);
        }
    }
    // Refuses --all with --list, and either of them with a topic, as in --all blocks.
    if ((all && list) || ((all || list) && !topics.empty()))
        throw fail(Exit::Usage, "scrivlet agents takes one of a topic, --list or --all");
    if (topics.size() >= 2)
        throw fail(Exit::Usage, "scrivlet agents prints one topic at a time (or --all for every topic)");

    if (list) {
        // Only the list has a JSON form; the guide and the topics are written as plain text
        // whatever o.json says.
        if (o.json) {
            json::Value rows = json::Array();
            for (const AgentTopic& t : agentTopics())
                rows.Push(json::Record({{"name", t.Name},
                                        {"about", t.About},
                                        {"command", "scrivlet agents " + t.Name},
                                        {"bytes", static_cast<int64_t>(agentTopicText(t.Name)->size())}}));
            writeJSON(rows);
            return;
        }
        std::string table;
        // The tab separates the columns that text::Align lines up.
        for (const AgentTopic& t : agentTopics()) table += t.Name + "\t" + t.About + "\n";
        proc().writeOut(text::Align(table) +
                        "\nscrivlet agents TOPIC prints one; scrivlet agents --all prints the guide and every topic.\n");
        return;
    }
    if (all) {
        proc().writeOut(agentsAll());
        return;
    }
    if (topics.empty()) {
        proc().writeOut(agentsCore());
        return;
    }
    // The checks above leave exactly one topic at this point.
    if (const auto t = agentTopicText(topics[0])) {
        proc().writeOut(*t);
        return;
    }
    // A named vector, since the span given to DidYouMean only points into it; it also supplies the
    // list of topics in the message.
    std::vector<std::string> names;
    for (const AgentTopic& t : agentTopics()) names.push_back(t.Name);
    throw fail(Exit::Usage, "no agents topic %q%s. Topics: %s (scrivlet agents --list describes them)", topics[0],
               text::DidYouMean(topics[0], std::span<const std::string>(names)), text::Join(names, ", "));
}

}  // namespace cli
