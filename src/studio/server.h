#pragma once
// The studio's server state, made once per run and shared by every request thread, with
// the services of it that the routes share: the blank receipt, the handwritten test, the
// studio folder and its path confinement, and the open-tab leases.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/value.h"
#include "road/errors.h"
#include "studio/studio.h"
#include "sys/fd.h"
#include "text/error.h"
#include "text/format.h"
#include "yaml/yaml.h"

namespace httplib {
struct Request;
}
namespace blocks {
struct Document;
class RowSink;
}

namespace studio {

struct Body;

using Clock = std::chrono::system_clock;

struct StudioResult;
struct Painted;
struct PrintReq;
struct SaveTemplateReq;
struct TemplateTarget;

using road::Exit;
using road::fail;

// An error that carries its HTTP reply: the status, the message and further keys of the
// error reply. Every one has a status of 400 or above.
class HttpErr : public text::Error {
public:
    HttpErr(int code, const std::string& msg, json::Value extra = json::Object())
        : text::Error(msg), code(code), extra(std::move(extra)) {}
    int code;
    json::Value extra;  // an object; its keys go beside "ok" and "error"
};

template <class... Args>
HttpErr httpErr(int code, std::string_view fmt, const Args&... args) {
    return HttpErr(code, text::Format(fmt, args...));
}

// The file of one browser tab: rel is the clean path inside the studio folder ("/" between
// parts), path the absolute one; both empty for an untitled receipt.
struct DocFile {
    std::string rel;
    std::string path;
    bool operator==(const DocFile&) const = default;
};

// A tab's lease on the file it shows.
struct TabSeen {
    std::string file;
    Clock::time_point until;
};

// Tab ids longer than this are refused: the page makes 18 characters, and the lease table
// must not hold whatever a client sends.
inline constexpr std::size_t kMaxTabID = 64;

// The studio server state (studioServer). Every field but tabs is set before the server
// starts and never changes while it runs.
class Server {
public:
    std::string token;   // 24 random characters of randomWord's alphabet
    bool lan = false;    // --lan: every interface, any Host
    std::string style;   // empty, "modern" or "handwritten"
    int64_t paper = 0;   // 0, 58 or 80
    std::string root;      // the studio folder, absolute, links not resolved
    std::string rootReal;  // root with its links resolved
    std::string startRel;  // the start file inside root; empty for a blank receipt
    std::string startPath;
    int port = 0;  // the port listened on; it names the studio's cookie
    std::string version;
    std::vector<std::string> commands;  // the command line's command words (Options::commands)
    FrontEnd* fe = nullptr;
    // The most bytes a render reply carries besides its text (32 MB; tests set less).
    std::size_t maxReply = std::size_t(32) << 20;

    // Held by every JSON route, one at a time.
    std::mutex mu;
    // Guards tabs only; taken after mu or alone.
    std::mutex tabMu;
    std::map<std::string, TabSeen, std::less<>> tabs;
    // The clock of the leases; tests replace it.
    std::function<Clock::time_point()> now = [] { return Clock::now(); };

    // The YAML text of a blank receipt with the studio's style and paper.
    std::string blank() const;
    // Whether the document's effective style is handwritten: its own style, unless the
    // flags or environment override it, else the configuration's default.
    bool handwritten(const yaml::Node& doc) const;

    // ---- The editor's views and actions (meta.cpp, render.cpp, print.cpp, templates.cpp);
    // each runs under mu. ----

    // Everything the editor needs before its first render; never fails.
    json::Value meta(const DocFile& f);
    // The render reply of the text for the tab's file; never fails: problems go into it. With
    // have (the strips the page holds), the picture comes as strips, those held without theirs.
    StudioResult render(const DocFile& f, const std::string& yaml, const std::set<std::string>* have = nullptr);
    // Settles and renders with an ink probe, for the editor and the printer alike; the grey
    // page's rows go, as they are done, to the sink that rowsFor makes for the print
    // threshold, which cuts them to one bit. The page itself is never held. printerPaper is
    // the printer entry's paper, 0 for the editor. Raises; rows may have gone to the sink
    // before a failure.
    using RowsFor = std::function<blocks::RowSink&(int64_t threshold)>;
    Painted paint(blocks::Document& d, int64_t printerPaper, const RowsFor& rowsFor);
    // With --lan, the only folders a document's pictures may come from: the studio folder and
    // the configuration folders. A device on the network must not read the user's other files.
    std::vector<std::string> pictureFolders();
    // Prints the receipt on the printer entry the request names, only when it says the user
    // confirmed (HttpErr 428 otherwise, and for a receipt over 3 m without force). Raises.
    json::Value print(const DocFile& f, const PrintReq& r);
    // Templates (templates.cpp). fromTemplate: the text of a new receipt made from a template
    // and one of its examples. templateTarget: where a template of that name would be saved,
    // the name checked. saveTemplate: the tab's text written there as a template, which the
    // program knows from the next request on. Raise.
    std::string fromTemplate(const std::string& name, const std::string& example);
    TemplateTarget templateTarget(const std::string& name, const std::string& where);
    json::Value saveTemplate(const DocFile& f, const SaveTemplateReq& r);

    // The name of the studio's cookie: ports don't separate cookies, studios do.
    std::string cookieName() const { return "scrivlet_studio_" + std::to_string(port); }

    // Path confinement. inRoot: an absolute path under root is inside the studio folder
    // once its links are resolved (a path that does not exist yet by its nearest existing
    // ancestor); raises HttpErr 403 otherwise, or the file system's error.
    void inRoot(const std::string& path) const;
    // How a path is named in messages: relative to root, else its base name.
    std::string shown(const std::string& path) const;
    // A tab's file name as the page sends it, checked and resolved; raises HttpErr.
    DocFile docFile(const std::string& name) const;
    // The tab's file of a request: the X-Studio-File header, percent-decoded.
    DocFile reqDoc(const httplib::Request& req) const;

    // Leases: seen renews the tab's lease on file (6 s, or 90 s while hidden), drops the
    // expired ones and counts the other tabs that hold the same file; gone drops a tab's
    // lease; openFiles lists the files some tab holds.
    int seen(const std::string& file, const std::string& tab, bool hidden);
    void gone(const std::string& tab);
    std::set<std::string> openFiles();

    // The disk state of tab files and saving (disk.cpp). startDoc: the text a tab opens with
    // and the disk version it loaded (a blank receipt and "" when untitled, missing or
    // unreadable). fileState: the file on disk against the version the page has. save: the
    // text written in place of the tab's file, unless the disk moved away from base
    // (HttpErr 409; no check when base is absent or force is set).
    struct Start {
        std::string text, version;
    };
    Start startDoc(const DocFile& d) const;
    json::Value fileState(const DocFile& d, const std::string& have) const;
    json::Value save(const DocFile& d, const std::string& yaml, const std::optional<std::string>& base,
                     bool force) const;
    // Raises HttpErr 404 "there is no folder %s in the studio's folder" unless the folder
    // that is to hold the file exists (links followed).
    void folderThere(const DocFile& d) const;

    // The file browser, new files and save as (files.cpp). browse: one folder of the studio
    // folder, its subfolders and receipt files. newFile: a blank receipt made under a name
    // nothing has (HttpErr 409 otherwise). saveAs: the tab's text written under a new name,
    // its relative picture paths rebased to the new folder; an existing file is replaced only
    // with overwrite (HttpErr 409 otherwise).
    json::Value browse(const std::string& dir);
    json::Value newFile(const std::string& dir, const std::string& name) const;
    json::Value saveAs(const DocFile& d, const std::string& name, const std::string& yaml, bool overwrite) const;

    // Picture upload (upload.cpp): the request's body, a picture the studio can print, stored
    // under a new name in uploadDir of the tab's document. uploadDir: the folder assets beside
    // the document, or in the studio folder for an untitled one.
    json::Value upload(const httplib::Request& req, const Body& body) const;
    std::string uploadDir(const DocFile& d) const;
};

// randomWord's alphabet: a to z without l and o, then 2 to 9.
inline constexpr std::string_view kWordAlphabet = "abcdefghijkmnpqrstuvwxyz23456789";
// n characters of the alphabet from the system's secure random source.
std::string randomWord(std::size_t n);

// The studio folder and start file for the FILE word: the working folder and the path
// inside it, or the file's own folder and base name when it lies elsewhere.
struct RootAndStart {
    std::string root, startRel;
};
RootAndStart studioRoot(const std::string& file);

// A file name as the user typed it, as a clean relative path: trimmed, ".yaml" added unless
// it has a YAML ending, at most 120 bytes in its last part, none of \ : * ? " < > |, and the
// path rules of cleanRel. Raises HttpErr 400.
std::string cleanFileName(std::string_view typed);

// The name an uploaded picture is stored under: the browser's file name without its folders
// and extension, lower-cased, a to z, 0 to 9, "_" and "." kept and every other run made one
// "-", at most 60 characters ("image" when nothing is left), then ext.
std::string cleanUploadName(std::string_view browser, std::string_view ext);

// Whether the name ends in .yaml or .yml in any letter case.
bool yamlName(std::string_view name);
// A path from the page longer than this, or with more parts, is refused before anything
// looks at it: the file system takes no longer path, and every step of confining one
// (inRoot climbs a part at a time) costs its whole length.
inline constexpr std::size_t kMaxRelBytes = 4096;
inline constexpr std::size_t kMaxRelParts = 256;

// A relative path from the page in clean form ("" for the folder itself): tidied lexically
// first ("." parts, repeated "/" and a ".." with the part before it go), then judged. Raises
// HttpErr 400 for a path that is too long, unusable, absolute, climbs above the folder with
// "..", or has a hidden part. Every route that takes a path from the page goes through it.
std::string cleanRel(std::string_view rel);
// The percent-decoding of a URL path segment ("+" stays); none for a malformed escape.
bool pathUnescape(std::string_view s, std::string& out);

// The new server state for the FILE word (newStudio). Raises coded errors.
std::unique_ptr<Server> newStudio(const Options& o, const std::string& file, FrontEnd& fe);

// A folder of the studio opened for writing into it. Its descriptor was checked after
// opening to lie inside the studio folder, so a link put in place after the check cannot
// redirect what is written through it: create and rename files relative to dirFd with
// openat/renameat and O_NOFOLLOW (or AT_SYMLINK_NOFOLLOW).
class Folder {
public:
    Folder() = default;
    // Owns fd from the call on, named as the kernel names it (fdPath); closed should that fail.
    static Folder Of(int fd);
    int dirFd() const { return fd_.get(); }
    const std::string& real() const { return real_; }  // its path, links resolved

private:
    sys::Fd fd_;
    std::string real_;
};

// The folder that holds the tab file's rel (the studio folder for a name without "/"),
// opened and checked to lie inside rootReal. With create, missing folders are made (0755)
// one at a time below the deepest one that exists, never through a link. Raises HttpErr
// 403 when the folder lies outside, 404 "there is no folder %s in the studio's folder" when
// it is missing and create is off, or the file system's error.
Folder openFolder(const Server& s, const std::string& rel, bool create);

// The folder at an absolute path, links followed, opened; with confine it must lie inside
// rootReal once opened (HttpErr 403). Raises sys::Error "open PATH: ..." when it can't be
// opened (NotFound for a missing one).
Folder openDir(const Server& s, const std::string& dirPath, bool confine);

// Where an open descriptor lies, as the kernel names it (links resolved).
std::string fdPath(int fd);
// Whether a path with its links resolved lies inside rootReal (rootReal itself included).
bool insideReal(const Server& s, const std::string& real);

}  // namespace studio
