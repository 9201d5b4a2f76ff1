#pragma once
// Running the independent checks: a program with its output captured, and Debian's Python
// (/usr/bin/python3, which has Pillow, PyYAML, numpy and qrcode) with a script.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/temp.h"

extern char** environ;

namespace support {

// The word quoted for a POSIX shell: in single quotes, each ' written as '\''.
inline std::string shellQuote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

struct Ran {
    int status = -1;  // the exit code, or -1 when it did not exit
    std::string out;
};

// What a run of the program under test gave: its exit code (-1 when it did not exit) and its
// two streams.
struct ProgramRun {
    int code = -1;
    std::string out, err;
};

// A program started with its standard output on a pipe: the child's id and the pipe's read
// end, the caller's to read, close and wait for.
struct Started {
    pid_t pid = -1;
    int out = -1;
};

// Starts a program with the arguments (argv[0] first, looked up on PATH when it has no "/"),
// standard output on a pipe, standard error passed through or to /dev/null when quiet is set.
inline Started startProgram(const std::vector<std::string>& argv, bool quiet = false) {
    int pipefd[2];
    if (pipe2(pipefd, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, pipefd[1], 1);
    if (quiet) posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    Started s;
    int rc = posix_spawnp(&s.pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(pipefd[1]);
    if (rc != 0) {
        close(pipefd[0]);
        throw std::runtime_error("cannot start " + argv[0]);
    }
    s.out = pipefd[0];
    return s;
}

// Runs a program with the arguments (argv[0] first, looked up on PATH when it has no "/"),
// standard output captured and standard error passed through.
inline Ran runProgram(const std::vector<std::string>& argv) {
    const Started s = startProgram(argv);
    Ran r;
    char buf[4096];
    for (ssize_t n; (n = read(s.out, buf, sizeof buf)) > 0;) r.out.append(buf, size_t(n));
    close(s.out);
    int st = 0;
    waitpid(s.pid, &st, 0);
    if (WIFEXITED(st)) r.status = WEXITSTATUS(st);
    return r;
}

// jq reading the text, with the arguments (options and a filter). The text goes by a file:
// an argument of a program is bounded at 128 KiB.
inline Ran jq(const std::string& text, const std::vector<std::string>& args) {
    const TempDir d("jq");
    std::vector<std::string> argv = {"jq"};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(d.put("in.json", text));
    return runProgram(argv);
}

// Debian's Python running the script with the arguments.
inline Ran python(const std::string& script, const std::vector<std::string>& args = {}) {
    std::vector<std::string> argv = {"/usr/bin/python3", "-c", script};
    argv.insert(argv.end(), args.begin(), args.end());
    return runProgram(argv);
}

// Whether Debian's Python is there and imports the modules ("PIL.Image, numpy"; "" for none).
inline bool havePython(const std::string& modules = "") {
    if (access("/usr/bin/python3", X_OK) != 0) return false;
    const std::string probe = "/usr/bin/python3 -c '" + (modules.empty() ? std::string("pass") : "import " + modules) +
                              "' >/dev/null 2>&1";
    return std::system(probe.c_str()) == 0;
}

// The start of a Python script that gives Pillow our fonts: strip(d) is the bytes of a font
// file with its hinting programs renamed. Pillow measures and renders with the system
// FreeType, whose defaults autohint only fonts without hinting programs; the outlines stay
// the same, and both sides then run the same autohinter.
inline constexpr const char* kPyStripHinting = R"PY(
import struct
def strip(d):
    d = bytearray(d)
    n = struct.unpack('>H', d[4:6])[0]
    for i in range(n):
        o = 12 + 16 * i
        t = bytes(d[o:o + 4])
        if t in (b'prep', b'fpgm', b'cvt '):
            d[o:o + 4] = b'XXX' + t[:1]
        if t == b'maxp':
            off = struct.unpack('>I', d[o + 8:o + 12])[0]
            d[off + 26:off + 28] = b'\0\0'
    return bytes(d)
)PY";

// Runs a Pillow check: Debian's Python with the script, the input on standard input, and the
// lines it prints. Empty when Python or Pillow's ImageFont is not there (the caller skips); a
// failing check gives the one line "the Pillow check failed".
inline std::vector<std::string> pillowCheck(const std::string& script, const std::string& input) {
    if (!havePython("PIL.ImageFont")) return {};
    const TempDir d("pillow-check");
    d.put("check.py", script);
    d.put("in.txt", input);
    const std::string cmd =
        "/usr/bin/python3 " + d.p("check.py") + " < " + d.p("in.txt") + " > " + d.p("out.txt");
    if (std::system(cmd.c_str()) != 0) return {"the Pillow check failed"};
    std::vector<std::string> lines;
    std::istringstream out(d.read("out.txt"));
    for (std::string l; std::getline(out, l);) lines.push_back(l);
    return lines;
}

}  // namespace support
