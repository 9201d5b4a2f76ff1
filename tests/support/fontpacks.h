#pragma once
// Font packs of the tests' own: files with bytes the test makes, release zips written by
// Python's zipfile (or Info-ZIP for zip64), the servers that offer them, and a temporary
// folder to hold it all.
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "../support/fake_http.h"
#include "../support/run.h"
#include "../support/temp.h"
#include "fontfetch/fontfetch.h"
#include "fontfetch/internal.h"

namespace testsupport {

using Ran = support::Ran;
using TempFolder = support::TempDir;
using support::python;
using support::readFile;
using support::runProgram;

// Bytes that deflate barely shrinks, the same for the same seed.
inline std::string noise(std::size_t n, uint32_t seed) {
    std::string s(n, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (char& c : s) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = char(x >> 24);
    }
    return s;
}

// A pack shaped like the catalogue's, with files the test makes: Family-Regular.ttf,
// Family-Bold.ttf when bold, and the licence under licenceMember.
struct TestPack {
    fontfetch::Pack pack;
    std::map<std::string, std::string> bytes;  // by installed name

    TestPack(const std::string& name, const std::string& script, const std::string& family, bool bold = true,
             const std::string& licenceMember = "OFL.txt", std::size_t fontSize = 150000) {
        pack.Name = name;
        pack.Script = script;
        pack.Family = family;
        pack.Version = "1.001";
        pack.Repo = script;
        uint32_t seed = 1;
        for (const char* style : {"Regular", "Bold"}) {
            if (std::string(style) == "Bold" && !bold) break;
            std::string file = family + "-" + style + ".ttf";
            // A TrueType tag first, then bytes of no pattern, so a deflated zip stays big.
            bytes[file] = std::string("\x00\x01\x00\x00", 4) + noise(fontSize - 4, seed++ + uint32_t(family.size()));
            pack.Files.push_back({family + "/unhinted/ttf/" + file, file, int64_t(fontSize),
                                  fontfetch::sum(bytes[file]), std::string(style) == "Bold"});
        }
        std::string lic = family + "-OFL.txt";
        bytes[lic] = "Copyright the " + family + " authors.\nSIL Open Font License 1.1\n";
        pack.Files.push_back({licenceMember, lic, 0, fontfetch::sum(bytes[lic]), false});
    }
    // A catalogue pack with bytes of the test's own: names, members and sizes kept, digests
    // those of the new bytes (font files begin with a TrueType tag).
    TestPack(const fontfetch::Pack& real, std::size_t fontSize) : pack(real) {
        uint32_t seed = 1;
        for (fontfetch::File& f : pack.Files) {
            std::string b = f.Name.ends_with(".txt")
                                ? "Copyright the " + pack.Family + " authors.\nSIL Open Font License 1.1\n"
                                : std::string("\x00\x01\x00\x00", 4) + noise(fontSize - 4, seed++ * 31 + uint32_t(f.Name.size()));
            f.SHA256 = fontfetch::sum(b);
            bytes[f.Name] = std::move(b);
        }
    }
    const std::string& of(const std::string& file) const { return bytes.at(file); }
};

// The catalogue with bytes of the test's own in every pack.
inline std::vector<TestPack> testCatalogue(std::size_t fontSize = 3000) {
    std::vector<TestPack> out;
    for (const fontfetch::Pack& p : fontfetch::Packs()) out.emplace_back(p, fontSize);
    return out;
}

struct ZipMember {
    std::string name;
    std::string bytes;
    char method = 'd';  // d deflated, s stored, b bzip2
};

// A zip written by Python's zipfile at path, the members in order.
inline void pyZip(const std::string& path, const std::vector<ZipMember>& members, const std::string& comment = "") {
    static const char* script = R"(
import sys, zipfile
out, comment, args = sys.argv[1], sys.argv[2], sys.argv[3:]
kinds = {'d': zipfile.ZIP_DEFLATED, 's': zipfile.ZIP_STORED, 'b': zipfile.ZIP_BZIP2}
with zipfile.ZipFile(out, 'w') as z:
    for i in range(0, len(args), 3):
        name, src, method = args[i:i + 3]
        info = zipfile.ZipInfo(name, date_time=(2024, 1, 2, 3, 4, 6))
        info.compress_type = kinds[method]
        with open(src, 'rb') as f:
            z.writestr(info, f.read())
    z.comment = comment.encode()
)";
    std::vector<std::string> args = {path, comment};
    std::vector<std::string> staged;
    for (size_t i = 0; i < members.size(); i++) {
        std::string f = path + ".m" + std::to_string(i);
        std::ofstream(f, std::ios::binary) << members[i].bytes;
        staged.push_back(f);
        args.insert(args.end(), {members[i].name, f, std::string(1, members[i].method)});
    }
    Ran r = python(script, args);
    for (const std::string& f : staged) std::filesystem::remove(f);
    if (r.status != 0) throw std::runtime_error("python could not write " + path);
}

// The members of a release zip of the pack: other files around the pack's own, as the font
// project's zips have them (only the pack's members are ever read).
inline std::vector<ZipMember> releaseMembers(const TestPack& t, char method = 'd') {
    const std::string& fam = t.pack.Family;
    std::vector<ZipMember> m = {{fam + "/README.txt", "read me", method},
                                {fam + "/unhinted/otf/" + fam + "-Regular.otf", "OTTO not this one", method}};
    for (const fontfetch::File& f : t.pack.Files) m.push_back({f.Member, t.of(f.Name), method});
    m.push_back({fam + "/full/variable-ttf/" + fam + "[wght].ttf", noise(3000, 99), method});
    return m;
}

// Writes the pack's release zip into dir under the pack's zip name; returns its path.
inline std::string releaseZip(const std::string& dir, const TestPack& t, char method = 'd') {
    std::filesystem::create_directories(dir);
    std::string path = dir + "/" + t.pack.ZipName();
    pyZip(path, releaseMembers(t, method));
    return path;
}

// A mirror server over a folder, honouring ranges, read afresh on every request; the fault
// hook may answer a request itself (returning true) to misbehave.
class FolderServer {
public:
    explicit FolderServer(std::string dir) : dir_(std::move(dir)) {}
    std::function<bool(const HttpRequest&, HttpConn&)> fault;

    std::string base() const { return srv_.base(); }
    std::vector<HttpRequest> requests() const { return srv_.requests(); }
    void clear() { srv_.clear(); }

private:
    std::string dir_;
    FakeHttp srv_{[this](const HttpRequest& r, HttpConn& c) {
        if (fault && fault(r, c)) return;
        std::string path = dir_ + r.target;
        if (r.target.find("..") != std::string::npos || !std::filesystem::is_regular_file(path))
            return c.reply(404, "Not Found", "no such file");
        serveRange(r, c, readFile(path));
    }};
};

// Python's own file server over a folder (it ignores Range), on a free port of 127.0.0.1.
class PyFileServer {
public:
    explicit PyFileServer(const std::string& dir) {
        const support::Started s = support::startProgram(
            {"/usr/bin/python3", "-u", "-m", "http.server", "0", "--bind", "127.0.0.1", "--directory", dir}, true);
        pid_ = s.pid;
        // "Serving HTTP on 127.0.0.1 port N (http://127.0.0.1:N/) ..."
        std::string line;
        char c;
        while (line.find('\n') == std::string::npos && read(s.out, &c, 1) == 1) line += c;
        close(s.out);
        size_t at = line.find(" port ");
        if (at == std::string::npos) throw std::runtime_error("http.server said: " + line);
        port_ = std::stoi(line.substr(at + 6));
    }
    ~PyFileServer() {
        kill(pid_, SIGTERM);
        int st;
        waitpid(pid_, &st, 0);
    }
    PyFileServer(const PyFileServer&) = delete;
    PyFileServer& operator=(const PyFileServer&) = delete;
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    pid_t pid_ = -1;
    int port_ = 0;
};

}  // namespace testsupport
