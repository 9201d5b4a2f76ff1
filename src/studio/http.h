#pragma once
// The studio's HTTP interface: the guard every request passes (Host, security headers, the
// Origin of API calls), the page with the studio cookie, the embedded files, ping, bye, and
// the JSON routes behind one wrapper (token, method, body, the server-wide lock, the tab's
// file, errors as replies).
//
// The JSON routes (routes.cpp holds the table):
//   path                 methods      tab file  body (POST, read before the lock)   operation
//   /api/meta            GET, POST    yes       none                                meta
//   /api/render          POST         yes       RenderReq                           render
//   /api/edit            POST         yes       EditReq                             edit, then render
//   /api/template        POST         yes       TemplateReq                         fromTemplate, then render
//   /api/save            POST         yes       SaveReq                             save
//   /api/save-as         POST         yes       SaveAsReq                           saveAs
//   /api/file-state      GET, POST    yes       FileStateReq (POST only)            fileState, then seen
//   /api/files           POST         no        FilesReq                            browse
//   /api/new-file        POST         no        NewFileReq                          newFile
//   /api/template-check  POST         no        TemplateCheckReq                    templateTarget
//   /api/save-template   POST         yes       SaveTemplateReq                     saveTemplate
//   /api/print           POST         yes       PrintReq                            print
//   /api/upload          POST         inside    picture bytes, ?name=               upload
// Outside the wrapper: / and /index.html (the page), /api/ping, /api/bye, and every other
// path an embedded file of the web application (GET, HEAD).
#include <cstddef>
#include <exception>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "json/value.h"
#include "studio/net.h"
#include "studio/records.h"
#include "studio/server.h"

namespace studio {

// Body limits: JSON routes, bye, pictures.
inline constexpr std::size_t kMaxJSONBody = std::size_t(4) << 20;
inline constexpr std::size_t kMaxByeBody = 4096;
inline constexpr std::size_t kMaxUploadBody = std::size_t(15) << 20;

// One call of a JSON route: the request, its body (read before the lock, so that a slow
// sender holds up no other route) and the tab's file (routes with a tab file).
struct Call {
    const httplib::Request& req;
    Body body;
    DocFile doc;
};

// Fills the record's fields from the call's body. Raises HttpErr 405 "use POST" for
// another method, and "bad request: " with the decoder's message (status 400) for a body
// that does not decode, a cut one included.
void readJSON(const Call& c, std::span<const Field> fields);
template <class Record>
Record readJSON(const Call& c) {
    Record r;
    const std::vector<Field> fs = r.fields();
    readJSON(c, fs);
    return r;
}

// A route's work: the reply value, or an error raised (HttpErr for a status of its own).
using Operation = std::function<json::Value(Server&, Call&)>;

struct Route {
    std::string_view path;
    bool tabFile;      // the tab's file is resolved (under the lock) before the operation
    std::size_t body;  // the bytes read with POST before the lock; 0: the body is not read
    Operation op;
};

// The JSON routes.
const std::vector<Route>& jsonRoutes();

// The variable that points the studio at a checkout's page files, DIR = its assets/studio: they
// are then served from DIR on disk, and studio.js bundled from DIR/js/ on each request.
inline constexpr const char* kPageFilesVar = "SCRIVLET_STUDIO_ASSETS";
// Its folder; empty: the page files are the embedded copies.
std::string pageFilesDir();

// The studio's whole HTTP handler for the server.
Handler handler(Server& s);

// The reply of a route that failed, and its status: an HttpErr anywhere along the chain
// gives the status and its extra keys (laid over "ok" and "error"); any other error is 400.
// Errors of the runtime_error family are failures an operation reports; anything else
// escaped it unexpectedly and reads "internal error: " and its text.
json::Value errorReply(const std::exception_ptr& err, int& status);

// Whether the request's X-Studio-Token holds the token, compared in constant time.
bool authorized(const Server& s, const httplib::Request& req);
// Whether the request comes from the user's page, for the server's connection limits: a
// Host the guard takes, and the token in X-Studio-Token, the studio cookie or the page's
// query.
bool trusted(const Server& s, const httplib::Request& req);
// Equal texts, in a time that does not depend on where they differ.
bool sameSecret(std::string_view a, std::string_view b);

// Writes one JSON reply: compact, sorted keys, "<>&" as they are, a line feed, no-store.
void httpJSON(httplib::Response& res, int status, const json::Value& v);

// Host and port of a Host header as a URL host splits them, brackets removed; false when
// there is no port to split off.
bool splitHostPort(std::string_view hostport, std::string& host, std::string& port);

}  // namespace studio
