// End to end: the built program, run by the shell in a folder and home of its own, its PNGs
// read back with Pillow and its JSON with jq.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdlib>
#include <future>
#include <map>
#include <sstream>

#include "../support/fake_http.h"
#include "../support/usage.h"
#include "../support/wait.h"
#include "capture.h"
#include "fontfetch/fontfetch.h"
#include "fontfetch/internal.h"
#include "printers.h"
#include "support/listener.h"
#include "support/program.h"
#include "support/run.h"
#include "support/pictures.h"
#include "text/strings.h"

namespace {

using support::shellQuote;

using Ran = support::ProgramRun;

class Program : public support::ProgramTest {
protected:
    // Runs the program as run does, measuring its processor time and peak memory.
    support::Usage measure(const std::vector<std::string>& args, Ran& r) {
        const support::Usage u = support::MeasureCommand(program(args) + " </dev/null" + outputs());
        r.code = u.exitCode;
        r.out = t.read(".out");
        r.err = t.read(".err");
        return u;
    }

    // Runs the words as measure does, expecting the run to cost no more than `times` the run of
    // `like` (work of the same kind within the limits, which ends with `likeCode`), measured
    // around it, and 200 MB. A busy machine makes both dearer alike; work the limits failed to
    // stop costs many times more. The run is named in failures.
    Ran cheap(const std::vector<std::string>& args, const std::string& name, const std::vector<std::string>& like,
              double times, int likeCode = 0) {
        Ran r;
        const support::Weighed w = support::Weigh([&] { return measure(args, r); },
                                                  [&] {
                                                      Ran ref;
                                                      const support::Usage u = measure(like, ref);
                                                      EXPECT_EQ(ref.code, likeCode) << ref.err;
                                                      return u;
                                                  },
                                                  times);
        if (!support::kSanitized) {
            EXPECT_TRUE(w.within()) << name << ": " << w.describe();
            EXPECT_LT(w.work.peakBytes, 200 << 20) << name;
        }
        return r;
    }

    // A run of the program: its words, its standard input (as run takes it), the exit code it
    // should end with and a part of what it should say (on standard error, or output for
    // validate's verdicts).
    struct Said {
        std::vector<std::string> args;
        std::string stdinFile;
        int code;
        std::string err;
    };
    void expectSaid(const std::vector<Said>& cases) {
        for (const Said& c : cases) {
            SCOPED_TRACE(testing::PrintToString(c.args) + " " + c.stdinFile);
            const Ran r = run(c.args, c.stdinFile);
            EXPECT_EQ(r.code, c.code) << r.out << r.err;
            EXPECT_NE((r.out + r.err).find(c.err), std::string::npos) << r.out << r.err;
        }
    }

    // "MODE W H V1,V2,..." of a PNG: its mode, size and distinct grey values (at most 3 shown).
    std::string png(const std::string& rel) {
        const std::string py =
            "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1])\nv = sorted(set(im.getdata()))\n"
            "print(im.mode, im.size[0], im.size[1], ','.join(map(str, v[:3])) + (',...' if len(v) > 3 else ''))\n";
        t.put(".png.py", py);
        const std::string cmd = "/usr/bin/python3 " + shellQuote(t.p(".png.py")) + " " + shellQuote(t.p(rel)) + " >" +
                                shellQuote(t.p(".pil"));
        if (std::system(cmd.c_str()) != 0) return "unreadable";
        std::string s = t.read(".pil");
        if (!s.empty() && s.back() == '\n') s.pop_back();
        return s;
    }

    // How many JSON values jq finds in the text; -1 when it does not parse.
    static int jsonValues(const std::string& text) {
        const support::Ran r = support::jq(text, {"-s", "length"});
        return r.status == 0 ? std::atoi(r.out.c_str()) : -1;
    }

    // What a Pillow script prints for each band of a PNG's rows that hold ink, top to bottom:
    // body, indented by four spaces, sees px (the grey pixels), w, h, top and bottom (included).
    std::string perBand(const std::string& rel, const std::string& body) {
        const std::string py =
            "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1]).convert('L')\nw, h = im.size\n"
            "px = im.load()\nbands = []\n"
            "for y in range(h):\n    if not any(px[x, y] < 128 for x in range(w)): continue\n"
            "    if bands and bands[-1][1] == y - 1: bands[-1][1] = y\n    else: bands.append([y, y])\n"
            "for top, bottom in bands:\n" +
            body;
        t.put(".band.py", py);
        const std::string cmd = "/usr/bin/python3 " + shellQuote(t.p(".band.py")) + " " + shellQuote(t.p(rel)) + " >" +
                                shellQuote(t.p(".band"));
        if (std::system(cmd.c_str()) != 0) {
            ADD_FAILURE() << "the Pillow check of " << rel << " failed";
            return "";
        }
        return t.read(".band");
    }

    // The bands of a PNG's rows that hold ink, top to bottom: first and last row, leftmost and
    // rightmost inked column.
    struct Band {
        int top, bottom, left, right;
    };
    std::vector<Band> bands(const std::string& rel) {
        std::istringstream in(perBand(rel, "    xs = [x for x in range(w) if any(px[x, y] < 128 for y in range(top, "
                                           "bottom + 1))]\n    print(top, bottom, xs[0], xs[-1])\n"));
        std::vector<Band> out;
        Band b{};
        while (in >> b.top >> b.bottom >> b.left >> b.right) out.push_back(b);
        return out;
    }

    // The lines that tesseract reads in a PNG, magnified three times first (thermal dots are
    // small for it); empty lines left out. One thread: beside other tests its OpenMP threads
    // spin for tens of seconds on a page that takes it well under one.
    std::vector<std::string> ocr(const std::string& rel) {
        const std::string py =
            "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1]).convert('L')\n"
            "im.resize((im.width * 3, im.height * 3), Image.LANCZOS).save(sys.argv[2])\n";
        t.put(".ocr.py", py);
        const std::string cmd = "/usr/bin/python3 " + shellQuote(t.p(".ocr.py")) + " " + shellQuote(t.p(rel)) + " " +
                                shellQuote(t.p(".ocr.png")) + " && OMP_THREAD_LIMIT=1 tesseract " +
                                shellQuote(t.p(".ocr.png")) + " - --psm 6 >" + shellQuote(t.p(".ocr")) + " 2>/dev/null";
        std::vector<std::string> lines;
        if (std::system(cmd.c_str()) != 0) {
            ADD_FAILURE() << "tesseract failed (tools/setup-deps installs tesseract-ocr)";
            return lines;
        }
        std::istringstream in(t.read(".ocr"));
        for (std::string l; std::getline(in, l);)
            if (l.find_first_not_of(" \t") != std::string::npos) lines.push_back(l);
        return lines;
    }

    // All that tesseract reads in a PNG, a line of text each.
    std::string ocrText(const std::string& rel) {
        std::string text;
        for (const std::string& l : ocr(rel)) text += l + "\n";
        return text;
    }

    static std::string jq(const std::string& filter, const std::string& text) {
        const support::Ran r = support::jq(text, {"-c", filter});
        if (r.status != 0) return "jq failed";
        std::string s = r.out;
        if (!s.empty() && s.back() == '\n') s.pop_back();
        return s;
    }
};

const char* kEmpty = "version: 1\nblocks: []\n";

TEST_F(Program, PreviewOfADocumentFile) {
    t.put("day.yaml", kEmpty);
    Ran r = run({"preview", "day.yaml"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err,
              "warning: blocks: is empty, so the receipt is a blank strip\nwrote day.png (576×8 dots, 1 mm long)\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(png("day.png"), "L 576 8 255");

    r = run({"preview", "day.yaml", "-p", "58", "-o", "narrow.png"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(png("narrow.png").substr(0, 6), "L 384 ");

    r = run({"preview", "day.yaml", "--screen", "-o", "screen.png"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(png("screen.png").substr(0, 7), "L 1728 ");
    EXPECT_NE(r.err.find("pixels for screens"), std::string::npos);
}

// Under umask 077 every file a command makes is the user's alone, as any program's would be:
// pictures and job bytes of -o, a file printer's jobs, a saved template, the settings of
// init. A file written again keeps the bits it had.
TEST_F(Program, NewFilesFollowTheUmask) {
    t.put("day.yaml", "version: 1\nblocks:\n  - {type: text, text: hi}\n");
    t.put("printer.yaml", "printer: f\nprinters:\n  f: {type: file, path: job.bin}\n");
    const mode_t old = ::umask(077);
    const std::vector<std::vector<std::string>> runs = {
        {"preview", "day.yaml", "-o", "day.png"},
        {"preview", "day.yaml", "-o", "day.bin"},
        {"print", "day.yaml", "--config", "printer.yaml"},
        {"init", "--project"},
        {"templates", "new", "mine"},
    };
    for (const auto& words : runs) {
        const Ran r = run(words);
        EXPECT_EQ(r.code, 0) << words[0] << ": " << r.err;
    }
    ::umask(old);
    auto mode = [&](const std::string& rel) {
        struct stat st {};
        return ::stat(t.p(rel).c_str(), &st) == 0 ? unsigned(st.st_mode & 07777) : 0u;
    };
    for (const char* rel : {"day.png", "day.bin", "job.bin", ".scrivlet/config.yaml", ".scrivlet/templates/mine.yaml"})
        EXPECT_EQ(mode(rel), 0600u) << rel;
    EXPECT_EQ(mode(".scrivlet"), 0700u);

    // Written again, under the usual umask, each keeps the bits it had.
    for (const char* rel : {"day.png", "day.bin", "job.bin"}) ASSERT_EQ(::chmod(t.p(rel).c_str(), 0640), 0);
    for (const auto& words : runs) {
        if (words[0] == "init" || words[0] == "templates") continue;
        const Ran r = run(words);
        EXPECT_EQ(r.code, 0) << words[0] << ": " << r.err;
    }
    for (const char* rel : {"day.png", "day.bin", "job.bin"}) EXPECT_EQ(mode(rel), 0640u) << rel;
}

// Memory a document freed serves the next: checking many files costs few new pages per file
// (the kernel's count of pages first touched), where giving the memory back after each one
// made every file fault in its working memory again (over 200 pages a file).
TEST_F(Program, ManyFilesReuseTheirMemory) {
    const std::string doc = support::readFile(std::string(SCRIVLET_SOURCE_DIR) + "/examples/demo.yaml");
    std::vector<std::string> one = {"validate", "d0.yaml"}, many = {"validate"};
    for (int i = 0; i < 41; i++) {
        t.put("d" + std::to_string(i) + ".yaml", doc);
        many.push_back("d" + std::to_string(i) + ".yaml");
    }
    Ran r;
    const support::Usage first = measure(one, r);
    ASSERT_EQ(r.code, 0) << r.err;
    const support::Usage all = measure(many, r);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 41) << r.out;
    if (!support::kSanitized) {
        EXPECT_LT((all.minorFaults - first.minorFaults) / 40, 40) << first.minorFaults << " then " << all.minorFaults;
    }
}

// A command that neither goes online nor prints over USB nor serves the studio loads none of
// the libraries only those need: they are opened when first used. Nor ICU: an ASCII note needs
// none of its tables. The loader's own account (LD_DEBUG=files) names every object it loads.
TEST_F(Program, ShortCommandsLoadNoNetworkOrUnicodeLibraries) {
    t.put("note.yaml", "version: 1\nblocks:\n  - Hello\n");
    env = "LD_DEBUG=files";
    const std::vector<std::vector<std::string>> commands = {
        {"version"}, {"--help"}, {"validate", "note.yaml"}, {"preview", "note.yaml", "-o", "note.png"}};
    for (const std::vector<std::string>& args : commands) {
        const Ran r = run(args);
        ASSERT_EQ(r.code, 0) << args[0] << ": " << r.err;
        ASSERT_NE(r.err.find("file=libstdc++"), std::string::npos) << "no loader account for " << args[0];
        for (const char* lib : {"libcrypto", "libssl", "libcpp-httplib", "libusb", "libcurl", "libbrotlienc", "libicuuc"})
            EXPECT_EQ(r.err.find(std::string("file=") + lib), std::string::npos) << args[0] << " loads " << lib;
    }
}

// ICU is opened when a text needs it, as right-to-left text does.
TEST_F(Program, UnicodeLibraryOpenedForTextThatNeedsIt) {
    t.put("arabic.yaml", "version: 1\nblocks:\n  - \xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7 \xD8\xA8\xD9\x83\xD9\x85\n");
    env = "LD_DEBUG=files";
    const Ran r = run({"preview", "arabic.yaml", "-o", "arabic.png"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("file=libicuuc"), std::string::npos) << r.err;
    EXPECT_EQ(png("arabic.png").substr(0, 6), "L 576 ");
}

TEST_F(Program, PreviewOfStandardInput) {
    t.put("in.yaml", kEmpty);
    Ran r = run({"preview", "-", "-o", "in.png"}, "in.yaml");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(png("in.png"), "L 576 8 255");
    // Without words, piped input is printed: no printer here.
    r = run({}, "in.yaml");
    EXPECT_EQ(r.code, 3) << r.err;
    EXPECT_NE(r.err.find("-o stdin.png or -o stdin.bin"), std::string::npos) << r.err;
}

TEST_F(Program, InvalidDocumentExits2WithItsLines) {
    t.put("bad.yaml", "version: 1\nblocks:\n  - type: txt\n  - type: divider\n    bogus: 1\n");
    Ran r = run({"preview", "bad.yaml"});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err.substr(0, 25), "scrivlet: bad: invalid\n  ");
    EXPECT_NE(r.err.find("\n  blocks[0].type: unknown block type \"txt\""), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("\n  blocks[1].bogus: unknown field"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(t.p("bad.png")));

    r = run({"--json", "preview", "bad.yaml"});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(jsonValues(r.out), 1);
    EXPECT_EQ(jq("[.ok, .exit, (.errors | length), .errors[0].path, .errors[0].line]", r.out),
              "[false,2,2,\"blocks[0].type\",3]");
}

TEST_F(Program, JsonResultsAreOneValue) {
    t.put("day.yaml", kEmpty);
    struct Case {
        std::vector<std::string> args;
        std::string filter, want;
    };
    const std::vector<Case> cases = {
        {{"--json", "preview", "day.yaml"}, "[.ok, .source, .output, .width, .warnings[0].path]",
         "[true,\"day\",\"day.png\",576,\"blocks\"]"},
        {{"-n", "day.yaml", "--json"}, "[.ok, .height, has(\"output\")]", "[true,8,false]"},
        {{"--json", "styles"}, "map(.name)", "[\"modern\",\"handwritten\"]"},
        {{"--json", "version"}, "keys", "[\"commit\",\"version\"]"},
        {{"--json", "nonsense"}, "[.ok, .exit]", "[false,1]"},
        {{"--json", "print", "day.yaml"}, "[.ok, .exit]", "[false,3]"},
    };
    for (const Case& c : cases) {
        Ran r = run(c.args);
        SCOPED_TRACE(testing::PrintToString(c.args));
        EXPECT_EQ(jsonValues(r.out), 1) << r.out;
        EXPECT_EQ(jq(c.filter, r.out), c.want);
        EXPECT_EQ(r.err.find("warning:"), std::string::npos);
    }
}

TEST_F(Program, MissingPrinterExits3BeforeRendering) {
    t.put("week.yaml", kEmpty);
    Ran r = run({"print", "week.yaml"});
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(r.err,
              "scrivlet: no printer set up. Plug in a USB receipt printer and run scrivlet printer setup, add one "
              "under printers: in config.yaml, or write a file with -o week.png or -o week.bin\n");
    // A shortcut-free existing file as the first word prints too.
    r = run({"week.yaml"});
    EXPECT_EQ(r.code, 3);
}

// A TCP listener on 127.0.0.1 that takes one connection and keeps what arrives on it.
struct Printer {
    support::Listener l{AF_INET, 4};
    int port = l.port;
    std::future<std::string> got;
    Printer() {
        if (!l.ok()) return;
        got = std::async(std::launch::async, [fd = l.fd.get()] {
            std::string data;
            // A run that never connects must not hang the test.
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, int(std::chrono::milliseconds(support::kHang).count())) != 1) return data;
            const int c = ::accept(fd, nullptr, nullptr);
            char buf[65536];
            for (ssize_t n; (n = ::recv(c, buf, sizeof buf, 0)) > 0;) data.append(buf, size_t(n));
            ::close(c);
            return data;
        });
    }
    ~Printer() { ::shutdown(l.fd.get(), SHUT_RDWR); }
};

TEST_F(Program, PrintsToTheConfiguredPrinter) {
    const std::string cfg = "home/.config/scrivlet/config.yaml";
    Printer desk;
    ASSERT_GT(desk.port, 0);
    t.put(cfg, "printers:\n  desk: {host: 127.0.0.1, port: " + std::to_string(desk.port) + "}\n");
    Ran r = run({"text", "hi"});
    EXPECT_EQ(r.code, 0) << r.err;
    const std::string sent = desk.got.get();
    r = run({"text", "hi", "-o", "x.bin"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_GT(sent.size(), 100u);
    EXPECT_TRUE(sent == t.read("x.bin")) << "the printer gets the bytes of the job file";

    // The "-" printer is standard output.
    t.put(cfg, "printers:\n  desk: {type: file, path: '-'}\n");
    r = run({"text", "hi"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(r.out == sent);

    struct Case {
        std::string entry, err;
    };
    const std::vector<Case> cases = {
        // The configuration refuses such a type before anything opens.
        {"{type: 5}", "printers.desk: unknown type \"5\"; use cups, file, network, serial, usb, windows"},
        {"{type: usb, vendor_id: 0xffff, product_id: 0xfffe}",
         "can't open desk (usb:ffff:fffe): USB printer not found (run `scrivlet printer list --scan`)"},
        // A path in the configuration is relative to its folder.
        {"{type: file, path: missing/x.bin}", "can't open desk (file:CFG/missing/x.bin): the folder CFG/missing doesn't exist"},
    };
    for (const Case& c : cases) {
        t.put(cfg, "printers:\n  desk: " + c.entry + "\n");
        r = run({"text", "hi"});
        EXPECT_EQ(r.code, 3) << c.entry;
        std::string want = "scrivlet: " + c.err + "\n";
        for (size_t at; (at = want.find("CFG")) != std::string::npos;) want.replace(at, 3, t.p("home/.config/scrivlet"));
        EXPECT_EQ(r.err, want);
    }
}

// The buzzer asks only at a terminal: /dev/null is a device, but nobody can answer there.
TEST_F(Program, BuzzerAsksOnlyAtATerminal) {
    const std::string cfg = "home/.config/scrivlet/config.yaml";
    auto entry = [&](int port) {
        t.put(cfg, "printers:\n  beep: {host: 127.0.0.1, port: " + std::to_string(port) + ", model: netum-nt-861}\n");
    };
    {
        Printer quiet;
        entry(quiet.port);
        const Ran r = run({"printer", "buzzer", "off"});
        EXPECT_EQ(r.code, 1);
        const std::string refusal =
            "scrivlet: this writes a setting into the printer: run it in a terminal to confirm, or pass --yes. Nothing "
            "was sent\n";
        ASSERT_GE(r.err.size(), refusal.size());
        EXPECT_EQ(r.err.substr(r.err.size() - refusal.size()), refusal);
    }
    clitest::Terminal term;
    if (term.path.empty()) GTEST_SKIP() << "no pseudo-terminal to be had here (is /dev/pts mounted?)";
    Printer beep;
    entry(beep.port);
    term.type("yes\n");
    const Ran r = run({"printer", "buzzer", "off"}, "<" + term.path);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("Save these settings in the printer? [y/N] sent. Turn the printer off and on again"),
              std::string::npos);
    EXPECT_EQ(beep.got.get(), std::string("\x1F\x1B\x1F\xBC\x13\x14\x02\x0A\x00\x1F\x1B\x1F\xE0\x13\x14\x00\x04\x02\x03\x0A\x00", 21));
}

TEST_F(Program, OutputTargets) {
    t.put("day.yaml", kEmpty);
    Ran r = run({"preview", "day.yaml", "-o", "day.txt"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "scrivlet: -o day.txt: use a .png (a picture) or .bin (ESC/POS bytes) file, or - for a PNG on stdout\n");
    r = run({"preview", "day.yaml", "-o", "job.ESCPOS"});
    EXPECT_EQ(r.code, 0) << r.err;
    const std::string job = t.read("job.ESCPOS");
    EXPECT_EQ(job.substr(0, 5), std::string("\x1B\x40\x1D\x76\x30", 5));
    r = run({"preview", "day.yaml", "-o", "-"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out.substr(0, 8), "\x89PNG\r\n\x1A\n");
    EXPECT_NE(r.err.find("wrote the PNG to stdout (576×8 dots, 1 mm long)"), std::string::npos);
    r = run({"print", "day.yaml", "--screen"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "scrivlet: --screen draws a picture for screens, not a print: add -o FILE.png\n");
    r = run({"preview", "day.yaml", "--screen", "-o", "x.bin"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "scrivlet: --screen writes a PNG; -o x.bin would be printer bytes\n");
    r = run({"preview", "day.yaml", "-o", "missing/dir/x.png"});
    EXPECT_EQ(r.code, 4);
}

TEST_F(Program, InputsAreReadSafelyAndNeverOverwritten) {
    // A device is refused, not read for ever.
    Ran r = run({"print", "/dev/zero"});
    EXPECT_EQ(r.code, 4);
    EXPECT_NE(r.err.find("not a regular file or pipe"), std::string::npos) << r.err;
    r = run({"print", "-"}, "</dev/zero");
    EXPECT_EQ(r.code, 4);
    EXPECT_EQ(r.err, "scrivlet: reading stdin: it is a device; redirect a file (< notes.txt) or pipe text in\n");
    t.put("n.yaml", "version: 1\nkind: template\nname: n\nparams:\n  a: {type: string}\nblocks: []\n");
    r = run({"preview", "n.yaml", "-d", "/dev/zero"});
    EXPECT_EQ(r.code, 4);
    EXPECT_EQ(r.err, "scrivlet: reading --data: read /dev/zero: not a regular file or pipe\n");
    // A document named like its own preview is not written over.
    t.put("note.png", kEmpty);
    r = run({"preview", "note.png"});
    EXPECT_EQ(r.code, 4) << r.err;
    EXPECT_EQ(t.read("note.png"), kEmpty);
}

TEST_F(Program, PaintedDocumentIsOneBitUnlessForScreens) {
    t.put("errands.yaml",
          "version: 1\nblocks:\n  - type: header\n    title: Saturday\n  - type: heading\n    text: Errands\n"
          "  - type: text\n    text: Pick up the **parcel** before noon.\n");
    Ran r = run({"preview", "errands.yaml"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(png("errands.png").substr(0, 6), "L 576 ");
    EXPECT_EQ(png("errands.png").substr(png("errands.png").rfind(' ')), " 0,255");
    r = run({"preview", "errands.yaml", "--screen", "-o", "s.png"});
    EXPECT_EQ(r.code, 0) << r.err;
    const std::string s = png("s.png");
    EXPECT_EQ(s.substr(0, 7), "L 1728 ");
    EXPECT_EQ(s.substr(s.size() - 4), ",...");  // smooth grey
}

TEST_F(Program, StrictRefusesCharactersNoFontHas) {
    t.put("hi.yaml", "version: 1\nblocks:\n  - type: text\n    text: \"\u4f60\u597d\"\n");
    // No system fonts, so the result does not depend on the machine.
    t.put("fonts.yaml", "fonts:\n  system: false\n");
    Ran r = run({"preview", "hi.yaml", "--offline", "--strict", "--config", "fonts.yaml"});
    EXPECT_EQ(r.code, 5) << r.err;
    // It says what happens with --strict, and what would without it.
    EXPECT_EQ(r.err.rfind("scrivlet: --strict: no font has \u4f60 U+4F60, \u597d U+597D; nothing is printed or "
                          "written (without --strict they print as boxes). ",
                          0),
              0u)
        << r.err;
    EXPECT_EQ(r.err.find("; they print as boxes"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(t.p("hi.png")));
    r = run({"preview", "hi.yaml", "--offline", "--config", "fonts.yaml"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err.substr(0, 9), "warning: ");
    EXPECT_NE(r.err.find("; they print as boxes. "), std::string::npos) << r.err;
}

TEST_F(Program, UserTemplatesAndBlocksFromTheGlobalFolder) {
    t.put("home/.config/scrivlet/templates/card.yaml",
          "version: 1\nkind: template\nname: card\npositional: text\nparams:\n  text: {type: text}\n"
          "blocks:\n  - type: heading\n    text: \"{{text}}\"\n");
    t.put("home/.config/scrivlet/blocks/badge.yaml",
          "version: 1\nkind: template\nname: badge\nparams:\n  label: {type: string}\n"
          "blocks:\n  - type: text\n    text: \"**{{label}}**\"\n");
    Ran r = run({"card", "Hello", "-o", "card.png"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(png("card.png").substr(0, 6), "L 576 ");
    // A file of that name wins over the user template.
    t.put("card", kEmpty);
    r = run({"card", "Hello", "-n"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "scrivlet: card is a document, so it takes no params (Hello)\n");
    t.put("badged.yaml", "version: 1\nblocks:\n  - type: x-badge\n    label: New\n");
    r = run({"preview", "badged.yaml"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(png("badged.png").substr(0, 6), "L 576 ");
    t.put("unknown.yaml", "version: 1\nblocks:\n  - type: x-nothing\n");
    r = run({"preview", "unknown.yaml"});
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("no composite block \"x-nothing\""), std::string::npos) << r.err;
}

TEST_F(Program, XBlockNamesStayInTheBlocksFolder) {
    // A YAML file beside blocks/, which a name of "../" steps would otherwise load.
    t.put("home/.config/scrivlet/blocks/badge.yaml",
          "version: 1\nkind: template\nname: badge\nblocks:\n  - type: text\n    text: badge\n");
    t.put("home/.config/scrivlet/private.yaml",
          "version: 1\nkind: template\nname: private\nblocks:\n  - type: text\n    text: private\n");
    t.put("doc.yaml", "version: 1\nblocks:\n  - type: x-../private\n  - type: x-badge\n");
    Ran r = run({"preview", "doc.yaml"});
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_NE(r.err.find("blocks[0].type: \"x-../private\" isn't an x- block name"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(t.p("doc.png")));
}

TEST_F(Program, FitSaysWhatIsWrongWithItsNumbers) {
    struct Row {
        std::string keys;
        int code;
        std::string want;
    } rows[] = {
        {"max: 0.4", 0, "warning: blocks[0]: max 0.4 is smaller than any legible text, so the text prints at 16 dots"},
        {"max: 15", 0, "warning: blocks[0]: max 15 is smaller than any legible text, so the text prints at 16 dots"},
        {"max: 20, min: 30", 0,
         "warning: blocks[0]: max 20 is below min 30, so min is used and the text prints at 30 dots"},
        {"lines: -3", 2, "blocks[0]: lines: -3 isn't a number of lines (use a number of lines, like 3)"},
        {"max: 30000", 2, "blocks[0]: max: 30000 isn't a text size"},
        {"max: -5", 2, "blocks[0]: max: -5 isn't a text size"},
    };
    for (const Row& row : rows) {
        std::filesystem::remove(t.p("fit.png"));
        t.put("fit.yaml", "version: 1\nblocks:\n  - {type: fit, text: Back soon, " + row.keys + "}\n");
        Ran r = run({"preview", "fit.yaml"});
        EXPECT_EQ(r.code, row.code) << row.keys;
        EXPECT_NE(r.err.find(row.want), std::string::npos) << r.err;
        EXPECT_EQ(std::filesystem::exists(t.p("fit.png")), row.code == 0) << row.keys;
    }
    // A note's max_size from 1 to 15 prints at the floor too.
    Ran r = run({"note", "Back soon", "max_size=10", "-n"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("max 10 is smaller than any legible text, so the text prints at 16 dots"), std::string::npos)
        << r.err;
}

// An infinite bound of a template file is a bound: min inf refuses every value, max inf none.
TEST_F(Program, InfiniteTemplateBoundsAreKept) {
    t.put("bound.yaml",
          "version: 1\nkind: template\nname: bound\nparams:\n  n: {type: integer, min: inf}\n"
          "  m: {type: number, max: inf}\nblocks:\n  - {type: text, text: 'n is {{n}}'}\n");
    Ran r = run({"preview", "bound.yaml", "n=5"});
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_NE(r.err.find("n should be at least +Inf, got 5"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(t.p("bound.png")));
    r = run({"preview", "bound.yaml", "m=1e300"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(std::filesystem::exists(t.p("bound.png")));
}

// Small documents that would cost minutes or gigabytes: each fails with its own message, in
// well under a second of processor time (on a quiet machine; see cpuBudget) and 200 MB.
TEST_F(Program, HostileDocumentsFailQuicklyAndSmall) {
    auto repeat = [](const std::string& s, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += s;
        return out;
    };
    std::string words;
    for (int i = 0; i < 2000; ++i) words += "word" + std::to_string(i % 50) + " ";
    std::string many;
    for (int i = 0; i < 100000; ++i) many += "w" + std::to_string(i % 97) + " ";
    // One path of 19,999 points (a curve flattens into 16), used by 501 shapes.
    const std::string path = "M0 0" + repeat(" c1 1 2 2 3 3", 1249) + repeat(" l1 1", 14);
    struct Row {
        std::string name, doc, want;
    } rows[] = {
        {"200 fit blocks by alias",
         "version: 1\nblocks:\n  - &f {type: fit, lines: 1, max: 576, min: 1, text: \"" + words + "\"}\n" +
             repeat("  - *f\n", 199),
         "fitting takes too long: the fit blocks lay out more than 8 MB of text over the sizes they try"},
        {"a fit block of 100000 words",
         "version: 1\nblocks:\n  - {type: fit, lines: 1, max: 576, min: 1, text: \"" + many + "\"}\n",
         "fitting takes too long"},
        {"501 shapes of one path by alias",
         "version: 1\nblocks:\n  - type: draw\n    shapes:\n      - &p {shape: path, d: \"" + path + "\"}\n" +
             repeat("      - *p\n", 500),
         "the document's paths have more than 100000 points once its aliases are followed"},
        {"text by nested aliases",
         "version: 1\nblocks:\n  - {type: text, text: &a \"" + std::string(10000, 'x') + "\"}\n" +
             "  - &b {type: list, items: [" + repeat("*a, ", 99) + "*a]}\n" + repeat("  - *b\n", 100),
         "is too large once its aliases are followed"},
    };
    // The same kinds of work within their limits: a fit block of the words, a path of a hundred
    // points, and a list of a long text.
    t.put("ordinary.yaml", "version: 1\nblocks:\n  - {type: fit, lines: 1, max: 576, min: 1, text: \"" + words +
                               "\"}\n  - type: draw\n    shapes:\n      - {shape: path, d: \"M0 0" +
                               repeat(" c1 1 2 2 3 3", 62) + repeat(" l1 1", 8) +
                               "\"}\n  - {type: text, text: &a \"" + std::string(1000, 'x') + "\"}\n" +
                               "  - {type: list, items: [" + repeat("*a, ", 9) + "*a]}\n");
    for (const Row& row : rows) {
        t.put("hostile.yaml", row.doc);
        EXPECT_LT(row.doc.size(), 400u << 10) << row.name;
        const Ran r = cheap({"hostile.yaml", "-n"}, row.name, {"ordinary.yaml", "-n"}, 4);
        EXPECT_EQ(r.code, 2) << row.name << "\n" << r.err.substr(0, 400);
        EXPECT_NE(r.err.find(row.want), std::string::npos) << row.name << "\n" << r.err.substr(0, 400);
    }
}

// Documents that ask for far more than paper can show: each is refused, or cut at the paper's
// edge with a warning, before what cannot print is laid out, in well under a second of
// processor time on a quiet machine and 200 MB.
TEST_F(Program, HostileLayoutsCostOnlyWhatCanPrint) {
    std::string words;
    words.reserve(12u << 20);
    while (words.size() < (12u << 20)) words += "word" + std::to_string(words.size() % 89) + " ";
    std::string circles;
    for (int i = 0; circles.size() < (4u << 20); ++i)
        circles += "      - {shape: circle, x: " + std::to_string(i % 500) + ", y: " + std::to_string(i % 300) +
                   ", r: 4}\n";
    // A thousand columns of one letter: about 30,000 dots of columns on 576.
    std::string columns, cells;
    for (int j = 0; j < 1000; ++j) {
        columns += (j ? ", " : "") + std::string(1, char('a' + j % 26));
        cells += (j ? ", " : "") + std::to_string(j % 10);
    }
    std::string rows;
    for (int i = 0; i < 40; ++i) rows += "      - [" + cells + "]\n";
    const std::string more = "blocks[0]: the block would be more than ",
                      tall = " rows tall, more than 6 m of paper (48000 rows) (split it into several blocks, a long "
                             "list into lists of a few hundred items; a receipt that long prints best in parts, one "
                             "document each)\n";
    struct Row {
        std::string name, doc;
        int code;
        std::string want, also;
    } table[] = {
        {"a word of 3 MB", "version: 1\nblocks:\n  - type: text\n    text: " + std::string(3u << 20, 'x') + "\n", 2,
         more, tall},
        {"a word of 10 million characters",
         "version: 1\nblocks:\n  - {type: heading, text: " + std::string(10'000'000, 'W') + "}\n", 2, more, tall},
        {"12 MB of words", "version: 1\nblocks:\n  - type: text\n    text: " + words + "\n", 2, more, tall},
        {"4 MB of circles", "version: 1\nblocks:\n  - type: draw\n    shapes:\n" + circles, 2,
         "not valid YAML or JSON: line 5: more than 10000 items in one list\n", ""},
        {"a table 30,000 dots wide",
         "version: 1\nblocks:\n  - type: table\n    columns: [" + columns + "]\n    rows:\n" + rows, 0,
         "warning: blocks[0]: the table is ", " dots wide but only 520 fit; it runs past the edge\n"},
    };
    // What each must cost is about what reading its megabytes costs: a document of as much text
    // in a comment. Laying out what can't print would be a hundred times that.
    std::string comment = "version: 1\nblocks:\n  - Hello\n";
    while (comment.size() < words.size()) comment += "# " + words.substr(comment.size() % 4096, 998) + "\n";
    t.put("reading.yaml", comment);
    std::string tableErr;  // the last row's
    for (const Row& row : table) {
        t.put("hostile.yaml", row.doc);
        const Ran r = cheap({"hostile.yaml", "-n"}, row.name, {"reading.yaml", "-n"}, 5);
        tableErr = r.err;
        EXPECT_EQ(r.code, row.code) << row.name << "\n" << r.err.substr(0, 400);
        EXPECT_NE(r.err.find(row.want), std::string::npos) << row.name << "\n" << r.err.substr(0, 400);
        EXPECT_NE(r.err.find(row.also), std::string::npos) << row.name << "\n" << r.err.substr(0, 400);
    }
    // The table, cut at the edge, says how wide it is.
    const std::string err = tableErr;
    const size_t at = err.find("the table is ");
    ASSERT_NE(at, std::string::npos);
    EXPECT_GT(std::strtol(err.c_str() + at + 13, nullptr, 10), 25000) << err;
}

// Pictures within the pixel limit that would cost seconds and gigabytes if read whole: each is
// read at what it prints at, or refused from its header, in well under a second of processor
// time (see cpuBudget) and 200 MB. What prints is what a small picture of the same colour and
// proportions prints; a picture named six times is made once.
TEST_F(Program, PictureBombsCostOnlyWhatCanPrint) {
    t.put("bombs.py", std::string(support::kRepeatedScansPy) + R"(
import base64, struct, sys, zlib
from PIL import Image
colour = (200, 30, 60)
def chunk(t, d): return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d))
def png(path, w, h, depth=8, interlace=False):
    px = bytes(v for c in colour + (255,) for v in ((c, c) if depth == 16 else (c,)))
    co = zlib.compressobj(9)
    passes = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]
    data = b''
    for x0, y0, dx, dy in (passes if interlace else [(0, 0, 1, 1)]):
        pw, ph = (w - x0 + dx - 1) // dx, (h - y0 + dy - 1) // dy
        if pw > 0:
            row = b'\0' + px * pw
            data += b''.join(co.compress(row) for _ in range(ph))
    data += co.flush()
    ihdr = struct.pack('>IIBBBBB', w, h, depth, 6, 0, 0, int(interlace))
    open(path, 'wb').write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', ihdr) + chunk(b'IDAT', data) + chunk(b'IEND', b''))
png('square.png', 9400, 9400)
png('wide.png', 89000, 1000)
png('tall.png', 1, 89000000)
png('deep.png', 9400, 9400, 16)
png('interlaced.png', 9400, 9400, 16, True)
big = Image.new('RGB', (9400, 9400), colour)
pal = Image.new('P', (9400, 9400), 0)
pal.putpalette(list(colour) * 256)
pal.save('square.gif')
big.save('square.webp', lossless=True)
big.save('square.tif', compression='tiff_deflate')
big.save('square.jpg', quality=90)
big.save('progressive.jpg', quality=90, progressive=True)
Image.new('RGB', (94, 94), colour).save('small.png')
Image.radial_gradient('L').resize((2000, 2000)).convert('RGB').save('photo.png')
Image.new('RGB', (890, 10), colour).save('small-wide.png')
b64 = base64.b64encode(open('square.webp', 'rb').read()).decode()
open('six.yaml', 'w').write('version: 1\nblocks:\n  - &p {type: image, src: "data:image/webp;base64,' + b64 +
                            '"}\n' + '  - *p\n' * 5)
# Pictures that print near the length limit, and small ones of their proportions.
png('long16.png', 600, 20800, 16)
png('long8.png', 1150, 39900)
pal = Image.new('P', (1150, 39900), 0)
pal.putpalette(list(colour) * 256)
pal.save('long.gif')
Image.new('RGB', (30, 1040), colour).save('small-long16.png')
Image.new('RGB', (115, 3990), colour).save('small-long8.png')
# One picture named at many widths: by file, and as a data: URI repeated by an alias.
def widths(name, src, n, alias=False):
    out = 'version: 1\nblocks:\n'
    for i in range(1, n + 1):
        if alias:
            out += '  - {type: image, width: %d%%, src: %s}\n' % (i, '&p "' + src + '"' if i == 1 else '*p')
        else:
            out += '  - {type: image, width: %d%%, src: %s}\n' % (i, src)
    open(name, 'w').write(out)
widths('widths.yaml', 'square.png', 40)
widths('small-widths.yaml', 'small.png', 40)
widths('webp-widths.yaml', 'data:image/webp;base64,' + b64, 39, True)
widths('small-webp-widths.yaml', 'small.png', 39)
# A progressive JPEG whose last scan is repeated: 490 scans (under the cap) and 520.
for n in (490, 520):
    open('scans%d.jpg' % n, 'wb').write(repeatedScans(6800, n))
)");
    ASSERT_EQ(std::system(("cd " + shellQuote(t.root) + " && /usr/bin/python3 bombs.py").c_str()), 0);
    // The size of a PNG and the share of its pixels that are black.
    t.put("ink.py",
          "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1]).convert('L')\n"
          "print(im.size[0], im.size[1], sum(1 for v in im.getdata() if v < 128) / (im.size[0] * im.size[1]))\n");
    auto ink = [&](const std::string& rel) {
        const std::string cmd = "/usr/bin/python3 " + shellQuote(t.p("ink.py")) + " " + shellQuote(t.p(rel)) + " >" +
                                shellQuote(t.p(".ink"));
        EXPECT_EQ(std::system(cmd.c_str()), 0) << rel;
        std::istringstream in(t.read(".ink"));
        int w = 0, h = 0;
        double black = -1;
        in >> w >> h >> black;
        return std::make_tuple(w, h, black);
    };
    auto doc = [&](const std::string& file) {
        t.put(file + ".yaml", "version: 1\nblocks:\n  - {type: image, src: " + file + "}\n");
        return file + ".yaml";
    };
    ASSERT_EQ(run({"preview", doc("small.png"), "-o", "small-out.png"}).code, 0);
    ASSERT_EQ(run({"preview", doc("small-wide.png"), "-o", "small-wide-out.png"}).code, 0);
    t.put("small6.yaml", "version: 1\nblocks:\n  - &p {type: image, src: small.png}\n" + std::string("  - *p\n") +
                             "  - *p\n  - *p\n  - *p\n  - *p\n");
    ASSERT_EQ(run({"preview", "small6.yaml", "-o", "small6-out.png"}).code, 0);
    ASSERT_EQ(run({"preview", doc("small-long16.png"), "-o", "small-long16-out.png"}).code, 0);
    ASSERT_EQ(run({"preview", doc("small-long8.png"), "-o", "small-long8-out.png"}).code, 0);
    ASSERT_EQ(run({"preview", "small-widths.yaml", "-o", "small-widths-out.png"}).code, 0);
    ASSERT_EQ(run({"preview", "small-webp-widths.yaml", "-o", "small-webp-widths-out.png"}).code, 0);
    const auto square = ink("small-out.png"), wide = ink("small-wide-out.png"), six = ink("small6-out.png");
    const auto long16 = ink("small-long16-out.png"), long8 = ink("small-long8-out.png");
    const auto widths = ink("small-widths-out.png"), webpWidths = ink("small-webp-widths-out.png");
    ASSERT_GT(std::get<2>(square), 0.2);
    const std::string refused = "can't decode the image ";
    struct Row {
        std::string name, doc;
        int code;
        std::string want;                   // in standard error when refused
        std::tuple<int, int, double> like;  // the small picture's print when drawn
    } rows[] = {
        {"a 9400 x 9400 RGBA PNG", doc("square.png"), 0, "", square},
        {"an 89000 x 1000 PNG", doc("wide.png"), 0, "", wide},
        {"a 16-bit 9400 x 9400 PNG", doc("deep.png"), 0, "", square},
        {"a 9400 x 9400 GIF", doc("square.gif"), 0, "", square},
        {"a 9400 x 9400 WebP", doc("square.webp"), 0, "", square},
        {"a 9400 x 9400 TIFF", doc("square.tif"), 0, "", square},
        {"a 9400 x 9400 JPEG", doc("square.jpg"), 0, "", square},
        {"six aliases of one data: picture", "six.yaml", 0, "", six},
        {"a 1 x 89000000 PNG", doc("tall.png"), 2, "blocks[0]: the picture would be 46280000000 dots tall", {}},
        {"an interlaced 9400 x 9400 PNG", doc("interlaced.png"), 2,
         refused + "interlaced.png: png: an interlaced picture this large can't be read; save it without "
                   "interlacing [line",
         {}},
        {"a progressive 9400 x 9400 JPEG", doc("progressive.jpg"), 2,
         refused + "progressive.jpg: a progressive JPEG this large can't be read; save it as a baseline (not "
                   "progressive) JPEG [line",
         {}},
        // Read whole, they would be held at 16 bits or in colour: 200 MB.
        {"a 16-bit RGBA PNG 600 x 20800", doc("long16.png"), 0, "", long16},
        {"an RGBA PNG 1150 x 39900", doc("long8.png"), 0, "", long8},
        {"a 1150 x 39900 GIF", doc("long.gif"), 0, "", long8},
        // Decoded once, not once for every width.
        {"40 widths of one 9400 x 9400 PNG", "widths.yaml", 0, "", widths},
        {"a data: WebP aliased into 39 widths", "webp-widths.yaml", 0, "", webpWidths},
        // Costed from its scans and blocks before a coefficient is decoded.
        {"a progressive JPEG of 490 repeated scans", doc("scans490.jpg"), 2,
         "blocks[0]: the document asks for more work than one render does (pictures decoded, shapes and text drawn); "
         "it ran out here (use smaller pictures",
         {}},
        {"a progressive JPEG of 520 scans", doc("scans520.jpg"), 2,
         "blocks[0]: " + refused + "scans520.jpg: JPEG picture has more than 500 scans (save it again as a baseline "
                                   "JPEG, not a progressive one)",
         {}},
    };
    // Each may cost some times what a picture read whole costs, one of 4 megapixels, the largest
    // that is: every row of a bomb is still decoded, twenty times a picture's.
    const std::string photo = doc("photo.png");
    for (const Row& row : rows) {
        std::filesystem::remove(t.p("out.png"));
        const Ran r = cheap({"preview", row.doc, "-o", "out.png"}, row.name, {"preview", photo, "-o", "photo-out.png"}, 12);
        EXPECT_EQ(r.code, row.code) << row.name << "\n" << r.err;
        if (row.code != 0) {
            EXPECT_NE(r.err.find(row.want), std::string::npos) << row.name << "\n" << r.err;
            continue;
        }
        const auto [w, h, black] = ink("out.png");
        const auto [lw, lh, lblack] = row.like;
        EXPECT_EQ(w, lw) << row.name;
        EXPECT_EQ(h, lh) << row.name;
        EXPECT_NEAR(black, lblack, 0.03) << row.name;
    }
}

// Memory the system refuses is said as such: not as the library's name for it, and not blamed on
// the document.
TEST_F(Program, AnAllocationTheSystemRefusesIsSaidAsOne) {
    if (support::kSanitized) GTEST_SKIP() << "the sanitizers reserve more address space than the limit leaves";
    // A picture that prints 13565 dots tall, read whole: its grey alone is 34 MB.
    ASSERT_EQ(support::python("from PIL import Image\nImage.new('RGBA', (1150, 30000), (90, 120, 200, 255)).save('" +
                              t.p("big.png") + "')\n")
                  .status,
              0);
    t.put("pic.yaml", "version: 1\nblocks:\n  - type: image\n    src: big.png\n");
    // Enough address space to start and read the document, too little for the picture's pixels.
    const std::string cmd = "(ulimit -v 40000; " + program({"pic.yaml", "-o", "pic.png"}) + ") </dev/null" + outputs();
    const int status = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1) << t.read(".err");
    const std::string err = t.read(".err");
    EXPECT_NE(err.find("scrivlet: out of memory: the system gave this run no more"), std::string::npos) << err;
    EXPECT_EQ(err.find("bad_alloc"), std::string::npos) << err;
    EXPECT_EQ(err.find("invalid"), std::string::npos) << err;
    EXPECT_FALSE(std::filesystem::exists(t.p("pic.png")));
}

// Documents of many small nodes or many megabytes, the most the reader takes and just past
// it: each is read or refused in well under a second of processor time and 200 MB.
TEST_F(Program, LargeDocumentsAreReadOrRefusedQuicklyAndSmall) {
    auto lists = [](int n, const std::string& item) {
        std::string row = "[";
        for (int k = 0; k < 1000; ++k) row += (k ? "," : "") + item;
        row += "]";
        std::string out = "[";
        for (int i = 0; i < n; ++i) out += (i ? "," : "") + row;
        return out + "]";
    };
    const std::string fields = "(fields here: blocks, brand, dir, labels, lang, paper, seed, style, title, tune, "
                               "version) [line 2]";
    struct Row {
        std::string name, doc, want;
        int code = 2;
    } rows[] = {
        {"1.8 MB of ones in a chart", "version: 1\nblocks:\n  - type: chart\n    values: " + lists(899, "1") + "\n",
         "not valid YAML or JSON: line 4: document has more than 250000 nodes\n"},
        {"4 MB under an unknown key", "version: 1\nnosuch: " + lists(990, "abc") + "\nblocks:\n  - Hello\n",
         "not valid YAML or JSON: line 2: document has more than 250000 nodes\n"},
        {"the most nodes read, under an unknown key",
         "version: 1\nnosuch: " + lists(249, "abc") + "\nblocks:\n  - Hello\n", "nosuch: unknown field " + fields},
        {"a text of 17 MB", "version: 1\nblocks:\n  - " + std::string(17u << 20, 'x') + "\n",
         "read large.yaml: file too large\n", 4},
    };
    // Refusing costs no more than reading the largest document there may be.
    t.put("most.yaml", rows[2].doc);
    for (const Row& row : rows) {
        t.put("large.yaml", row.doc);
        const Ran r = cheap({"validate", "large.yaml"}, row.name, {"validate", "most.yaml"}, 2, 2);
        EXPECT_EQ(r.code, row.code) << row.name << "\n" << r.err.substr(0, 400);
        EXPECT_NE(r.err.find(row.want), std::string::npos) << row.name << "\n" << r.err.substr(0, 400);
    }
}

// Drawings of many shapes, through aliases or written out, and of shapes that cover much
// paper with the handwritten pen, or that draw large letters and long lines: the shapes of a
// document are bounded by count, and what they draw by the render's work budget, which names
// the shape where it ran out. Each document is drawn or refused at a few times the cost of an
// ordinary drawing of its kind, and in 200 MB.
TEST_F(Program, DrawingsAreBoundedByShapesAndTheDotsTheyCover) {
    auto repeat = [](const std::string& s, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += s;
        return out;
    };
    auto circles = [](int blocks, int each) {
        std::string doc = "version: 1\nblocks:\n";
        for (int b = 0, i = 0; b < blocks; ++b) {
            doc += "  - type: draw\n    shapes:\n";
            for (int k = 0; k < each; ++k, ++i)
                doc += "      - {shape: circle, x: " + std::to_string(i % 500) + ", y: " + std::to_string(i % 300) +
                       ", r: 4}\n";
        }
        return doc;
    };
    auto zigzag = [](int tall) {
        std::string p;
        for (int i = 0; i < 9999; ++i)
            p += (i ? ", [" : "[") + std::to_string(i % 2 * 576) + ", " + std::to_string(i / 2 % 2 * tall + i / 2 % 600) + "]";
        return "version: 1\nstyle: handwritten\nblocks:\n  - type: draw\n    shapes:\n"
               "      - {shape: polyline, stroke: 40, points: [" + p + "]}\n";
    };
    auto letters = [&](int n) {
        return "version: 1\nblocks:\n  - type: draw\n    shapes:\n      - &t {shape: text, x: 0, y: 0, size: 576, text: " +
               std::string(35, 'W') + "}\n" + repeat("      - *t\n", n - 1);
    };
    std::string points;
    for (int i = 0; i < 9999; i++) points += (i ? ", " : "") + std::to_string(i % 7);
    auto sparkline = [&](int height) {
        return "{type: sparkline, height: " + std::to_string(height) + ", data: [" + points + "]}";
    };
    const std::string rect = "{shape: rect, x: 0, y: 0, w: 576, h: 2000, fill: black}";
    const std::string count = "the document has more than 10000 shapes once its aliases are followed";
    const std::string spent = ": the document asks for more work than one render does (pictures decoded, shapes and "
                              "text drawn); it ran out here (use smaller pictures, fewer or smaller shapes and texts";
    // Ordinary work of each kind, within the limits: a drawing of a twelfth of the budget with
    // the handwritten pen, 20 letters of 576 dots, one sparkline of the points 5000 dots tall.
    t.put("ordinary.yaml", "version: 1\nstyle: handwritten\nblocks:\n  - type: draw\n    shapes:\n      - &e {shape: "
                           "ellipse, x: 288, y: 1000, w: 576, h: 2000, fill: black, stroke: 20}\n" +
                               repeat("      - *e\n", 34));
    t.put("letters.yaml", letters(20));
    t.put("sparkline.yaml", "version: 1\nblocks:\n  - " + sparkline(5000) + "\n");
    struct Row {
        std::string name, doc;
        int code;
        std::string want;
        std::string like = "ordinary.yaml";
    } rows[] = {
        {"10000 circles in two blocks, the most there may be", circles(2, 5000), 0, ""},
        {"10001 circles", circles(2, 5000) + "  - type: draw\n    shapes:\n      - {shape: circle, x: 1, y: 1, r: 4}\n",
         2, "blocks[2].shapes: " + count + " (10001 with this block's)"},
        {"eleven blocks of 9000 circles by alias",
         "version: 1\nblocks:\n  - &d\n    type: draw\n    shapes:\n      - &c {shape: circle, x: 9, y: 9, r: 4}\n" +
             repeat("      - *c\n", 8999) + repeat("  - *d\n", 10),
         2, "blocks[1].shapes: " + count + " (18000 with this block's)"},
        {"aliased rectangles", "version: 1\nblocks:\n  - &d {type: draw, shapes: [&r " + rect + repeat(", *r", 4999) +
                                   "]}\n" + repeat("  - *d\n", 10),
         2, "blocks[2].shapes: " + count},
        {"370 ellipses of a whole drawing, handwritten",
         "version: 1\nstyle: handwritten\nblocks:\n  - type: draw\n    shapes:\n      - &e {shape: ellipse, x: 288, "
         "y: 1000, w: 576, h: 2000, fill: black, stroke: 20}\n" +
             repeat("      - *e\n", 369),
         2, "blocks[0]: shapes[134]" + spent},
        // Thick, but a dot's width apart: drawn.
        {"a zigzag of 9999 points", zigzag(0), 0, "wrote drawing.png"},
        {"a zigzag of 9999 points 5 m tall", zigzag(40000), 2, "blocks[0]: shapes[0]" + spent},
        {"300 aliased text shapes of 35 letters 576 dots tall", letters(300), 2, "blocks[0]: shapes[97]" + spent,
         "letters.yaml"},
        // Its reading, paid for first, leaves room for a shape fewer.
        {"9999 of them", letters(9999), 2, "blocks[0]: shapes[96]" + spent, "letters.yaml"},
        {"21 aliased sparklines of 9999 points, 9999 dots tall",
         "version: 1\nblocks:\n  - &s " + sparkline(9999) + "\n" + repeat("  - *s\n", 20), 2, "blocks[1]" + spent,
         "sparkline.yaml"},
    };
    for (const Row& row : rows) {
        t.put("drawing.yaml", row.doc);
        const Ran r = cheap({"preview", "drawing.yaml", "-o", "drawing.png"}, row.name,
                            {"preview", row.like, "-o", "ordinary.png"}, 6);
        EXPECT_EQ(r.code, row.code) << row.name << "\n" << r.err.substr(0, 400);
        EXPECT_NE(r.err.find(row.want), std::string::npos) << row.name << "\n" << r.err.substr(0, 400);
    }
}

// JSON as Python's json.dumps writes it, every character beyond U+FFFF as a surrogate pair,
// renders as the same document written with the characters themselves.
TEST_F(Program, JsonWithSurrogatePairsRendersItsText) {
    t.put("dump.py", "import json\nopen('emoji.json', 'w').write(json.dumps({'version': 1, 'blocks': "
                     "[{'type': 'text', 'text': 'Caf\\u00e9 \\U0001F600 \\U0001F355 ok'}]}))\n");
    ASSERT_EQ(std::system(("cd " + shellQuote(t.root) + " && /usr/bin/python3 dump.py").c_str()), 0);
    ASSERT_NE(t.read("emoji.json").find("\\ud83d\\ude00"), std::string::npos) << t.read("emoji.json");
    t.put("emoji.yaml", "version: 1\nblocks:\n  - {type: text, text: \"Café \U0001F600 \U0001F355 ok\"}\n");
    Ran j = run({"preview", "emoji.json", "-o", "json.png"});
    ASSERT_EQ(j.code, 0) << j.err;
    Ran y = run({"preview", "emoji.yaml", "-o", "yaml.png"});
    ASSERT_EQ(y.code, 0) << y.err;
    EXPECT_EQ(t.read("json.png"), t.read("yaml.png"));

    // A lone half, and the YAML mistakes a new user makes, say what to mend and where.
    struct Row {
        std::string file, text, want;
    } rows[] = {
        {"lone.json", "{\"version\": 1,\n \"blocks\": [{\"type\": \"text\", \"text\": \"a \\ud83d b\"}]}",
         "not valid YAML or JSON: line 2: found \\ud83d, half of a UTF-16 surrogate pair without its other half"},
        {"quote.yaml", "version: 1\nblocks:\n  - text: \"unclosed\n  - Hello\n  - World\n",
         "not valid YAML or JSON: line 3: the quote opened here is never closed\n"},
        {"tab.yaml", "version: 1\nblocks:\n\t- Hello\n",
         "not valid YAML or JSON: line 3: found a tab where YAML wants spaces (YAML indents with spaces, not tabs)\n"},
    };
    for (const Row& row : rows) {
        t.put(row.file, row.text);
        Ran r = run({"validate", row.file});
        EXPECT_EQ(r.code, 2) << row.file << "\n" << r.err;
        EXPECT_NE((r.out + r.err).find(row.want), std::string::npos) << row.file << "\n" << r.out << r.err;
    }
}

// Font pack servers that would cost seconds or gigabytes: a zip bomb in the place of a font,
// its directory honest or saying it is small. Each fails its pack at once, in well under a
// second of processor time. (A mirror that ignores ranges is read up to 256 MiB, a release
// zip's reach: the remote reader's tests hold that bound.)
TEST_F(Program, HostileFontServersFailQuicklyAndSmall) {
    const fontfetch::Pack hebrew = fontfetch::Find("hebrew").at(0);
    const fontfetch::File& regular = hebrew.Files.at(0);
    t.put("bomb.py", R"(
import struct, sys, zipfile
name, out, lie = sys.argv[1], sys.argv[2], sys.argv[3] == 'lie'
size = int(sys.argv[4]) if len(sys.argv) > 4 else 100 << 20
with zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED, compresslevel=9) as z:
    z.writestr(name, bytes(size))
if lie:
    b = bytearray(open(out, 'rb').read())
    for sig, at in ((b'PK\x03\x04', 22), (b'PK\x01\x02', 24)):
        struct.pack_into('<I', b, b.find(sig) + at, 16000)
    open(out, 'wb').write(b)
)");
    std::map<std::string, std::string> zips;
    // The bombs, and for reference an honest zip whose font has the right size and the wrong bytes:
    // the work of reading a font, refused at its end by the checksum.
    for (const std::string how : {"honest", "lie", "reference"}) {
        const std::string cmd = "/usr/bin/python3 " + shellQuote(t.p("bomb.py")) + " " + shellQuote(regular.Member) +
                                " " + shellQuote(t.p(how + ".zip")) + " " + how +
                                (how == "reference" ? " " + std::to_string(regular.Size) : "");
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        zips[how] = t.read(how + ".zip");
        ASSERT_LT(zips[how].size(), 1u << 20) << "a bomb is small";
    }
    std::string serving;
    testsupport::FakeHttp srv(
        [&](const testsupport::HttpRequest& req, testsupport::HttpConn& c) { testsupport::serveRange(req, c, zips.at(serving)); });
    t.put("fonts.yaml", "fonts:\n  dir: " + t.p("fonts") + "\n  mirror: " + srv.base() + "\n  system: false\n");
    const std::string failed = "scrivlet: 1 of 1 font packs failed\n";
    const std::string bomb = "✗ " + hebrew.Name + ": " + regular.Name + ": the release zip's copy is larger than the " +
                             std::to_string(regular.Size) + " bytes it should have; nothing was installed for it\n";
    struct Row {
        std::string serve, want;
        int64_t peak;
    } rows[] = {
        {"honest", bomb + failed, 200 << 20},
        {"lie", bomb + failed, 200 << 20},
    };
    const std::vector<std::string> fetch = {"fonts", "fetch", "hebrew", "--config", "fonts.yaml"};
    for (const Row& row : rows) {
        Ran r;
        const support::Weighed w = support::Weigh(
            [&] {
                serving = row.serve;
                return measure(fetch, r);
            },
            [&] {
                serving = "reference";
                Ran ref;
                const support::Usage u = measure(fetch, ref);
                EXPECT_NE(ref.err.find("checksum"), std::string::npos) << ref.err;
                return u;
            },
            4);
        EXPECT_EQ(r.code, 4) << row.serve << "\n" << r.err;
        EXPECT_EQ(r.err, row.want) << row.serve;
        EXPECT_FALSE(std::filesystem::exists(t.p("fonts/" + regular.Name))) << row.serve;
        if (!support::kSanitized) {
            EXPECT_TRUE(w.within()) << row.serve << ": " << w.describe();
            EXPECT_LT(w.work.peakBytes, row.peak) << row.serve;
        }
    }
}

TEST_F(Program, LongReceiptsRenderAndWriteButPrintOnlyWithForce) {
    // About 7 m: longer than any one block may be, well within a page.
    std::string doc = "version: 1\nblocks:\n";
    for (int i = 0; i < 1500; ++i) doc += "  - {type: text, text: \"Line " + std::to_string(i) + " of a long list\"}\n";
    t.put("long.yaml", doc);
    const std::string about = "warning: this receipt is about 7.1 m long; check the preview before printing\n";
    // A dry run of the print is refused as the print is, unless forced.
    Ran r = run({"long.yaml", "-n"});
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_EQ(r.err.substr(0, about.size()), about);
    EXPECT_NE(r.err.find("this receipt is about 7.1 m long, so it wasn't printed"), std::string::npos) << r.err;
    r = run({"long.yaml", "-n", "--force"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err.substr(0, about.size()), about);
    r = run({"preview", "long.yaml", "-n"});
    EXPECT_EQ(r.code, 0) << r.err;
    r = run({"preview", "long.yaml", "-o", "long.png"});
    EXPECT_EQ(r.code, 0) << r.err;
    const std::string size = png("long.png");
    EXPECT_EQ(size.substr(0, 6), "L 576 ") << size;
    EXPECT_GT(std::stoi(size.substr(6)), 7000 * 8) << size;
    t.put("printer.yaml", "printer: f\nprinters:\n  f: {type: file, path: job.bin}\n");
    r = run({"print", "long.yaml", "--config", "printer.yaml"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("this receipt is about 7.1 m long, so it wasn't printed"), std::string::npos) << r.err;

    // Past a page's bound the run stops at the block that would pass it, as it is laid out, and
    // the document is invalid; validate says so too.
    std::string tall = "version: 1\nblocks:\n";
    for (int i = 0; i < 9; ++i) tall += "  - {type: text, text: a, space: 20000}\n";
    t.put("tall.yaml", tall);
    const std::string over = "scrivlet: tall: invalid\n  blocks[7]: the page would be more than 20.0 m long; a page "
                             "can be at most 20.0 m (split the document into several and print them one after "
                             "another)\n";
    r = run({"tall.yaml", "-n"});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, over);
    r = run({"validate", "tall.yaml"});
    EXPECT_EQ(r.code, 2) << r.out << r.err;
}

// validate says of a document what print says of it on the same paper, and refuses what print
// refuses.
TEST_F(Program, ValidateWarnsAndRefusesAsPrintDoes) {
    const auto lines = [](int n) {
        std::string doc = "version: 1\nblocks:\n";
        for (int i = 0; i < n; ++i) doc += "  - {type: text, text: \"Line " + std::to_string(i) + " of a long list\"}\n";
        return doc;
    };
    t.put("four.yaml", lines(1000));
    t.put("long.yaml", lines(400));
    t.put("empty.yaml", kEmpty);
    t.put("fine.yaml", lines(3));

    // Over 3 m on 58 mm paper: print refuses it, and validate says print would, in words of its own.
    Ran p = run({"print", "-p", "58", "four.yaml", "-n"});
    ASSERT_EQ(p.code, 1) << p.err;
    const std::string about = "scrivlet: this receipt is about ";
    const size_t at = p.err.find(about);
    ASSERT_NE(at, std::string::npos) << p.err;
    const std::string length = p.err.substr(at + about.size(), p.err.find(" long", at) - at - about.size());
    EXPECT_EQ(p.err.substr(at), about + length + " long, so it wasn't printed: scrivlet sends more than 3 m only with "
                                "--force. Check it with -o FILE.png first\n");
    Ran v = run({"validate", "-p", "58", "fine.yaml", "four.yaml", "empty.yaml"});
    EXPECT_EQ(v.code, 1) << v.err;
    EXPECT_EQ(v.err, "four.yaml: failed\n  this receipt is about " + length +
                         " long, so it would be refused by print: scrivlet sends more than 3 m only with --force\n");
    // The documents beside it are still checked, with the warnings print gives.
    EXPECT_EQ(v.out, "fine.yaml: ok\nempty.yaml: ok (1 warning)\n  warning: blocks: is empty, so the receipt is a blank "
                     "strip\n");
    p = run({"preview", "empty.yaml", "-o", "empty.png"});
    EXPECT_NE(p.err.find("warning: blocks: is empty, so the receipt is a blank strip\n"), std::string::npos) << p.err;

    // Over 1 m: the same warning from both; --force lets validate pass the long one too.
    p = run({"print", "long.yaml", "-n"});
    ASSERT_EQ(p.code, 0) << p.err;
    const std::string warning = p.err.substr(0, p.err.find('\n') + 1);
    EXPECT_TRUE(warning.starts_with("warning: this receipt is about 1.")) << p.err;
    v = run({"validate", "long.yaml"});
    EXPECT_EQ(v.code, 0) << v.err;
    EXPECT_EQ(v.out, "long.yaml: ok (1 warning)\n  " + warning);
    v = run({"validate", "-p", "58", "four.yaml", "--force"});
    EXPECT_EQ(v.code, 0) << v.err;
    EXPECT_TRUE(v.out.starts_with("four.yaml: ok (1 warning)\n  warning: this receipt is about 3.")) << v.out;

    // --strict names the source with the missing characters, and the others are still judged.
    t.put("han.yaml", "version: 1\nblocks:\n  - 日本語\n");
    v = run({"validate", "--strict", "fine.yaml", "han.yaml", "empty.yaml"});
    EXPECT_EQ(v.code, 5) << v.err;
    EXPECT_TRUE(v.err.starts_with("han.yaml: failed\n  --strict: no font has 日")) << v.err;
    EXPECT_TRUE(v.out.starts_with("fine.yaml: ok\nempty.yaml: ok")) << v.out;
    v = run({"--json", "validate", "--strict", "han.yaml", "nosuch.yaml"});
    EXPECT_EQ(v.code, 4);
    EXPECT_EQ(jq(".exit, [.results[] | [.source, .exit]]", v.out), "4\n[[\"han.yaml\",5],[\"nosuch.yaml\",4]]");
}

TEST_F(Program, ABannerTooLongForPaperFailsWithinItsMemory) {
    // 3,000 capitals make a strip of about a million rows (650 MB of grey): refused with the
    // block's own message before any of it is made, under half a gigabyte of address space.
    if (support::kSanitized) GTEST_SKIP() << "the sanitizers reserve terabytes of address space";
    t.put("banner.yaml", "version: 1\nblocks:\n  - type: banner\n    text: " + std::string(3000, 'W') + "\n");
    env = "prlimit --as=536870912";
    const Ran r = run({"preview", "banner.yaml", "-o", "banner.png"});
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_NE(r.err.find("blocks[0]: the block would be "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(" rows tall, more than 6 m of paper (48000 rows)"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("alloc"), std::string::npos) << r.err;
}

// A document whose ESC/POS job is a few hundred kilobytes.
std::string longJobDoc() {
    std::string doc = "version: 1\nblocks:\n";
    for (int i = 0; i < 100; ++i) doc += "  - {type: text, text: \"Line " + std::to_string(i) + "\"}\n";
    return doc;
}

TEST_F(Program, AFullDiskLeavesThePreviousOutputWhole) {
    t.put("doc.yaml", longJobDoc());
    t.put("old.bin", std::string(3000, 'o'));
    ASSERT_EQ(std::system(("mkdir " + shellQuote(t.p("full"))).c_str()), 0);
    // After the run: its exit code, the output as it is, and what else is in its folder.
    const std::string after = "echo $? >" + shellQuote(t.p("rc")) + "\n" + "cp " + shellQuote(t.p("full/job.bin")) +
                              " " + shellQuote(t.p("after.bin")) + "\n" + "ls -a " + shellQuote(t.p("full")) + " >" +
                              shellQuote(t.p("listing")) + "\n";
    // A small file system of its own, in a mount namespace of the test's own: the old output,
    // then a filler taking the rest of the room.
    t.put("full.sh", "mount -t tmpfs -o size=256k tmpfs " + shellQuote(t.p("full")) + " || exit 90\n" + "cp " +
                         shellQuote(t.p("old.bin")) + " " + shellQuote(t.p("full/job.bin")) + " || exit 91\n" +
                         "dd if=/dev/zero of=" + shellQuote(t.p("full/filler")) + " bs=4k 2>/dev/null\n" + "(" +
                         program({"preview", "doc.yaml", "-o", "full/job.bin"}) + ")" + outputs() + "\n" + after);
    const std::string unshare = geteuid() == 0 ? "unshare -m" : "unshare -rm";
    std::string full = "no space left on device", listing = ".\n..\nfiller\njob.bin\n";
    if (std::system((unshare + " sh " + shellQuote(t.p("full.sh")) + " 2>/dev/null").c_str()) != 0) {
        // No mount namespace here (inside a chroot, say): the kernel refuses the write instead,
        // past a file size limit, with SIGXFSZ ignored.
        full = "file too large", listing = ".\n..\njob.bin\n";
        t.put("full/job.bin", t.read("old.bin"));
        t.put("limit.sh", "(trap '' XFSZ; ulimit -f 4; " + program({"preview", "doc.yaml", "-o", "full/job.bin"}) +
                              ")" + outputs() + "\n" + after);
        ASSERT_EQ(std::system(("sh " + shellQuote(t.p("limit.sh"))).c_str()), 0);
    }
    EXPECT_EQ(t.read("rc"), "4\n") << t.read(".err");
    EXPECT_NE(t.read(".err").find("writing full/job.bin: "), std::string::npos) << t.read(".err");
    EXPECT_NE(t.read(".err").find(full), std::string::npos) << t.read(".err");
    EXPECT_EQ(t.read("after.bin"), std::string(3000, 'o'));
    EXPECT_EQ(t.read("listing"), listing);  // no temporary file left
}

TEST_F(Program, AKilledRunLeavesThePreviousOutputWhole) {
    t.put("doc.yaml", longJobDoc());
    t.put("job.bin", std::string(3000, 'o'));
    // The kernel ends the run with SIGXFSZ once it writes past 8 blocks of file, mid-write.
    const std::string cmd = "(ulimit -f 8; " + program({"preview", "doc.yaml", "-o", "job.bin"}) + ")" + outputs();
    const int status = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGXFSZ);
    EXPECT_EQ(t.read("job.bin"), std::string(3000, 'o'));
    // And without the limit the job replaces it.
    Ran r = run({"preview", "doc.yaml", "-o", "job.bin"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_GT(t.read("job.bin").size(), 100000u);
}

TEST_F(Program, OutputsThatAreInputsOrNotFilesAreRefused) {
    const std::string doc = "version: 1\nblocks:\n  - {type: text, text: Hi}\n";
    t.put("src.yaml", doc);
    auto link = [&](const std::string& how, const std::string& from, const std::string& to) {
        ASSERT_EQ(
            std::system(
                ("cd " + shellQuote(t.root) + " && ln " + how + " " + shellQuote(from) + " " + shellQuote(to)).c_str()),
            0);
    };
    // A hard link to the source: another name, the same file.
    link("", "src.yaml", "h.png");
    Ran r = run({"preview", "src.yaml", "-o", "h.png"});
    EXPECT_EQ(r.code, 4);
    EXPECT_EQ(r.err, "scrivlet: h.png is an input of this run, so it is not overwritten; name another file with -o\n");
    EXPECT_EQ(t.read("src.yaml"), doc);
    // The same for --data and for the mascot picture named by its variable.
    t.put("card.yaml", "version: 1\nkind: template\nname: card\nparams:\n  title: {type: text}\n"
                       "blocks:\n  - {type: text, text: \"{{title}}\"}\n");
    t.put("data.yaml", "title: Hello\n");
    link("", "data.yaml", "d.png");
    r = run({"preview", "card.yaml", "-d", "data.yaml", "-o", "d.png"});
    EXPECT_EQ(r.code, 4) << r.err;
    EXPECT_EQ(t.read("data.yaml"), "title: Hello\n");
    t.put("mascot.png", "not even a picture");
    link("", "mascot.png", "m.png");
    env = "SCRIVLET_MASCOT=" + shellQuote(t.p("mascot.png"));
    r = run({"preview", "src.yaml", "-o", "m.png"});
    EXPECT_EQ(r.code, 4) << r.err;
    EXPECT_EQ(t.read("mascot.png"), "not even a picture");
    env.clear();

    // A pipe is refused before anything is written or rendered, not waited on.
    ASSERT_EQ(std::system(("mkfifo " + shellQuote(t.p("fifo.png"))).c_str()), 0);
    const std::string cmd = "timeout " + std::to_string(support::kHang.count()) + " sh -c " +
                            shellQuote(program({"preview", "src.yaml", "-o", "fifo.png"})) +
                            " </dev/null" + outputs();
    const int status = std::system(cmd.c_str());
    EXPECT_EQ(WEXITSTATUS(status), 4);
    EXPECT_EQ(t.read(".err"),
              "scrivlet: -o fifo.png is not a regular file (a pipe, a device or a folder); name a file, or - for "
              "stdout\n");

    // A link to nothing would make a file wherever it points: refused. A link to a file is
    // written through and stays a link.
    link("-s", "elsewhere/new.png", "dangling.png");
    r = run({"preview", "src.yaml", "-o", "dangling.png"});
    EXPECT_EQ(r.code, 4);
    EXPECT_EQ(r.err, "scrivlet: -o dangling.png is a link to nothing; name the file itself\n");
    EXPECT_FALSE(std::filesystem::exists(t.p("elsewhere")));
    t.put("real.png", "old");
    link("-s", "real.png", "alias.png");
    r = run({"preview", "src.yaml", "-o", "alias.png"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(std::filesystem::is_symlink(t.p("alias.png")));
    EXPECT_EQ(png("real.png").substr(0, 6), "L 576 ");
}

TEST_F(Program, EveryFileARenderReadsIsAnInput) {
    const std::string refused = " is an input of this run, so it is not overwritten; name another file with -o\n";
    auto link = [&](const std::string& from, const std::string& to) {
        ASSERT_EQ(std::system(("ln -s " + shellQuote(t.p(from)) + " " + shellQuote(t.p(to))).c_str()), 0);
    };
    // Pictures made by the program itself.
    t.put("art.yaml", "version: 1\nblocks:\n  - {type: text, text: Logo}\n");
    for (const char* pic : {"logo.png", "pic.png", "home/.config/scrivlet/brands/acme.png"}) {
        std::filesystem::create_directories(std::filesystem::path(t.p(pic)).parent_path());
        ASSERT_EQ(run({"preview", "art.yaml", "-o", pic}).code, 0) << pic;
    }
    const std::string logo = t.read("logo.png"), pic = t.read("pic.png");

    // The logo beside its document, and the preview's own name for it.
    t.put("logo.yaml", "version: 1\nblocks:\n  - {type: logo, src: logo.png}\n");
    Ran r = run({"preview", "logo.yaml"});
    EXPECT_EQ(r.code, 4) << r.err;
    EXPECT_EQ(r.err, "scrivlet: logo.png" + refused);
    EXPECT_EQ(t.read("logo.png"), logo);
    // A picture of an image block.
    t.put("photo.yaml", "version: 1\nblocks:\n  - {type: image, src: pic.png}\n");
    r = run({"preview", "photo.yaml", "-o", "pic.png"});
    EXPECT_EQ(r.code, 4) << r.err;
    EXPECT_EQ(t.read("pic.png"), pic);

    // A brand kit and its logo, a user template and an x- block, named by a link too.
    t.put("home/.config/scrivlet/brands/acme.yaml", "name: Acme\nlogo: acme.png\n");
    t.put("home/.config/scrivlet/templates/card.yaml",
          "version: 1\nkind: template\nname: card\npositional: text\nparams:\n  text: {type: text}\n"
          "blocks:\n  - type: heading\n    text: \"{{text}}\"\n");
    t.put("home/.config/scrivlet/blocks/badge.yaml",
          "version: 1\nkind: template\nname: badge\nblocks:\n  - type: text\n    text: badge\n");
    link("home/.config/scrivlet/brands/acme.yaml", "kit.png");
    link("home/.config/scrivlet/templates/card.yaml", "card-link.png");
    link("home/.config/scrivlet/blocks/badge.yaml", "badge-link.png");
    t.put("branded.yaml", "version: 1\nbrand: acme\nblocks:\n  - {type: logo}\n  - {type: x-badge}\n");
    const std::string kitLogo = t.read("home/.config/scrivlet/brands/acme.png");
    struct Case {
        std::vector<std::string> words;
        std::string target, file;
    } cases[] = {
        {{"preview", "branded.yaml"}, t.p("home/.config/scrivlet/brands/acme.png"), "home/.config/scrivlet/brands/acme.png"},
        {{"preview", "branded.yaml"}, "kit.png", "home/.config/scrivlet/brands/acme.yaml"},
        {{"preview", "branded.yaml"}, "badge-link.png", "home/.config/scrivlet/blocks/badge.yaml"},
        {{"card", "Hello"}, "card-link.png", "home/.config/scrivlet/templates/card.yaml"},
    };
    for (const Case& c : cases) {
        const std::string before = t.read(c.file);
        std::vector<std::string> words = c.words;
        words.insert(words.end(), {"-o", c.target});
        r = run(words);
        EXPECT_EQ(r.code, 4) << c.target << ": " << r.err;
        EXPECT_EQ(r.err, "scrivlet: " + c.target + refused) << c.target;
        EXPECT_EQ(t.read(c.file), before) << c.file;
    }
    // Elsewhere the same documents write.
    EXPECT_EQ(run({"preview", "branded.yaml", "-o", "fine.png"}).code, 0);
    EXPECT_EQ(run({"preview", "logo.yaml", "-o", "fine.png"}).code, 0);
}

TEST_F(Program, StandardOutputThatCantBeWrittenIsAnOutputFailure) {
    t.put("day.yaml", "version: 1\nblocks:\n  - {type: text, text: Hi}\n");
    const int status =
        std::system((program({"preview", "day.yaml", "-o", "-"}) + " </dev/null >/dev/full 2>" + shellQuote(t.p(".err"))).c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 4);
    EXPECT_EQ(t.read(".err"), "scrivlet: write stdout: no space left on device\n");
}

TEST_F(Program, EveryCommandFailsWhenStandardOutputCantBeWritten) {
    t.put("day.yaml", "version: 1\nblocks:\n  - {type: text, text: Hi}\n");
    const std::vector<std::vector<std::string>> cases = {
        {"blocks"},
        {"blocks", "table"},
        {"templates"},
        {"templates", "show", "note"},
        {"schema", "table"},
        {"styles"},
        {"version"},
        {"--json", "note", "hi", "-n"},
        {"--json", "validate", "day.yaml"},
        {"--json", "preview", "day.yaml", "-o", "day.png"},
        {"agents", "--list"},
    };
    for (const auto& words : cases) {
        const std::string shown = text::Join(words, " ");
        const int status = std::system(
            (program(words) + " </dev/null >/dev/full 2>" + shellQuote(t.p(".err"))).c_str());
        ASSERT_TRUE(WIFEXITED(status)) << shown;
        EXPECT_EQ(WEXITSTATUS(status), 4) << shown;
        // With --json too the reason reaches standard error, the one stream left.
        EXPECT_EQ(t.read(".err"), "scrivlet: write stdout: no space left on device\n") << shown;
    }
    // A command that failed for a reason of its own keeps its code and says it.
    const int status =
        std::system((program({"validate", "nosuch.yaml"}) + " </dev/null >/dev/full 2>" + shellQuote(t.p(".err"))).c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(t.read(".err").find("nosuch.yaml"), std::string::npos) << t.read(".err");
}

TEST_F(Program, ControlCharactersInMessagesReachTheTerminalEscaped) {
    const std::string dir = "in\x1b]0;owned\x07\x1b[2J";
    t.mkdir(dir);
    t.put(dir + "/bad.yaml", "version: 1\nblocks:\n  - {type: \"nosuch\\e[2J\"}\n");
    Ran r = run({"preview", dir + "/bad.yaml", "-o", "x.png"});
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\x07'), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("nosuch\\x1b[2J"), std::string::npos) << r.err;
    r = run({"print", dir + "/missing.yaml"});
    EXPECT_EQ(r.code, 4);
    EXPECT_EQ(r.err, "scrivlet: no such file: in\\x1b]0;owned\\a\\x1b[2J/missing.yaml\n");
    // validate's verdicts are messages on standard output.
    t.put(dir + "/ok.yaml", "version: 1\nblocks:\n  - Hi\n");
    r = run({"validate", dir + "/ok.yaml"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "in\\x1b]0;owned\\a\\x1b[2J/ok.yaml: ok\n");
    // Line breaks, tabs and letters of every script are text, not controls.
    r = run({"print", "שלום\tdir/x.yaml"});
    EXPECT_EQ(r.err, "scrivlet: no such file: שלום\tdir/x.yaml\n");
}

TEST_F(Program, AKilledRunsTemporaryFileIsClearedLater) {
    t.put("doc.yaml", longJobDoc());
    // Killed mid-write (past 8 blocks of file): its temporary file names it.
    const std::string cmd = "(ulimit -f 8; " + program({"preview", "doc.yaml", "-o", "job.bin"}) + ")" + outputs();
    const int status = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 128 + SIGXFSZ);
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(t.root)) {
        const std::string n = e.path().filename().string();
        if (n.starts_with(".scrivlet-") && n.ends_with(".tmp")) left.push_back(n);
    }
    ASSERT_EQ(left.size(), 1u);
    EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(left[0][10]))) << left[0];
    // Once it is old enough to be nobody's work in progress, the next write beside it clears it.
    ASSERT_EQ(std::system(("touch -d '-2 minutes' " + shellQuote(t.p(left[0]))).c_str()), 0);
    Ran r = run({"preview", "doc.yaml", "-o", "job.bin"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_FALSE(std::filesystem::exists(t.p(left[0])));
}

TEST_F(Program, OutputSettingsThatDontReadAreSaid) {
    t.put("doc.yaml", "version: 1\nblocks:\n  - {type: text, text: Hi}\n");
    t.put("c.yaml", "output:\n  threshold: .nan\n  cut_feed: .inf\n");
    Ran r = run({"preview", "doc.yaml", "--config", "c.yaml", "-o", "job.bin"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err,
              "warning: output.threshold: \".nan\" isn't a whole number, so it is not used (c.yaml:2)\n"
              "warning: output.cut_feed: \".inf\" isn't a whole number, so it is not used (c.yaml:3)\n"
              "wrote job.bin (576×46 dots, 6 mm long)\n");
    // A picture has no job: only the threshold is said.
    r = run({"preview", "doc.yaml", "--config", "c.yaml", "-o", "doc.png"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')),
              "warning: output.threshold: \".nan\" isn't a whole number, so it is not used (c.yaml:2)");
    EXPECT_EQ(r.err.find("cut_feed"), std::string::npos) << r.err;
}

TEST_F(Program, FontFilesThatCantBeUsedAreSaidOnce) {
    t.put("hi.yaml", "version: 1\nblocks:\n  - {type: text, text: \"\u05e9\u05dc\u05d5\u05dd\"}\n");
    t.put("cfg/fonts.yaml", "fonts:\n  system: false\n  fallback: [gone.ttf, gone.ttf]\n  scripts: {hebrew: junk.ttf}\n");
    t.put("cfg/junk.ttf", "not a font");
    // The settings file is named by a relative path; its fonts are still files beside it.
    Ran r = run({"preview", "hi.yaml", "--config", "cfg/fonts.yaml"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("warning: fonts.fallback: " + t.p("cfg/gone.ttf") + " is left out: there is no such file\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("warning: fonts.scripts.hebrew: " + t.p("cfg/junk.ttf") +
                         " is left out: it isn't a font scrivlet can read\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("gone.ttf"), r.err.rfind("gone.ttf")) << "said once: " << r.err;
    // A font there and readable is used, with nothing said about it.
    std::system(("cp /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf " + shellQuote(t.p("cfg/hebrew.ttf"))).c_str());
    t.put("cfg/fonts.yaml", "fonts:\n  system: false\n  scripts: {hebrew: hebrew.ttf}\n");
    r = run({"preview", "hi.yaml", "--config", "cfg/fonts.yaml", "--strict"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;
}

TEST_F(Program, TemplatesWithParametersFromTheCommandLine) {
    t.put("params.json", "{\"big\": true}");
    Ran r = run({"text", "Hi", "-d", "params.json", "-o", "big.png"});
    EXPECT_EQ(r.code, 0) << r.err;
    r = run({"text", "Hi", "-o", "small.png"});
    EXPECT_EQ(r.code, 0) << r.err;
    // --big sets the text as large as it fits: a taller page.
    const std::string big = png("big.png"), small = png("small.png");
    EXPECT_GT(std::stoi(big.substr(6)), std::stoi(small.substr(6))) << big << " / " << small;
    t.put("words.txt", "Plain words, piped in\n");
    r = run({"-o", "plain.png"}, "words.txt");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err.substr(0, 15), "wrote plain.png");
    r = run({"text", "--example", "nope", "-n"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "scrivlet: template text has no example \"nope\" (examples: hello, big)\n");
}

TEST_F(Program, LongKickerEndsWithAnEllipsisBesideTheMeta) {
    t.put("kicker.yaml",
          "version: 1\nblocks:\n  - type: header\n    icon: list-checks\n    kicker: A rather long kicker label here\n"
          "    meta: Sat 20 Dec\n    title: Errands\n");
    Ran r = run({"preview", "kicker.yaml", "-p", "58"});
    ASSERT_EQ(r.code, 0) << r.err;
    // No ink reaches the margin at the paper's edge (20 dots at 58 mm).
    const std::vector<Band> b = bands("kicker.png");
    ASSERT_FALSE(b.empty());
    for (const Band& band : b) EXPECT_LT(band.right, 384 - 20) << "rows " << band.top << "-" << band.bottom;
    // The shortened kicker and the meta share the top line.
    const std::vector<std::string> lines = ocr("kicker.png");
    ASSERT_GE(lines.size(), 2u);
    EXPECT_NE(lines[0].find("RATHER LONG"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("Sat 20 Dec"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[0].find("HERE"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("Errands"), std::string::npos) << lines[1];
}

TEST_F(Program, TouchingSpansWrapAsOneWord) {
    // At 58 mm the example's "go *early*." reaches the margin: the full stop goes with the word.
    Ran r = run({"preview", std::string(SCRIVLET_SOURCE_DIR) + "/docs/example.yaml", "-p", "58", "-o", "ex.png"});
    ASSERT_EQ(r.code, 0) << r.err;
    // A full stop alone at the start of a line is a band of a few dots.
    for (const Band& band : bands("ex.png"))
        EXPECT_GT(band.right - band.left, 12) << "rows " << band.top << "-" << band.bottom;
    bool early = false;
    for (const std::string& l : ocr("ex.png")) {
        if (l.find("early") == std::string::npos) continue;
        early = true;
        EXPECT_EQ(l.substr(0, 5), "early") << l;
    }
    EXPECT_TRUE(early);
}

// Keywords never decide the direction: an Arabic checklist under a heading that says
// align: right and has an English id reads right to left, its boxes on the right.
TEST_F(Program, ArabicDocumentReadsRightToLeftWhateverItsKeywordsSay) {
    const std::string blocks =
        "blocks:\n  - {type: heading, id: shopping, align: right, size: l, text: قائمة التسوق}\n"
        "  - {type: checklist, id: list, rules: false, items: [حليب, خبز, بيض]}\n";
    t.put("ar.yaml", "version: 1\n" + blocks);
    t.put("ltr.yaml", "version: 1\ndir: ltr\n" + blocks);
    for (const char* name : {"ar", "ltr"}) {
        Ran r = run({"preview", std::string(name) + ".yaml"});
        ASSERT_EQ(r.code, 0) << r.err;
    }
    const std::vector<Band> ar = bands("ar.png"), ltr = bands("ltr.png");
    ASSERT_EQ(ar.size(), 4u);
    ASSERT_EQ(ltr.size(), 4u);
    // The heading is on the right in both; the items' boxes at the right margin (28 dots) in
    // the Arabic page, at the left one when the direction is forced.
    for (const std::vector<Band>* page : {&ar, &ltr}) EXPECT_GT((*page)[0].left, 288);
    for (size_t i = 1; i < 4; ++i) {
        EXPECT_NEAR(ltr[i].left, 28, 6) << "item " << i;
        EXPECT_LT(ltr[i].right, 288) << "item " << i;
        // The box is the left one's mirror image.
        EXPECT_EQ(ar[i].right, 575 - ltr[i].left) << "item " << i;
        EXPECT_GT(ar[i].left, 288) << "item " << i;
    }
}

// A chip too long for the line is cut with "…", its capitals as tall as the section title's,
// and said.
TEST_F(Program, ALongChipKeepsItsCapitalsAndIsCut) {
    t.put("chips.yaml",
          "version: 1\ntune: {section: pill}\nblocks:\n  - {type: section, text: Fruit and vegetables}\n"
          "  - {type: chips, items: ['FRESH BREAD AND MILK FROM THE FARM SHOP INSIDE THE OLD MARKET HALL']}\n");
    Ran r = run({"preview", "chips.yaml"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("the chip \"FRESH BREAD AND MILK FROM THE FARM SHOP INSIDE THE OLD MARKET HALL\" is too "
                         "long for the line; it is cut to \"FRESH BREAD"),
              std::string::npos)
        << r.err;
    // In each band, the rows of the columns 50-120 that hold both colours: the letters' rows
    // (white capitals in the black pill, black capitals in the outlined chip; solid rows of
    // the pill and the chip's border rows hold one colour).
    std::istringstream in(perBand("chips.png", "    print(sum(len(set(px[x, y] < 128 for x in range(50, 120))) == 2 "
                                               "for y in range(top, bottom + 1)))\n"));
    int section = 0, chip = 0;
    ASSERT_TRUE(in >> section >> chip);
    EXPECT_GT(section, 10);
    EXPECT_GE(chip, section);
    // The chip stays within the margins.
    const std::vector<Band> b = bands("chips.png");
    ASSERT_EQ(b.size(), 2u);
    EXPECT_GE(b[1].left, 28);
    EXPECT_LE(b[1].right, 576 - 28);
}

// The handwritten quote's short rule stands below the descenders of its last line, with
// white rows between, as the modern one does.
TEST_F(Program, TheQuoteRuleClearsTheLastLinesInk) {
    const char* texts[] = {"We are almost done.", "All shall be well", "Λίγη υπομονή"};
    for (const char* style : {"handwritten", "modern"}) {
        for (const char* text : texts) {
            t.put("q.yaml", std::string("version: 1\nstyle: ") + style +
                                "\nblocks:\n  - {type: quote, mark: false, text: '" + text + "', cite: Nan}\n");
            Ran r = run({"preview", "q.yaml"});
            ASSERT_EQ(r.code, 0) << r.err;
            // Bands: the quote's lines, the rule (about 60 dots wide, centred), the cite.
            const std::vector<Band> b = bands("q.png");
            ASSERT_GE(b.size(), 3u) << style << ": " << text;
            const Band& rule = b[b.size() - 2];
            EXPECT_NEAR(rule.right - rule.left, 60, 8) << style << ": " << text;
            EXPECT_NEAR((rule.left + rule.right) / 2, 288, 4) << style << ": " << text;
            EXPECT_GE(rule.top - b[b.size() - 3].bottom - 1, 8) << style << ": " << text;
        }
    }
}

// Headers wider than their narrowed column are cut, not printed into each other, and said.
TEST_F(Program, TableHeadersNeverRunIntoEachOther) {
    t.put("table.yaml",
          "version: 1\nblocks:\n  - type: table\n    columns: [Product, SKU, Name]\n"
          "    rows: [[Mug, ABC-1234567-XYZ-0001-LONG, 'Stoneware mug, glazed']]\n");
    Ran r = run({"preview", "table.yaml"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("the headers \"PRODUCT\" and \"SKU\" would overlap; \"PRODUCT\" is cut to \"PR"),
              std::string::npos)
        << r.err;
    // The header band: three runs of ink, at least 12 white columns apart.
    std::istringstream runs(perBand("table.png",
                                    "    runs = []\n    for x in range(w):\n"
                                    "        if not any(px[x, y] < 128 for y in range(top, bottom + 1)): continue\n"
                                    "        if runs and x - runs[-1][1] <= 12: runs[-1][1] = x\n"
                                    "        else: runs.append([x, x])\n"
                                    "    print(' '.join('%d-%d' % (a, b) for a, b in runs))\n"));
    std::string header;
    ASSERT_TRUE(std::getline(runs, header));
    EXPECT_EQ(std::count(header.begin(), header.end(), '-'), 3) << header;
}

// Without a cut, the job still feeds the last lines out by the cut's feed, to tear them off.
TEST_F(Program, NoCutJobsEndWithTheCutsFeed) {
    t.put("day.yaml", "version: 1\nblocks:\n  - {type: text, text: Last line}\n");
    Ran r = run({"print", "day.yaml", "-o", "cut.bin"});
    ASSERT_EQ(r.code, 0) << r.err;
    r = run({"print", "day.yaml", "--no-cut", "-o", "torn.bin"});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string cut = t.read("cut.bin"), torn = t.read("torn.bin");
    EXPECT_EQ(cut.substr(cut.size() - 4), std::string("\x1D\x56\x42\x40", 4));
    EXPECT_EQ(torn.substr(torn.size() - 3), std::string("\x1B\x4A\x40", 3));
    EXPECT_EQ(torn.find("\x1D\x56"), std::string::npos);
    // The configured cut feed is the distance.
    t.put("home/.config/scrivlet/config.yaml", "output:\n  cut_feed: 100\n  feed_after: 2\n");
    r = run({"print", "day.yaml", "--no-cut", "-o", "far.bin"});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string far = t.read("far.bin");
    EXPECT_EQ(far.substr(far.size() - 6), std::string("\x1B\x64\x02\x1B\x4A\x64", 6));
}

// Without one printer to compare with (none set up, several and none chosen, a default that
// names no entry) a preview or a validate has no paper note and does not fail.
TEST_F(Program, NoPaperNoteWithoutAChosenPrinter) {
    t.put("day.yaml", "version: 1\nblocks:\n  - Back at noon\n");
    const char* configs[] = {
        "",
        "printers:\n  a: {type: file, path: a.bin, paper: 58}\n  b: {type: file, path: b.bin, paper: 58}\n",
        "printer: gone\nprinters:\n  a: {type: file, path: a.bin, paper: 58}\n",
    };
    for (const char* cfg : configs) {
        t.put("home/.config/scrivlet/config.yaml", cfg);
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"preview", "day.yaml", "-o", "day.png"}, {"validate", "day.yaml"}}) {
            const Ran r = run(args);
            EXPECT_EQ(r.code, 0) << cfg << r.err;
            EXPECT_EQ((r.out + r.err).find("mm paper"), std::string::npos) << cfg << r.out << r.err;
        }
    }
}

// A dry run of a print, and validate, fail exactly where the print would: they lay the page out
// on the chosen printer's paper. A preview keeps its width and says once that the printer's
// differs; validate says so only of a width the document sets itself, which print needs -p for.
TEST_F(Program, DryRunOfAPrintLaysOutOnThePrintersPaper) {
    t.put("home/.config/scrivlet/config.yaml", "printers:\n  dump: {type: file, path: job.bin, paper: 58}\n");
    // 462 modules: they fit 576 dots, not 384.
    t.put("bc.yaml", "version: 1\nblocks:\n  - {type: barcode, data: \"ORDER-2026-000123456789-ABCDEFGHIJKLM\"}\n");
    const Ran print = run({"print", "bc.yaml"});
    EXPECT_EQ(print.code, 2) << print.err;
    EXPECT_NE(print.err.find("only 336 fit"), std::string::npos) << print.err;
    EXPECT_FALSE(std::filesystem::exists(t.p("home/.config/scrivlet/job.bin")));
    const Ran dry = run({"print", "bc.yaml", "-n"});
    EXPECT_EQ(dry.code, print.code);
    EXPECT_EQ(dry.err, print.err);
    EXPECT_EQ(run({"bc.yaml", "-n"}).err, print.err);

    // What fits is measured at the printer's width, and so is a template's page.
    Ran r = run({"--json", "-n", "note", "hi"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(jq("[.width, (.warnings | length)]", r.out), "[384,0]");

    const std::string note = "warning: the default printer dump uses 58 mm paper; this is 80 mm: add -p 58\n";
    r = run({"preview", "bc.yaml"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(png("bc.png").substr(0, 6), "L 576 ");
    EXPECT_NE(r.err.find(note), std::string::npos) << r.err;
    r = run({"validate", "bc.yaml"});
    EXPECT_EQ(r.code, 2) << r.out;
    EXPECT_NE(r.err.find("only 336 fit"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("add -p 58"), std::string::npos) << r.err;
    r = run({"--json", "preview", "note", "hi", "-o", "n.png"});
    EXPECT_EQ(jq("[.width, .warnings[0].message]", r.out),
              "[576,\"the default printer dump uses 58 mm paper; this is 80 mm: add -p 58\"]");

    // validate advises -p only where print needs it: for a width the document sets itself.
    t.put("day.yaml", "version: 1\nblocks:\n  - Back at noon\n");
    t.put("wide.yaml", "version: 1\npaper: 80\nblocks:\n  - Back at noon\n");
    struct Advice {
        std::vector<std::string> args;
        int code;
        bool advised;
    };
    const Advice advice[] = {
        {{"validate", "day.yaml"}, 0, false},
        {{"validate", "note"}, 0, false},
        {{"validate", "wide.yaml"}, 0, true},
        {{"validate", "wide.yaml", "-p", "80"}, 0, false},
        {{"print", "day.yaml", "-n"}, 0, false},
        {{"print", "wide.yaml", "-n"}, 2, false},  // refused, and told to add -p 58
    };
    for (const Advice& a : advice) {
        r = run(a.args);
        EXPECT_EQ(r.code, a.code) << a.args[1] << r.out << r.err;
        EXPECT_EQ((r.out + r.err).find(note) != std::string::npos, a.advised) << a.args[1] << r.out << r.err;
    }
    EXPECT_NE(run({"print", "wide.yaml", "-n"}).err.find("Print it with -p 58"), std::string::npos);
    r = run({"--json", "validate", "day.yaml"});
    EXPECT_EQ(jq(".results[0].warnings", r.out), "[]") << r.out;
    // Said once a run; not for a width chosen with -p, nor one the printer takes.
    r = run({"validate", "wide.yaml", "wide.yaml", "note"});
    EXPECT_NE(r.out.find("  " + note), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(note), r.out.rfind(note)) << r.out;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"preview", "note", "hi", "-p", "80"}, {"preview", "note", "hi", "-p", "58"}}) {
        r = run(args);
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.err.find("warning:"), std::string::npos) << r.err;
    }

    // A printer that can't be chosen fails the dry run as it fails the print; with no printer
    // at all a dry run still checks the document.
    r = run({"print", "bc.yaml", "-n", "-P", "nosuch"});
    EXPECT_EQ(r.code, 3) << r.err;
    EXPECT_EQ(r.err, run({"print", "bc.yaml", "-P", "nosuch"}).err);
    t.put("home/.config/scrivlet/config.yaml", "style: modern\n");
    r = run({"--json", "print", "bc.yaml", "-n"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(jq(".width", r.out), "576");
}

// The packing slip's date, left out, is today's, written as the language writes dates.
TEST_F(Program, PackingSlipPrintsTodaysDate) {
    // The render's clock and this one are read moments apart: either day is fine at midnight.
    const auto day = [] {
        const std::time_t now = std::time(nullptr);
        std::tm tm{};
        localtime_r(&now, &tm);
        char buf[32];
        std::strftime(buf, sizeof buf, "%d %b %Y", &tm);
        std::string s = buf;
        return s[0] == '0' ? s.substr(1) : s;
    };
    const std::string before = day();
    Ran r = run({"packing-slip", "order_number=42", "items=[{name: Mug, price: 9}]", "-o", "slip.png"});
    const std::string after = day();
    ASSERT_EQ(r.code, 0) << r.err;
    std::string text = ocrText("slip.png");
    EXPECT_TRUE(text.find(before) != std::string::npos || text.find(after) != std::string::npos) << text;
    EXPECT_EQ(text.find("true"), std::string::npos) << text;
    // A date given as text prints as it is; false leaves it out.
    r = run({"packing-slip", "order_number=42", "items=[{name: Mug, price: 9}]", "date=Oct 24, 2026", "-o", "given.png"});
    ASSERT_EQ(r.code, 0) << r.err;
    text = ocrText("given.png");
    EXPECT_NE(text.find("Oct 24, 2026"), std::string::npos) << text;
    r = run({"packing-slip", "order_number=42", "items=[{name: Mug, price: 9}]", "date=false", "-o", "none.png"});
    ASSERT_EQ(r.code, 0) << r.err;
    text = ocrText("none.png");
    EXPECT_EQ(text.find(before.substr(before.size() - 4)), std::string::npos) << text;
    EXPECT_EQ(text.find("false"), std::string::npos) << text;
}

// demo all gives seven results: with --json, one JSON value a line, each read on its own.
TEST_F(Program, DemoAllWithJsonWritesJsonLines) {
    const Ran r = run({"--json", "demo", "all", "-o", "demos"});
    ASSERT_EQ(r.code, 0) << r.err;
    std::istringstream in(r.out);
    std::vector<std::string> sources;
    for (std::string line; std::getline(in, line);) {
        EXPECT_EQ(jsonValues(line), 1) << line;
        const std::string got = jq("[.ok, .source, .output]", line);
        sources.push_back(jq(".source", line));
        EXPECT_EQ(got, "[true," + sources.back() + ",\"demos/" + sources.back().substr(1, sources.back().size() - 2) +
                           ".png\"]");
    }
    EXPECT_EQ(sources.size(), 7u) << r.out;
    EXPECT_EQ(r.out.back(), '\n');
    // A failure on the way ends the lines with the error, on a line of its own too.
    t.put("demos2", "a file, not a folder");
    const Ran bad = run({"--json", "demo", "all", "-o", "demos2"});
    EXPECT_EQ(bad.code, 4) << bad.err;
    EXPECT_EQ(jsonValues(bad.out), 1);
    EXPECT_EQ(bad.out.find('\n'), bad.out.size() - 1) << bad.out;
}

// A dark photo on a screen page is smooth grey, but it prints dithered: the solid-black warning
// is the print's, with or without --screen.
TEST_F(Program, ScreenJudgesSolidBlackOnThePrintedPage) {
    const std::string py =
        "import random, sys\nfrom PIL import Image\nrandom.seed(1)\nim = Image.new('L', (400, 300))\n"
        "im.putdata([random.randint(20, 70) for _ in range(400 * 300)])\nim.save(sys.argv[1])\n"
        "Image.new('L', (400, 300), 0).save(sys.argv[2])\n";
    ASSERT_EQ(support::python(py, {t.p("dark.png"), t.p("black.png")}).status, 0);
    t.put("dark.yaml", "version: 1\nblocks:\n  - {type: image, src: dark.png}\n");
    t.put("black.yaml", "version: 1\nblocks:\n  - {type: image, src: black.png}\n");
    for (const char* doc : {"dark", "black"}) {
        const Ran print = run({"preview", std::string(doc) + ".yaml", "-o", "p.png"});
        const Ran screen = run({"preview", std::string(doc) + ".yaml", "--screen", "-o", "s.png"});
        ASSERT_EQ(print.code, 0) << print.err;
        ASSERT_EQ(screen.code, 0) << screen.err;
        const bool solid = std::string(doc) == "black";
        EXPECT_EQ(print.err.find("mm of solid black") != std::string::npos, solid) << print.err;
        EXPECT_EQ(screen.err.find("mm of solid black") != std::string::npos, solid) << screen.err;
        EXPECT_EQ(print.err.substr(0, print.err.find("wrote")), screen.err.substr(0, screen.err.find("wrote")));
    }
}

// Every character that prints as a box is named, a mark on a dotted circle.
TEST_F(Program, MissingCharactersNameEveryBox) {
    t.put("fonts.yaml", "fonts:\n  system: false\n");
    const Ran r = run({"text", "\u0e2a\u0e27\u0e31\u0e2a\u0e14\u0e35\u0e04\u0e23\u0e31\u0e1a", "-n", "--offline",
                       "--config", "fonts.yaml"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("warning: no font has \u0e04 U+0E04, \u0e14 U+0E14, \u0e1a U+0E1A, \u0e23 U+0E23, \u0e27 U+0E27, "
                         "\u0e2a U+0E2A, \u25cc\u0e31 U+0E31, \u25cc\u0e35 U+0E35; they print as boxes."),
              std::string::npos)
        << r.err;
}

// Messages say what happened and what to do: where the fault is written, what becomes of the
// document, how to give what is missing, and files named after the source.
TEST_F(Program, MessagesSayWhatHappens) {
    t.mkdir("somefolder");
    t.put("note.md", "# Groceries\n\n**milk** and eggs\n");
    t.put("empty.md", "\n  \n");
    t.put("paper.yaml", "version: 1\ntitle: Day\npaper: 76\nblocks:\n  - Hi\n");
    t.put("today.yaml", "version: 1\nblocks:\n  - \"{today:ymd}\"\n");
    t.put("card.yaml", "version: 1\nkind: template\nname: card\nparams:\n  to: {type: string, required: true}\n"
                       "blocks:\n  - {type: text, text: \"Dear {{to}}\"}\n");
    expectSaid({
        // Standard input from /dev/null is empty input; other devices and folders are said plainly.
        {{"preview", "-", "-n"}, "", 2, "scrivlet: stdin: invalid\n  the document is empty"},
        {{"text", "-", "-n"}, "", 4, "scrivlet: stdin is empty\n"},
        {{"text", "-", "-n"}, "empty.md", 4, "scrivlet: stdin is empty\n"},
        {{"text", "-", "-n"}, "</dev/zero", 4,
         "scrivlet: reading stdin: it is a device; redirect a file (< notes.txt) or pipe text in\n"},
        {{"preview", "-", "-n"}, "</dev/zero", 4,
         "scrivlet: reading stdin: it is a device; redirect a file (< notes.txt) or pipe text in\n"},
        {{"preview", "-", "-n"}, "<" + t.p("somefolder"), 4,
         "scrivlet: reading stdin: it is a folder; redirect a file (< notes.txt) or pipe text in\n"},
        {{"print", "empty.md", "-n"}, "", 4, "scrivlet: empty.md is empty\n"},
        // Output files suggested for words from a file are named after the file.
        {{"print", "note.md"}, "", 3, "write a file with -o note.png or -o note.bin\n"},
        {{"preview", "note.md"}, "", 0, "wrote note.png ("},
        // Where the fault is written.
        {{"validate", "paper.yaml"}, "", 2, "  paper: 76 mm paper isn't supported (use 80 or 58) [line 3]\n"},
        {{"today.yaml", "-n"}, "", 0,
         "warning: blocks[0]: {today:ymd}: \"ymd\" is no date format, so that word is printed as it stands; use one "
         "of short, iso, long, time"},
        {{"note", "hi", "-n", "--tune", "knockout=-3,chip=xx,hand=99999"}, "", 1,
         "scrivlet: --tune:\n  tune.chip is solid, bold, heavy, dot, not \"xx\"\n"
         "  tune.hand is a number of dots from 0 to 80, not \"99999\"\n"
         "  tune.knockout is a number of dots from 0 to 80, not \"-3\"\n"},
        // How to give what a template lacks.
        {{"preview", "card.yaml", "--example", "nope", "-n"}, "", 1,
         "scrivlet: template card has no example \"nope\" (it has no examples)\n"},
        {{"preview", "card.yaml", "-n"}, "", 2, "scrivlet: card: invalid\n  to: template card needs to (give it as to=...)\n"},
        {{"preview", "card.yaml", "to=Sam", "-n"}, "", 0, "ok: card renders"},
    });
    EXPECT_TRUE(std::filesystem::exists(t.p("note.png")));
    EXPECT_FALSE(std::filesystem::exists(t.p("text.png")));

    // The print help says which Markdown plain text reads, and what prints as written.
    const Ran help = run({"help", "print"});
    EXPECT_NE(help.out.find("**bold**, *italic* and `code` are drawn; other\nMarkdown (# headings, lists) prints as "
                            "written, and spaces and indents close up."),
              std::string::npos)
        << help.out;
}

// What a new user types wrongly gets a message that points the right way.
TEST_F(Program, MessagesPointTheRightWay) {
    t.mkdir("somefolder");
    t.put("note.md", "# Shopping\n\n- milk\n- eggs\n");
    t.put("plain.txt", "Remember: buy milk\n");
    t.put("doc.yaml", "version: 1\nblocks:\n  - Hi\n");
    t.put("data.yaml", "title: x\n");
    t.put("quote.yaml", "version: 1\nblocks:\n  - {type: quote, text: Hi, by: Sam}\n");
    t.put("project/.scrivlet/config.yaml", "style: modern\npaper: 60\n");
    const std::string py = "import sys\nfrom PIL import Image\nImage.new('L', (8, 8), 0).save(sys.argv[1])\n";
    ASSERT_EQ(support::python(py, {t.p("pic.png")}).status, 0);
    t.put("cut.png", t.read("pic.png").substr(0, 40));  // a PNG cut short
    const std::vector<Said> cases = {
        {{"nosuch.yaml"}, "", 1, "scrivlet: unknown command \"nosuch.yaml\" (run scrivlet help)\n"},
        {{"./nosuch"}, "", 1, "scrivlet: unknown command \"./nosuch\" (run scrivlet help)\n"},
        {{"print", "nosuch.yaml"}, "", 4, "scrivlet: no such file: nosuch.yaml\n"},
        {{"updte", "--check"}, "", 1, "scrivlet: unknown command \"updte\" (run scrivlet help)\n"},
        {{"blocks", "--jsn"}, "", 1, "scrivlet: unknown flag --jsn; did you mean --json? (scrivlet help blocks lists its flags)\n"},
        {{"update", "--chek"}, "", 1, "unknown flag --chek; did you mean --check?"},
        {{"help", "printer", "nosuch"}, "", 1, "scrivlet printer has no subcommand \"nosuch\""},
        {{"config", "whcih"}, "", 1, "scrivlet: scrivlet config has no subcommand \"whcih\"; did you mean which?"},
        {{"config", "which", "pritner"}, "", 1, "scrivlet: no setting pritner; did you mean printer?"},
        {{"note", "hi", "-n", "--tune", "section=pil"}, "", 1,
         "scrivlet: --tune: tune.section is pill, bold, outline, rule, bar, tab, not \"pil\"; did you mean pill?\n"},
        {{"quote.yaml", "-n"}, "", 2, "blocks[0].by: unknown field (did you mean cite?) [line 3]"},
        {{"-nx", "note", "hi"}, "", 1, "scrivlet: unknown flag -nx (to print words that start with -, put -- before them)\n"},
        // A document takes no params, however they are given.
        {{"preview", "doc.yaml", "-d", "data.yaml"}, "", 1, "doc is a document, so it takes no params (-d data.yaml)"},
        {{"preview", "doc.yaml", "--example", "foo"}, "", 1, "doc is a document, so it takes no params (--example foo)"},
        {{"doc.yaml", "--scren", "-o", "x.png"}, "", 1, "scrivlet: unknown flag --scren; did you mean --screen?\n"},
        {{"note", "hi", "--scren", "-o", "x.png"}, "", 1, "scrivlet: unknown flag --scren; did you mean --screen?\n"},
        {{"note", "hi", "--fridg", "-n"}, "", 1, "scrivlet: template note has no --fridg flag; did you mean --fridge?\n"},
        {{"list", "items=[a, b", "-n"}, "", 1, "scrivlet: items=[a, b: not a list: did not find expected ',' or ']'"},
        // A value a param gave that doesn't decode is the param's, not the template's.
        {{"packing-slip", "order_number=1", "items=[{name: A, price: abc}]", "-n"}, "", 2,
         "scrivlet: packing_slip: invalid\n  items[0].price: expected a number, got \"abc\"\n"},
        {{"workout", "Legs", "blocks=3", "-n"}, "", 2, "\n  blocks[0]: the template can't use \"3\": text: required; items: required"},
        {{"crib", "X", "facts=5", "-n"}, "", 2, "\n  facts: expected rows, got \"5\""},
        {{"list", "sections=[{title: A}]", "-n"}, "", 2, "scrivlet: list: invalid\n  sections[0].items: required\n"},
        {{"prnt"}, "", 1, "unknown command \"prnt\"; did you mean print?"},
        {{"preview", "somefolder"}, "", 4, "scrivlet: somefolder is a folder; name a document file in it\n"},
        {{"somefolder/"}, "", 1, "scrivlet: unknown command \"somefolder/\" (run scrivlet help)\n"},
        {{"somefolder"}, "", 1, "scrivlet: unknown command \"somefolder\" (run scrivlet help)\n"},
        {{"hello", "--mascot", "nosuch.png", "-n"}, "", 4, "(set by --mascot): open " + t.p("nosuch.png")},
        {{"hello", "--mascot", "cut.png", "-n"}, "", 4,
         "scrivlet: the mascot picture " + t.p("cut.png") + " (set by --mascot): can't decode the image: "},
        {{"hello", "--mascot", "plain.txt", "-n"}, "", 4,
         "scrivlet: the mascot picture " + t.p("plain.txt") +
             " isn't a picture (set by --mascot): use a PNG, JPEG, GIF, BMP, TIFF or WebP file\n"},
        {{"note", "hi", "-n", "--project-dir", "project"}, "", 2,
         "scrivlet: project/.scrivlet/config.yaml:2: paper is 80 or 58, not \"60\"\n"},
        {{"note", "hi", "-n", "--tune", "sectoin=pill"}, "", 1,
         "scrivlet: --tune: unknown tune key \"sectoin\"; did you mean section?"},
        {{"schema", "chekclist"}, "", 1, "no block \"chekclist\"; did you mean checklist?"},
        {{"templates", "shwo", "note"}, "", 1, "NAME; did you mean show?"},
        {{"printer", "stats"}, "", 1, "; did you mean status?"},
        {{"note", "Hi", "--style", "fridge", "-n"}, "", 1,
         "the note's own style is set with style=fridge (or --fridge)"},
        {{"preview", "-", "-n"}, "plain.txt", 2, "to print it as plain text: scrivlet text -"},
        {{"text", "-", "-n"}, "plain.txt", 0, "ok: text renders"},
        {{"print", "note.md", "-n"}, "", 0, "ok: text renders"},
        {{"print", "plain.txt", "-n"}, "", 0, "ok: text renders"},
        {{"print", "pic.png", "-n"}, "", 2, "pic.png is a picture, not a document: print it from a document's image block"},
        {{"print", "-", "-n"}, "pic.png", 2, "stdin is a picture, not a document"},
        // Values a template reads by key or compares with words are checked as a block's fields are.
        {{"crib", "X", "sections=[{title: A, items: [a, b], style: numbred}]", "-n"}, "", 2,
         "scrivlet: crib: invalid\n  sections[0].style: \"numbred\" is not allowed (did you mean numbered?)\n"},
        {{"crib", "X", "sections=[{title: A, itmes: [a, b]}]", "-n"}, "", 2,
         "scrivlet: crib: invalid\n  sections[0].itmes: unknown field (did you mean items?)\n"},
        // Piped items that words keep from being read are said, and so is the empty list.
        {{"todo", "--title", "Weekend", "-n"}, "note.md", 0,
         "warning: standard input was not read, since words were given\nwarning: items: is empty, so the list prints "
         "without it\nok: todo renders"},
        // A note's long text gets the fit block's one warning, its lines left at 6.
        {{"note", std::string(300, 'W'), "-n"}, "", 0,
         "doesn't fit 6 lines even at 36 dots; shorten it or allow more lines\n"},
    };
    expectSaid(cases);
    // The Markdown note prints its words, not a document made of its list.
    const Ran md = run({"print", "note.md", "-o", "md.png"});
    ASSERT_EQ(md.code, 0) << md.err;
    std::string text = ocrText("md.png");
    EXPECT_NE(text.find("Shopping"), std::string::npos) << text;
    EXPECT_NE(text.find("milk"), std::string::npos) << text;
}

}  // namespace
