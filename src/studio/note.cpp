/*
 * Keeps small JSON notes about running studios and uses them to decide whether a new start can
 * reuse one. writeStudioNote leaves a note named after the port and hands back the clean-up that
 * takes it away. runningStudio reads the notes, orders them, matches the wanted file with opens,
 * and then lets alive check the port's owner before ping sends the token. The note files are the
 * state that separate processes share, so they are treated as claims to be proved: malformed ones
 * are deleted while reading, and those whose studio can't be confirmed are deleted by alive.
 */
#include "studio/note.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <mutex>

#include "json/read.h"
#include "json/write.h"
#include "studio/http.h"
#include "studio/records.h"
#include "studio/server.h"
#include "studio/system.h"
#include "sys/error.h"
#include "sys/file.h"
#include "sys/path.h"
#include "text/format.h"
#include "text/strings.h"

namespace studio {

namespace {

// Notes and ping replies are small; anything larger is not one.
constexpr std::size_t kMaxNote = 64 << 10;
// Bounds the whole transfer, connecting included, so a port that accepts and then stays silent
// holds up the search for 1.5 seconds per ping at most.
constexpr long kPingMillis = 1500;

// The slash in "../" matters: a file named "..day.yaml" stays inside the base and must not count
// as leaving it.
bool escapes(const std::string& rel) { return rel == ".." || rel.starts_with("../") || sys::IsAbs(rel); }

// A target outside the base is a failure here, just like one with no relative form. In the first
// case out has already been set to the escaping path, so callers must not use it after false.
bool relTo(const std::string& base, const std::string& target, std::string& out) {
    try {
        out = sys::Rel(base, target);
        return !escapes(out);
    } catch (const sys::Error&) {
        return false;
    }
}

bool realPath(const std::string& p, std::string& out) {
    try {
        out = sys::RealPath(p);
        return true;
    } catch (const sys::Error&) {
        return false;
    }
}

void removeQuietly(const std::string& path) {
    try {
        sys::Remove(path);
    } catch (const sys::Error&) {
    }
}

// Keys absent from the text keep Note's defaults, so a note without a port decodes with Port 0. It
// is readNotes that turns such a note down; a null result means the text wasn't a readable record
// at all.
std::optional<Note> decodeNote(std::string_view text) {
    Note n;
    const Field fields[] = {{"pid", &n.PID},   {"port", &n.Port},       {"token", &n.Token},
                            {"root", &n.Root}, {"lan", &n.LAN},         {"version", &n.Version},
                            {"started", &n.Started}};
    try {
        decodeRecord(json::Read(text), fields);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return n;
}

struct CurlFree {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistFree {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// libcurl's write callback. Returning fewer bytes than were offered makes libcurl abort the
// transfer with an error, so an oversized reply ends in ping returning false and the body never
// grows past kMaxNote.
size_t collect(char* data, size_t size, size_t n, void* to) {
    auto* out = static_cast<std::string*>(to);
    if (out->size() + size * n > kMaxNote) return 0;  // not a ping reply: stop
    out->append(data, size * n);
    return size * n;
}

// GET /api/ping of the note's studio; the reply's ok and root, read as a ping reply.
bool ping(const Note& n) {
    static std::once_flag once;
    // Global initialisation has to come before the first handle and isn't thread-safe in every
    // libcurl build, hence one call for the process.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    std::unique_ptr<CURL, CurlFree> c(curl_easy_init());
    if (!c) return false;
    const std::string url = text::Format("http://127.0.0.1:%d/api/ping", n.Port);
    // libcurl keeps a pointer to this list and doesn't copy it, so the list must live until
    // curl_easy_perform has returned.
    std::unique_ptr<curl_slist, SlistFree> headers(curl_slist_append(nullptr, ("X-Studio-Token: " + n.Token).c_str()));
    std::string body;
    curl_easy_setopt(c.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(c.get(), CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c.get(), CURLOPT_PROTOCOLS_STR, "http");
    curl_easy_setopt(c.get(), CURLOPT_NOPROXY, "*");  // the token never goes to a proxy
    curl_easy_setopt(c.get(), CURLOPT_TIMEOUT_MS, kPingMillis);
    // Keeps libcurl from using signals for its timeouts, which would be unsafe in a process with
    // several threads.
    curl_easy_setopt(c.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c.get(), CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(c.get(), CURLOPT_WRITEDATA, &body);
    if (curl_easy_perform(c.get()) != CURLE_OK) return false;
    long status = 0;
    curl_easy_getinfo(c.get(), CURLINFO_RESPONSE_CODE, &status);
    if (status != 200) return false;
    bool ok = false;
    std::string app, root;
    const Field fields[] = {{"ok", &ok}, {"app", &app}, {"root", &root}};
    try {
        decodeRecord(json::ReadFirst(body), fields);
    } catch (const std::exception&) {
        return false;
    }
    // A studio may have taken over the port for another folder since the note was written;
    // comparing the root keeps its answer from vouching for this note.
    return ok && root == n.Root;
}

// Collects the usable notes in directory order. A folder that can't be read gives an empty list,
// the same as no studio running.
std::vector<Note> readNotes(const std::string& dir) {
    std::vector<Note> notes;
    std::vector<sys::DirEntry> entries;
    try {
        entries = sys::ReadDir(dir);
    } catch (const sys::Error&) {
        return notes;
    }
    for (const sys::DirEntry& e : entries) {
        // The temporary files of writeStudioNote begin with ".port-", so a note still being
        // written doesn't match and isn't deleted as malformed.
        if (!e.Name.starts_with("port-") || !e.Name.ends_with(".json") || e.Name.size() < 10) continue;
        const std::string path = sys::Join(dir, e.Name);
        std::string text;
        try {
            text = sys::ReadFile(path, kMaxNote);
        } catch (const sys::Error&) {
            continue;  // unreadable: left alone
        }
        std::optional<Note> n = decodeNote(text);
        // The port range is settled here, which is what lets alive and ping narrow the 64-bit Port
        // to int.
        if (!n || n->Port <= 0 || n->Port > 65535 || n->Token.empty() || n->Root.empty()) {
            removeQuietly(path);
            continue;
        }
        n->file = path;
        notes.push_back(std::move(*n));
    }
    return notes;
}

}  // namespace

std::string linkEscape(std::string_view rel) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // Bytes are taken as unsigned so that those above 127 index the hex table correctly: "é" in
    // UTF-8 is C3 A9 and becomes "%C3%A9", with 0xC3 >> 4 = 12 giving "C" and 0xC3 & 15 = 3 giving
    // "3".
    for (unsigned char c : rel) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~' || c == '/')
            out += char(c);
        else if (c == ' ')
            out += '+';
        else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string studioLink(const std::string& host, int port, const std::string& token, const std::string& rel) {
    // Without brackets the colons of an IPv6 address would run into the port: "::1" has to become
    // "[::1]" before ":8080" follows.
    const std::string h = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    std::string link = text::Format("http://%s:%d/?token=%s", h, port, token);
    if (!rel.empty()) link += "&file=" + linkEscape(rel);
    return link;
}

std::string noteDir() {
    try {
        return sys::Join({sys::CacheDir(), "scrivlet", "studio"});
    } catch (const sys::Error&) {
        return "";
    }
}

std::string rfc3339Now() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    ::localtime_r(&t, &tm);
    char buf[64];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
    std::string s = buf;
    const long off = tm.tm_gmtoff;
    if (off == 0) return s + "Z";
    // The sign is split off first, since dividing a negative offset would put a minus on both
    // parts. For -12600 seconds, a is 12600, hours are 3, minutes are 1800 / 60 = 30, and the
    // result ends in "-03:30".
    const long a = off < 0 ? -off : off;
    return s + text::Format("%s%02d:%02d", off < 0 ? "-" : "+", int(a / 3600), int(a % 3600 / 60));
}

std::function<void()> writeStudioNote(const Server& s, int port) {
    const std::string dir = noteDir();
    if (dir.empty()) return [] {};
    const std::string path = sys::Join(dir, text::Format("port-%d.json", port));
    try {
        sys::MkdirAll(dir, 0700);
        const json::Value note = json::Record({{"pid", int64_t(::getpid())},
                                               {"port", port},
                                               {"token", s.token},
                                               {"root", s.root},
                                               {"lan", s.lan},
                                               {"version", s.version},
                                               {"started", rfc3339Now()}});
        // A temporary name of its own, made exclusively, then one rename.
        sys::WriteOptions w;
        // The note holds the token, so its mode is set for the file as it is created and not
        // changed afterwards.
        w.Mode = sys::kPrivateFile;
        w.MakeDirs = false;
        w.TempPrefix = ".port-";
        sys::WriteAtomic(path, json::Write(note, {.indent = 2, .newline = false}), w);
    } catch (const std::exception&) {
        return [] {};
    }
    // Path, port and token are captured by value, so the clean-up doesn't depend on the Server
    // still existing when it runs.
    return [path, port, token = s.token] {
        try {
            std::optional<Note> n = decodeNote(sys::ReadFile(path, kMaxNote));
            if (n && sameSecret(n->Token, token)) sys::Remove(path);
        } catch (const std::exception&) {
        }
        // Stands outside the try block so that the open pages' record for this port goes even when
        // the note is missing or unreadable.
        removeOpenPages(port);
    };
}

// Goes through the kernel's table of TCP sockets line by line and notes who listens. A line that
// doesn't parse is passed over, and no matching listener at all gives false.
bool portHeldBy(std::string_view proc, int port, unsigned uid) {
    bool ours = false, others = false;
    bool header = true;
    for (std::string_view line : text::Split(proc, "\n")) {
        if (header) {
            header = false;
            continue;
        }
        const std::vector<std::string_view> f = text::Fields(line);
        // sl local_address rem_address st tx:rx tr:when retrnsmt uid ...
        if (f.size() < 8 || f[3] != "0A") continue;
        const std::string_view local = f[1];
        const std::size_t colon = local.find(':');
        if (colon == std::string_view::npos) continue;
        unsigned long addr = 0, p = 0;
        try {
            addr = std::stoul(std::string(local.substr(0, colon)), nullptr, 16);
            p = std::stoul(std::string(local.substr(colon + 1)), nullptr, 16);
        } catch (const std::exception&) {
            continue;
        }
        if (int(p) != port) continue;
        // The kernel prints the address as the number its network-order bytes make here.
        const unsigned long loopback = htonl(INADDR_LOOPBACK);
        if (addr != 0 && addr != loopback) continue;
        unsigned long owner = 0;
        try {
            owner = std::stoul(std::string(f[7]));
        } catch (const std::exception&) {
            continue;
        }
        if (owner == uid) ours = true;
        else others = true;
    }
    // One listener of another user spoils the answer even beside one of ours, because a connection
    // could then reach either.
    return ours && !others;
}

bool alive(const Note& n) {
    bool ok = false;
    try {
        // The order of the two tests is the rule that guards the token: ping runs only once
        // portHeldBy has said yes.
        ok = portHeldBy(sys::ReadFile("/proc/net/tcp", std::size_t(64) << 20), int(n.Port), ::getuid()) && ping(n);
    } catch (const sys::Error&) {
        ok = false;
    }
    // A failed read of the table or a ping that timed out also ends here, so false doesn't prove
    // that the studio is gone.
    if (!ok) removeQuietly(n.file);
    return ok;
}

// Links are resolved when both paths exist. Should either fail to resolve, both are compared as
// tidied text, so a resolved path is never set against an unresolved one.
bool samePath(const std::string& a, const std::string& b) {
    std::string ra, rb;
    if (realPath(a, ra) && realPath(b, rb)) return ra == rb;
    return sys::Clean(a) == sys::Clean(b);
}

// Works in two passes, first on the text of the path and then on the resolved one, since a path
// that looks inside the root may lead out through a link. rel is filled only after both have
// passed, and stays empty when file is empty.
bool opens(const Note& n, const std::string& file, const std::string& cwd, std::string& rel) {
    rel.clear();
    if (file.empty()) return samePath(cwd, n.Root);
    std::string abs;
    if (sys::IsAbs(file)) abs = sys::Clean(file);
    else if (!cwd.empty()) abs = sys::Join(cwd, file);
    else return false;
    std::string r;
    if (!relTo(n.Root, abs, r)) return false;
    try {
        // Holds the name to the rules docFile applies to requests, so hidden files and names
        // without a YAML ending are refused. The root itself, if given as ".", fails too because
        // cleanRel makes it empty.
        if (cleanRel(r) != r || !yamlName(r)) return false;
    } catch (const HttpErr&) {
        return false;
    }
    std::string resolved, rootReal, inside;
    // A file that doesn't exist yet can still be opened for writing, so its folder is resolved in
    // its place; if that is missing too, the answer is no.
    if (!realPath(abs, resolved) && !realPath(sys::Dir(abs), resolved)) return false;
    if (!realPath(n.Root, rootReal) || !relTo(rootReal, resolved, inside)) return false;
    rel = r;
    return true;
}

Running runningStudio(const std::string& file, bool lan) {
    const std::string dir = noteDir();
    if (dir.empty()) return {};
    std::vector<Note> notes = readNotes(dir);
    // The deepest folder comes first: with studios on /a and /a/b, a file in /a/b goes to the
    // second. Roots of equal length are ordered by latest start, compared as text.
    std::stable_sort(notes.begin(), notes.end(), [](const Note& a, const Note& b) {
        if (a.Root.size() != b.Root.size()) return a.Root.size() > b.Root.size();
        return a.Started > b.Started;
    });
    std::string cwd;
    try {
        // On failure cwd stays empty, and opens then turns down relative files while absolute ones
        // still work.
        cwd = sys::ProcessEnv().Cwd();
    } catch (const sys::Error&) {
    }
    for (const Note& n : notes) {
        std::string rel;
        // The cheap tests come before alive, which may wait on the network and delete the note.
        if (!opens(n, file, cwd, rel) || n.LAN != lan) continue;
        if (alive(n)) return {n, rel, ""};
    }
    // Every note is asked again, those just found dead too: a studio that was starting or busy
    // a moment ago may answer now, and its reason is the one to give.
    for (const Note& n : notes) {
        std::string rel;
        const bool fits = opens(n, file, cwd, rel);
        // The first living studio in the sorted order settles the reason; notes that nobody
        // answers for contribute none.
        if (!alive(n)) continue;
        if (fits) {
            if (lan) return {std::nullopt, "", text::Format("the studio already running for %s isn't on the network (--lan)", n.Root)};
            return {std::nullopt, "",
                    text::Format("the studio already running for %s is on the network (--lan); this one stays on this computer", n.Root)};
        }
        if (file.empty()) return {std::nullopt, "", text::Format("the studio already running is for %s, not this folder", n.Root)};
        return {std::nullopt, "", text::Format("%s isn't in the folder of the studio already running (%s)", file, n.Root)};
    }
    return {};
}

}  // namespace studio
