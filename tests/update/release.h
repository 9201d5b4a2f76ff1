#pragma once
// A release made for one test: an Ed25519 key pair from openssl, notes signed with it by
// openssl, and a release server on 127.0.0.1 that answers each path as the test says (an
// answer, a status, a redirect, gzip, a stall).
#include <sys/stat.h>
#include <zlib.h>

#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "support/fake_http.h"
#include "support/run.h"
#include "support/temp.h"

namespace updatetest {

// Runs openssl with the arguments; fails the test when it fails.
inline std::string openssl(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"openssl"};
    argv.insert(argv.end(), args.begin(), args.end());
    support::Ran r = support::runProgram(argv);
    if (r.status != 0) throw std::runtime_error("openssl failed: " + args[0]);
    return r.out;
}

// A key pair of the test's own; the private half never leaves the temporary folder.
struct Key {
    support::TempDir dir{"update-key"};
    std::string pem;  // the public half, PEM
    std::string raw;  // the public half, 32 bytes

    Key() {
        openssl({"genpkey", "-algorithm", "ed25519", "-out", dir.p("private.pem")});
        openssl({"pkey", "-in", dir.p("private.pem"), "-pubout", "-out", dir.p("public.pem")});
        pem = dir.read("public.pem");
        // The DER SubjectPublicKeyInfo of an Ed25519 key ends with the 32 key bytes.
        openssl({"pkey", "-pubin", "-in", dir.p("public.pem"), "-outform", "DER", "-out", dir.p("public.der")});
        const std::string der = dir.read("public.der");
        if (der.size() != 44) throw std::runtime_error("unexpected DER key");
        raw = der.substr(12);
    }
    // The signature file of the bytes: base64 of the pure Ed25519 signature, a line feed.
    std::string sign(const std::string& bytes) const {
        dir.put("note", bytes);
        openssl({"pkeyutl", "-sign", "-rawin", "-inkey", dir.p("private.pem"), "-in", dir.p("note"), "-out",
                 dir.p("note.sig")});
        return openssl({"base64", "-A", "-in", dir.p("note.sig")}) + "\n";
    }
};

// The key the tests sign their releases with, made once: openssl takes its time.
inline const Key& key() {
    static const Key k;
    return k;
}

// The SHA-256 of the bytes in lowercase hexadecimal, by openssl.
inline std::string sha256(const std::string& bytes) {
    support::TempDir d("update-sha");
    d.put("f", bytes);
    const std::string out = openssl({"dgst", "-sha256", "-r", d.p("f")});
    return out.substr(0, 64);
}

// A release note: version, date, notes address (left out when empty) and the files.
inline std::string note(const std::string& version, const std::map<std::string, std::string>& files = {},
                        const std::string& notesURL = "https://example.org/notes") {
    std::string s = "{\"version\": \"" + version + "\", \"released\": \"2026-11-03\"";
    if (!notesURL.empty()) s += ", \"notes_url\": \"" + notesURL + "\"";
    s += ", \"files\": {";
    if (files.empty()) s += "\"scrivlet-linux-amd64\": {\"sha256\": \"" + std::string(64, 'a') + "\", \"size\": 1}";
    bool first = true;
    for (const auto& [name, bytes] : files) {
        if (!first) s += ", ";
        first = false;
        s += "\"" + name + "\": {\"sha256\": \"" + sha256(bytes) + "\", \"size\": " + std::to_string(bytes.size()) + "}";
    }
    return s + "}}\n";
}

// The bytes gzip-compressed.
inline std::string gzip(const std::string& bytes) {
    z_stream z{};
    if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 31, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    std::string out(deflateBound(&z, uLong(bytes.size())) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = uInt(bytes.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

struct Answer {
    int status = 200;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    bool stall = false;     // accept the request, never answer
    std::string location;   // a redirect there (302)
    bool gzipped = false;   // the body as gzip, when the client offers it
};

inline Answer stalled() {
    Answer a;
    a.stall = true;
    return a;
}
inline Answer redirect(const std::string& to) {
    Answer a;
    a.location = to;
    return a;
}
inline Answer gzipped(const std::string& body) {
    Answer a;
    a.body = body;
    a.gzipped = true;
    return a;
}
inline Answer status(int code, const std::string& body) {
    Answer a;
    a.status = code;
    a.body = body;
    return a;
}

// The release server: answers by path, 404 for the rest; logs every request.
class Server {
public:
    Server() : http_([this](const testsupport::HttpRequest& r, testsupport::HttpConn& c) { serve(r, c); }) {}

    void set(const std::string& path, Answer a) {
        std::lock_guard<std::mutex> l(mu_);
        answers_[path] = std::move(a);
    }
    void ok(const std::string& path, const std::string& body) {
        Answer a;
        a.body = body;
        set(path, std::move(a));
    }
    // latest.json and latest.json.sig, signed with the key.
    void publish(const Key& key, const std::string& noteText) {
        ok("/latest.json", noteText);
        ok("/latest.json.sig", key.sign(noteText));
    }
    std::string base() const { return http_.base(); }
    std::vector<testsupport::HttpRequest> requests() const { return http_.requests(); }
    std::vector<std::string> paths() const {
        std::vector<std::string> out;
        for (const auto& r : http_.requests()) out.push_back(r.target);
        return out;
    }

private:
    void serve(const testsupport::HttpRequest& r, testsupport::HttpConn& c) {
        Answer a;
        {
            std::lock_guard<std::mutex> l(mu_);
            auto it = answers_.find(r.target);
            if (it == answers_.end()) return c.reply(404, "Not Found", "no such file\n");
            a = it->second;
        }
        if (a.stall) return c.stall();
        if (!a.location.empty()) return c.reply(302, "Found", "", {{"Location", a.location}});
        if (a.gzipped && r.header("Accept-Encoding").find("gzip") != std::string::npos) {
            a.headers.emplace_back("Content-Encoding", "gzip");
            return c.reply(a.status, reason(a.status), gzip(a.body), a.headers);
        }
        c.reply(a.status, reason(a.status), a.body, a.headers);
    }
    static std::string reason(int status) {
        switch (status) {
            case 200: return "OK";
            case 404: return "Not Found";
            case 500: return "Internal Server Error";
            default: return "Whatever";
        }
    }

    std::mutex mu_;
    std::map<std::string, Answer> answers_;
    testsupport::FakeHttp http_;
};

}  // namespace updatetest
