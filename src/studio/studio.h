#pragma once
// The studio: the browser editor served on this computer. The front end calls Command for
// `scrivlet studio`; everything else of the module is its own.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace scrivcfg {
class Config;
}
namespace road {
struct Run;
}

namespace studio {

// The command line's choices that the studio reads.
struct Options {
    std::string style;  // --style as typed; empty when not given
    int64_t paper = 0;  // --paper: 0 when not given, else 58 or 80
    int64_t port = 0;   // --port: 0 when not given, else 1 to 65535
    bool lan = false;        // --lan
    bool noOpen = false;     // --no-open
    bool newStudio = false;  // --new
    std::string version;     // the program's version text
    // Every word the command line takes as a command (its names and their other spellings),
    // from the front end's table of commands: no template saved from the studio may take one.
    std::vector<std::string> commands;
};

// What the studio needs of the front end, which sits above it: its standard error and its
// connection to the configuration.
class FrontEnd {
public:
    virtual ~FrontEnd() = default;
    // Standard error, where every start-up line goes.
    virtual void writeErr(std::string_view text) = 0;
    // Forgets the command line's style, language and paper and the configuration loaded so
    // far, then connects the configuration layers to the document engine; raises the coded
    // error of a configuration that does not load.
    virtual void connectLayers() = 0;
    // The configuration of this run, loaded once; raises when it cannot be loaded.
    virtual const scrivcfg::Config& config() = 0;
    // The command's options record, which the render road reads (strict, no-cut, the
    // configuration once loaded). Only the routes use it, one at a time under the lock.
    virtual road::Run& run() = 0;
};

// `scrivlet studio [FILE]`: words are those after `studio`. Hands the file to a running
// studio that can take it, or starts one and serves until a stop signal (SIGINT, SIGTERM or
// SIGHUP) ends the process with exit code 130. Raises coded errors (road::ExitError).
void Command(const Options& o, const std::vector<std::string>& words, FrontEnd& fe);

}  // namespace studio
