#pragma once
// The command handlers of the front end. Each takes the options record and the words after
// its command word, and raises an error (as a rule a coded one) when it fails.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/errors.h"
#include "cli/flags.h"
#include "scrivtmpl/scrivtmpl.h"

namespace cli {

using Words = std::vector<std::string>;

// Runs the command that the remaining words name.
void dispatch(Opts& o);

void cmdVersion(Opts& o);
void cmdStyles(Opts& o);
void cmdIcons(Opts& o);
// scrivlet studio [FILE]: the browser editor.
void cmdStudio(Opts& o, const Words& args);
// scrivlet update [--check | -n | --rollback]: the self-update.
void cmdUpdate(Opts& o, const Words& args);
// scrivlet demo [NAME|all]: the demo list, one demo or all of them, printed or written.
void cmdDemo(Opts& o, const Words& args);
// scrivlet hello: the welcome page.
void cmdHello(Opts& o, const Words& args);
// An embedded document decoded and handed to the print road under the name.
void demoSource(Opts& o, const std::string& name, std::string_view bytes);
// scrivlet licenses [NAME]: the outside components, or one licence in full.
void cmdLicenses(Opts& o, const Words& args);

// The guide for automated agents: the core guide and its topics, in their fixed order.
struct AgentTopic {
    std::string Name;
    std::string About;  // one line
};
const std::vector<AgentTopic>& agentTopics();
std::string_view agentsCore();
// The text of the topic of exactly that name, or none.
std::optional<std::string_view> agentTopicText(std::string_view name);
// The core guide, then every topic, one line break between neighbours.
std::string agentsAll();
// scrivlet agents [TOPIC | --list | --all]
void cmdAgents(Opts& o, const Words& words);

// The version and commit to show: the commit fixed at build time, else the first 12
// characters of a recorded revision of at least 12.
std::pair<std::string, std::string> buildInfo(const std::string& version, const std::string& commit,
                                              const std::string& revision);
std::pair<std::string, std::string> buildInfo();

// A command of the program. Their table is the one list of command words: dispatch runs
// their handlers, the summary shows their lines, help shows their usage, and an unknown word
// is compared with their names.
struct Command {
    std::string Name;
    std::vector<std::string> Aliases;  // other words that run it (printers, --version)
    std::string Summary;  // its lines in the summary's list of commands
    std::string Usage;    // its help text; none for help itself
    void (*Run)(Opts& o, const Words& args);
    // Words beginning with "--" that it takes besides the flags (agents --list); any other
    // such word is an unknown flag.
    std::vector<std::string> Options;
    // Its place among the words an unknown command is compared with, from 1; 0 for one that is
    // never suggested (update, version).
    int SuggestRank = 0;
    // version, styles and icons answer whatever follows them.
    bool IgnoresWords = false;
};
const std::vector<Command>& commands();
// The command a first word names, by its name or another spelling; null for none.
const Command* findCommand(std::string_view word);
// The words an unknown first word is compared with: the command names, then the shortcuts.
std::vector<std::string> commandWords();

// The summary of all commands and flags, ending with a line break.
const std::string& summary();

using scrivtmpl::kShortcuts;

// print, preview and validate: the source (standard input when none is given) and its words.
void renderCommand(Opts& o, const std::string& command, const Words& args);
// scrivlet help [WORDS]: the agent guide for help agents, else the summary or a usage text.
void cmdHelp(Opts& o, const Words& args);

// Connects the configuration to the template catalogue and the x- block loader, once a run.
void useLayers(Opts& o);

// Puts pages under the memory a render takes at its start, in one call instead of a fault for
// each (sys::FaultInHeap), for the commands that render; once a run.
void renderMemory();

// The print and preview road: load the source, render it, write or print it.
void render(Opts& o, const std::string& command, const std::string& src, const Words& params);

// Whether the word names a user template file (connecting the configuration first).
bool userTemplate(Opts& o, const std::string& word);

// A path that exists and is not a folder; any failure of the query counts as absent.
bool fileExists(const std::string& path);
// A path that names a folder (links followed); any failure of the query counts as none.
bool isFolder(const std::string& path);
// ExitError 4 for a folder given where a document file goes.
ExitError folderError(const std::string& path);

// scrivlet templates eject|new|diff|reset NAME: the user's template and x- block files.
void templateFile(Opts& o, const std::string& sub, const std::string& name);

}  // namespace cli
