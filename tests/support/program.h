#pragma once
// The built program run end to end by the shell, in a temporary folder and home of its own,
// with none of the settings variables of the machine it runs on. For test programs built with
// SCRIVLET_BINARY, the path of the program.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/home.h"
#include "support/run.h"

namespace support {

class ProgramTest : public ::testing::Test {
protected:
    TempHome t{"cli-test"};
    std::string env;                 // further NAME=VALUE words for the program's environment
    std::vector<std::string> first;  // words given before every command's own

    // The shell command that runs the program with these words, in the temporary folder and home.
    std::string program(const std::vector<std::string>& args) const {
        std::string prog = "cd " + shellQuote(t.root) +
                           " && exec env -u SCRIVLET_CONFIG -u SCRIVLET_PRINTER"
                           " -u SCRIVLET_PAPER -u SCRIVLET_STYLE -u SCRIVLET_LANG -u SCRIVLET_MASCOT HOME=" +
                           shellQuote(t.p("home")) + " XDG_CONFIG_HOME=" + shellQuote(t.p("home/.config")) + " " + env +
                           " " + shellQuote(SCRIVLET_BINARY);
        for (const std::string& a : first) prog += " " + shellQuote(a);
        for (const std::string& a : args) prog += " " + shellQuote(a);
        return prog;
    }
    // The redirections that write its output to .out and .err.
    std::string outputs() const { return " >" + shellQuote(t.p(".out")) + " 2>" + shellQuote(t.p(".err")); }

    // Runs the program with the words. stdinFile (relative) is piped in when given, or used as
    // it stands when it is a redirection ("<..."); else standard input is /dev/null.
    ProgramRun run(const std::vector<std::string>& args, const std::string& stdinFile = "") {
        const std::string prog = program(args);
        // Piped input comes through a pipe, not a redirected file.
        std::string cmd = stdinFile.empty()     ? "(" + prog + ") </dev/null"
                          : stdinFile[0] == '<' ? "(" + prog + ") " + stdinFile
                                                : "cat " + shellQuote(t.p(stdinFile)) + " | (" + prog + ")";
        cmd += outputs();
        ProgramRun r;
        const int status = std::system(cmd.c_str());
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.out = t.read(".out");
        r.err = t.read(".err");
        return r;
    }
};

}  // namespace support
