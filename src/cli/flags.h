#pragma once
// The options record of one invocation and the flag parser that fills it.
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "road/run.h"
#include "yaml/yaml.h"

namespace cli {

// Every flag of the command line, the remaining words, and the fields that commands fill
// later. The fields the configuration reads (style, lang, printer, paper, offline, config,
// projectDir, noProject, mascot, dir, seed, tune) and the loaded configuration (cfg,
// layersOn) and those the road reads (strict, noCut, stem) come from road::Run, which the
// studio fills too. Every field is zero until set.
struct Opts : road::Run {
    std::string data;     // -d, --data: parameters file, or "-" for stdin
    std::string output;   // -o, --output
    std::string example;  // --example
    bool dryRun = false;  // -n, --dry-run
    bool json = false;    // --json
    bool jsonLines = false;  // several JSON values, one a line (demo all)
    bool help = false;    // -h, --help
    std::vector<std::string> rest;  // command word, sources, parameters, "--" and after
    bool project = false;
    bool screen = false;
    bool scan = false;
    yaml::NodePtr sample;    // sample parameter values of one template check
    bool global = false;
    bool force = false;
    bool yes = false;        // -y, --yes
    bool idleAlarm = false;
    bool lan = false;
    bool noOpen = false;
    bool newStudio = false;  // --new
    bool check = false;
    bool rollback = false;
    int64_t port = 0;
    // Files this run reads (the source, --data, --mascot), which its output never replaces.
    std::vector<std::string> inputs;
    bool paperSaid = false;  // the printer's other paper was said once this run
    bool lintSaid = false;   // a template's own slips are said by the caller (validate), once
};

struct Parsed {
    Opts opts;
    // The first failure; opts then holds what came before the failing word.
    std::exception_ptr err;
};

// The words after the program name, parsed. Flags may stand anywhere; "--" passes itself
// and every later word on in rest.
Parsed parseFlags(const std::vector<std::string>& words);

// The suggestion for an unknown flag word ("; did you mean --json?"), possibly empty.
std::string flagHint(std::string_view word);


}  // namespace cli
