// The studio's HTTP interface, probed over raw sockets on the running program.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "harness.h"
#include "json/write.h"
#include "studio/disk.h"

namespace {

using namespace studiotest;

// Sends hand-built requests to a running studio and compares status, headers and body with exact
// expectations. The tests walk tables of cases and differ in how much they leave to the harness:
// call() adds the token and an accepted Host, request() sends just the headers given, and raw()
// sends bytes no well-behaved client would. Together they pin the order in which a request is
// judged: a malformed Host, then a foreign one, then the token, the tab file's name, the method
// and last the body. Changing that order in the server changes which status wins here, even when
// each check still works by itself.
const std::string kNeedsToken = R"({"error":"this needs the token from the link scrivlet studio printed","ok":false})" "\n";
// The headers a served reply must carry. HostGuard looks for them on replies with status 200,
// while a refused Host gets only the first of them.
const char* kSecurityHeaders[] = {"X-Content-Type-Options", "Referrer-Policy", "X-Frame-Options",
                                  "Content-Security-Policy"};

// Passes kEmptyDoc to the base fixture, so each test begins with a fresh studio already running on
// work/doc.yaml. Port, token and files are therefore new per test, and nothing one test does to
// its studio reaches the next.
class Http : public StudioTest {
protected:
    Http() : StudioTest(kEmptyDoc) {}
};

// Goes through request() or its own header lists because call() would add a Host itself. The token
// is right in every case, so a refusal can only come from the Host.
TEST_F(Http, HostGuard) {
    struct Case {
        std::string host;
        // The accepted spellings are matched narrowly: the IPv6 address passes bare or as brackets
        // with a port, but brackets without a port fail, as do upper case and a trailing dot.
        bool served;
    } cases[] = {
        {"localhost:7878", true},  {"127.0.0.1:7878", true}, {"[::1]:7878", true},       {"localhost", true},
        {"127.0.0.1", true},       {"::1", true},            {"LOCALHOST:7878", false},  {"localhost.:7878", false},
        {"[::1]", false},          {"192.168.1.5:7878", false}, {"127.0.0.2:7878", false}, {"", false},
        {"evil.example", false},   {"localhost:7878:1", false},
    };
    for (const Case& c : cases) {
        const Reply r = s.request("GET", "/api/ping", {{"Host", c.host}, {"X-Studio-Token", s.token}});
        if (c.served) {
            EXPECT_EQ(r.status, 200) << c.host;
            for (const char* name : kSecurityHeaders) EXPECT_NE(r.header(name), "") << c.host << " " << name;
            EXPECT_EQ(r.header("Content-Security-Policy"),
                      "default-src 'self'; img-src 'self' data: blob:; style-src 'self' 'unsafe-inline'; script-src "
                      "'self'; connect-src 'self'; frame-ancestors 'none'; base-uri 'none'; form-action 'none'");
        } else {
            EXPECT_EQ(r.status, 403) << c.host;
            EXPECT_EQ(r.body, "scrivlet studio only answers on 127.0.0.1 (use --lan for other devices)\n");
            EXPECT_EQ(r.header("Content-Type"), "text/plain; charset=utf-8");
            // Comparing the whole list, not just the first value, also proves the header is there
            // exactly once.
            EXPECT_EQ(r.all("X-Content-Type-Options"), std::vector<std::string>{"nosniff"});
            // The refusal is a plain text reply that lacks the page's headers, so a change that
            // adds them to all replies alike shows up here.
            EXPECT_EQ(r.header("Referrer-Policy"), "") << c.host;
            EXPECT_EQ(r.header("Content-Security-Policy"), "") << c.host;
        }
    }
    // No Host at all is not a host the studio answers for.
    EXPECT_EQ(s.request("GET", "/api/ping", {{"X-Studio-Token", s.token}}).status, 403);
    // More than one, in two lines or in one value, is a malformed request, whichever comes first.
    const std::vector<std::vector<std::pair<std::string, std::string>>> several = {
        {{"Host", "localhost"}, {"Host", "evil"}},
        {{"Host", s.host()}, {"Host", s.host()}},
        {{"Host", s.host()}, {"host", "evil.com"}},
        {{"Host", s.host() + ", evil.com"}},
        {{"Host", "evil.com, " + s.host()}},
        {{"Host", s.host() + ",evil.com"}},
        {{"Host", s.host() + " evil.com"}},
    };
    // Takes a copy of each list, since the token has to be appended while the table stays const.
    for (auto hs : several) {
        hs.emplace_back("X-Studio-Token", s.token);
        const Reply r = s.request("GET", "/api/ping", hs);
        // The expected 400 rather than 403 shows that a doubled Host is refused as malformed
        // before its value is compared: even the row with the studio's own host twice fails.
        EXPECT_EQ(r.status, 400) << hs[0].second;
        EXPECT_EQ(r.body, "400 bad request\n") << hs[0].second;
        EXPECT_EQ(r.all("X-Content-Type-Options"), std::vector<std::string>{"nosniff"}) << hs[0].second;
    }
}

// Each row breaks one thing or more, and the status tells which check came first. PUT without a
// token is 401 although the method is wrong too; with the token the same request is 405.
TEST_F(Http, TokenBeforeMethodBeforeBody) {
    const std::string body = R"({"yaml": "version: 1\n"})";
    struct Case {
        // The token column holds keywords, not header values: "ok" stands for the real token,
        // SHORT and TOKEN for damaged copies made in the loop, and anything else is sent as
        // written.
        std::string method, path, token;
        int status;
        // Empty means the body is not compared and only its "ok" field must be true. The
        // file-state row can be compared whole because it computes the version with the studio's
        // own diskVersion() on the text the fixture wrote.
        std::string reply;
    } cases[] = {
        {"POST", "/api/render", "", 401, kNeedsToken},
        {"POST", "/api/render", "wrong", 401, kNeedsToken},
        {"POST", "/api/render", "SHORT", 401, kNeedsToken},
        {"POST", "/api/render", "TOKEN" /* the token with one letter changed */, 401, kNeedsToken},
        {"PUT", "/api/render", "", 401, kNeedsToken},
        {"PUT", "/api/render", "ok", 405, "{\"error\":\"use GET or POST\",\"ok\":false}\n"},
        {"DELETE", "/api/save", "ok", 405, "{\"error\":\"use GET or POST\",\"ok\":false}\n"},
        {"OPTIONS", "/api/files", "ok", 405, "{\"error\":\"use GET or POST\",\"ok\":false}\n"},
        {"GET", "/api/render", "ok", 405, "{\"error\":\"use POST\",\"ok\":false}\n"},
        {"GET", "/api/upload", "ok", 405, "{\"error\":\"use POST\",\"ok\":false}\n"},
        {"GET", "/api/ping", "", 401, "{\"ok\":false}\n"},
        // The whole reply is not compared for these.
        {"POST", "/api/render", "ok", 200, ""},
        // Answered as a POST, and as one with an empty body.
        {"GET", "/api/meta", "ok", 200, ""},
        {"GET", "/api/file-state", "ok", 200,
         R"({"changed":true,"exists":true,"file":"doc.yaml","ok":true,"others":0,"valid":true,"version":")" +
             studio::diskVersion("version: 1\nblocks: []\n", true) + R"(","yaml":"version: 1\nblocks: []\n"})" "\n"},
    };
    for (const Case& c : cases) {
        std::string token = c.token == "ok" ? s.token : c.token;
        // A correct beginning that is too short, so a comparison that stops at the end of the
        // shorter text would wrongly accept it.
        if (c.token == "SHORT") token = s.token.substr(0, 23);
        // Keeps 23 characters and replaces the 24th: an "a" becomes "b" and anything else becomes
        // "a", so the result differs from the real token whatever was drawn.
        if (c.token == "TOKEN") token = s.token.substr(0, 23) + (s.token[23] == 'a' ? "b" : "a");
        std::vector<std::pair<std::string, std::string>> hs = {{"Host", s.host()}};
        // An empty token leaves the header out altogether instead of sending it without a value.
        if (!token.empty()) hs.emplace_back("X-Studio-Token", token);
        // Methods other than GET carry a valid body, so a refusal there can't be blamed on the
        // body.
        const Reply r = s.request(c.method, c.path, hs, c.method == "GET" ? "" : body);
        EXPECT_EQ(r.status, c.status) << c.method << " " << c.path << " " << c.token;
        if (!c.reply.empty()) EXPECT_EQ(r.body, c.reply) << c.method << " " << c.path << " " << c.token;
        else EXPECT_TRUE(r.json().At("ok").AsBool()) << c.method << " " << c.path << " " << r.body;
        // Checked for refusals as well as successes: neither may be stored by a cache.
        EXPECT_EQ(r.header("Cache-Control"), "no-store") << c.method << " " << c.path;
        EXPECT_EQ(r.header("Content-Type"), "application/json; charset=utf-8");
    }
    // HEAD is no GET for the JSON routes; its reply has the status and no body.
    const Reply head = s.call("HEAD", "/api/meta");
    EXPECT_EQ(head.status, 405);
    EXPECT_EQ(head.body, "");
}

TEST_F(Http, Bodies) {
    const std::string bad = "bad request: ";
    auto render = [&](const std::string& body) { return s.call("POST", "/api/render", body); };
    // Picks the error text out of a JSON reply and falls back to the raw body, so a reply of
    // another shape still appears in the failure message.
    auto errorOrBody = [](const Reply& r) {
        const json::Value v = r.json();
        const json::Value* e = v.Find("error");
        return e && e->kind() == json::Value::Kind::String ? e->AsString() : r.body;
    };

    Reply r = render("");
    EXPECT_EQ(r.status, 400);
    EXPECT_TRUE(errorOrBody(r).starts_with(bad)) << r.body;

    // Exactly the limit decodes; a byte more is cut there and fails.
    std::string four = R"({"yaml": ")" + std::string((4 << 20) - 12, 'a') + R"("})";
    // Guards the arithmetic of the line above: the opening {"yaml": " takes 10 bytes and the
    // closing "} takes 2, hence 4 MB minus 12 letters for a body of exactly 4194304 bytes.
    ASSERT_EQ(four.size(), std::size_t(4) << 20);
    r = render(four);
    EXPECT_EQ(r.status, 200) << errorOrBody(r);
    // Position 10 is just behind the opening quote of the value, so the JSON stays well formed and
    // size is the only thing wrong with it.
    four.insert(10, "a");
    r = render(four);
    EXPECT_EQ(r.status, 400);
    EXPECT_TRUE(errorOrBody(r).starts_with(bad)) << errorOrBody(r);
    EXPECT_TRUE(r.closed);  // the rest of the body is never read

    // A body is read as strictly as a document: a key given twice (in any letter case, at any
    // depth) or anything after the object could be one request to the page and another here.
    struct Refused {
        std::string path, body, error;
    };
    // Columns count from 1: {"yaml": "x"} fills columns 1 to 13, so a second object glued to it is
    // reported at 14, and text after a space at 15.
    const Refused refused[] = {
        {"/api/render", R"({"yaml": "x: 1", "yaml": "x: 2"})", R"(bad request: key "yaml" is given twice)"},
        {"/api/render", R"({"yaml": "x: 1", "YAML": "x: 2"})", R"(bad request: "yaml" and "YAML" are one key given twice)"},
        {"/api/render", R"({"yaml": "x"} and then some)", "bad request: parse error at line 1, column 15: syntax error"},
        {"/api/render", R"({"yaml": "x"}{"yaml": "y"})", "bad request: parse error at line 1, column 14: syntax error"},
        {"/api/edit", R"({"yaml": "blocks: []", "ops": [{"op": "insert", "at": 0, "at": 5}]})",
         R"(bad request: key "at" is given twice)"},
        {"/api/edit", R"({"yaml": "blocks: []", "ops": [{"op": "insert", "at": 0, "AT": 5}]})",
         R"(bad request: "at" and "AT" are one key given twice)"},
    };
    for (const Refused& c : refused) {
        r = s.call("POST", c.path, c.body);
        EXPECT_EQ(r.status, 400) << c.body;
        // Only the beginning is compared, so the parser may add detail after the expected text.
        EXPECT_TRUE(errorOrBody(r).starts_with(c.error)) << c.body << ": " << errorOrBody(r);
    }
    // Strictness stops at white space: blanks before the object and a line end after it are fine,
    // and so is a null for "have".
    EXPECT_EQ(render("  {\"yaml\": \"x\", \"have\": null}\r\n").status, 200);
    // Values of the wrong kind.
    r = render(R"({"YAML": 3})");
    EXPECT_EQ(r.status, 400);
    // The key is matched without regard to case, and the message repeats the spelling the client
    // sent, not the lower-case name.
    EXPECT_EQ(errorOrBody(r), "bad request: YAML must be a text, not a number");

    // Chunked bodies are read as one.
    const std::string head = "POST /api/render HTTP/1.1\r\nHost: " + s.host() + "\r\nX-Studio-Token: " + s.token +
                             "\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
    // Chunk sizes are hexadecimal. The 5 bytes {"yam, the A (10) bytes l": "x: 1" and the 1 byte }
    // join into {"yaml": "x: 1"}. The cut falls inside the key on purpose, and the ;ext=1 after a
    // size has to be skipped.
    r = s.raw(head + "5\r\n{\"yam\r\nA;ext=1\r\nl\": \"x: 1\"\r\n1\r\n}\r\n0\r\n\r\n");
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.json().At("yaml").AsString(), "x: 1");
    // "zz" is no hexadecimal number, so the length of the chunk is unknown and the body can't be
    // decoded at all.
    r = s.raw(head + "zz\r\nxx\r\n0\r\n\r\n");
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(errorOrBody(r), "bad request: the body can't be read");
    std::string big = head;
    // Hexadecimal 100000 is 1 << 20, so five chunks make 5 MB. A chunked request declares no
    // total, which means the limit has to hold while the body is being read, not only against
    // Content-Length.
    for (int i = 0; i < 5; ++i) big += "100000\r\n" + std::string(1 << 20, ' ') + "\r\n";
    r = s.raw(big + "0\r\n\r\n");
    EXPECT_EQ(r.status, 400);
    EXPECT_TRUE(errorOrBody(r).starts_with(bad)) << errorOrBody(r);

    // A body the route doesn't read is never taken for the next request.
    r = s.raw("POST /api/meta HTTP/1.1\r\nHost: " + s.host() + "\r\nX-Studio-Token: " + s.token +
              "\r\nContent-Length: 37\r\n\r\nGET /api/ping HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(r.status, 200);
    // The unread body looks like a ping request. Were the connection kept open, those bytes would
    // be parsed as the next request; closing it rules that out, although the client didn't ask for
    // a close.
    EXPECT_TRUE(r.closed);
}

TEST_F(Http, BodiesOverTheLimitAreNotRepeated) {
    // Cut at the limit, the body is not decoded and not quoted back.
    const std::string big = R"({"yaml": ")" + std::string(5 << 20, 'a') + R"("})";
    Reply r = s.call("POST", "/api/render", big);
    EXPECT_EQ(r.status, 400);
    // The exact text matters: it names the limit and contains none of the five million letters
    // sent.
    EXPECT_EQ(r.body, R"({"error":"bad request: the body is bigger than 4 MB","ok":false})" "\n");
    // Under the limit, what the decoder quotes of a long value is cut short.
    r = s.call("POST", "/api/render", R"({"yaml": ")" + std::string(3 << 20, 'a'));
    EXPECT_EQ(r.status, 400);
    EXPECT_TRUE(r.json().At("error").AsString().starts_with("bad request: ")) << r.body.substr(0, 200);
    // A bound on the whole reply, wide enough for any reasonable wording yet far below the 3 MB
    // value a full quotation would bring back.
    EXPECT_LT(r.body.size(), 1000u);
    // A client that sends all of a large body before it reads gets the reply all the same.
    r = s.raw("POST /api/render HTTP/1.1\r\nHost: " + s.host() + "\r\nX-Studio-Token: " + s.token +
              "\r\nContent-Length: " + std::to_string(20 << 20) + "\r\n\r\n" + std::string(20 << 20, ' '));
    // Closing a socket that still has unread input can reset the connection and lose a reply
    // already sent. The client here writes all 20 MB before reading, so the reply arrives only if
    // the server deals with the rest of the input first.
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.body, R"({"error":"bad request: the body is bigger than 4 MB","ok":false})" "\n");
}

TEST_F(Http, HeaderValuesAreTakenAsSent) {
    // A literal percent sign in the name makes the number of decodings visible.
    h.put("work/100%.yaml", "version: 1\nblocks: []\n");
    const std::string use = "; use a path inside the studio's folder";
    // The row doc%252eyaml tells one decoding from two: once gives doc%2eyaml, which has no
    // accepted ending, while twice would give doc.yaml and status 200.
    struct Case {
        std::string header;  // the X-Studio-File line as sent
        int status;
        std::string file;    // the tab's file, or the error
    } cases[] = {
        {"X-Studio-File: doc.yaml", 200, "doc.yaml"},
        // The page percent-encodes the name once, and the studio decodes it once.
        {"X-Studio-File: 100%25.yaml", 200, "100%.yaml"},
        {"X-Studio-File: doc%252eyaml", 400, "\"doc%2eyaml\" isn't a .yaml or .yml file"},
        {"X-Studio-File: doc.yaml%00evil", 400, "\"doc.yaml\\x00evil\" isn't a usable path" + use},
        {"X-Studio-File:", 200, ""},  // untitled
    };
    for (const Case& c : cases) {
        // Uses raw() so that the header line reaches the server byte for byte, including the one
        // with nothing after its colon.
        const Reply r = s.raw("POST /api/file-state HTTP/1.1\r\nHost: " + s.host() + "\r\nX-Studio-Token: " + s.token +
                              "\r\n" + c.header + "\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
        EXPECT_EQ(r.status, c.status) << c.header << ": " << r.body;
        // One column serves both outcomes: the key looked up is "file" on success and "error"
        // otherwise.
        EXPECT_EQ(studiotest::str(r.json(), c.status == 200 ? "file" : "error"), c.file) << c.header;
    }
    // A NUL, and a Host that only cpp-httplib's decoding made ours: refused.
    struct Refused {
        std::string head;
        int status;
    } refused[] = {
        {"Host: " + s.host() + "\r\nX-Studio-File: doc.yaml" + std::string(1, '\0') + "evil\r\n", 400},
        {"Host: 127.0.0.1" + std::string(1, '\0') + "evil\r\n", 400},
        {"Host: 127.0.0.1%00evil\r\n", 403},
        {"Host : evil\r\nHost: " + s.host() + "\r\n", 400},
        {"Host: " + s.host() + "\r\nX-Studio-Token : " + s.token + "\r\n", 400},
    };
    for (const Refused& c : refused) {
        // A correct token line follows each head, so a missing token is never the reason. In the
        // last row it doesn't rescue the request either: the blank before the colon already makes
        // the head malformed.
        const Reply r = s.raw("GET /api/ping HTTP/1.1\r\n" + c.head + "X-Studio-Token: " + s.token +
                              "\r\nConnection: close\r\n\r\n");
        EXPECT_EQ(r.status, c.status) << c.head;
    }
}

// Two requests go out in one write on one connection. If the server misjudged the length of the
// first body, the second request would begin in the wrong place and its reply would fail.
TEST_F(Http, KeepAliveReadsEachRequestWhole) {
    const std::string body = R"({"yaml": "a"})";
    const std::string one = "POST /api/render HTTP/1.1\r\nHost: " + s.host() + "\r\nX-Studio-Token: " + s.token +
                            "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    // Only this second request asks for a close; that ends the connection, and exchange() returns
    // without waiting for its timeout.
    const std::string two = "GET /api/ping HTTP/1.1\r\nHost: " + s.host() + "\r\nX-Studio-Token: " + s.token +
                            "\r\nConnection: close\r\n\r\n";
    const std::string got = studiotest::exchange(s.port, one + two);
    const Reply first = studiotest::parseReply(got);
    EXPECT_EQ(first.status, 200);
    // The first reply's status line starts at offset 0, so searching from 10 skips it and finds
    // the second one.
    const Reply second = studiotest::parseReply(got.substr(got.find("HTTP/1.1 ", 10)));
    EXPECT_EQ(second.status, 200);
    EXPECT_EQ(second.json().Find("app")->AsString(), "scrivlet studio");
}

TEST_F(Http, TabFilesStayInTheFolder) {
    h.put("outside/x.yaml", "version: 1\n");
    h.put("work/notes/a.yaml", "version: 1\n");
    ::mkdir(h.p("work/folder.yaml").c_str(), 0755);
    // The name is harmless and lies in the folder, but the target exists outside it: only
    // following the link reveals that.
    ASSERT_EQ(::symlink(h.p("outside/x.yaml").c_str(), h.p("work/out.yaml").c_str()), 0);
    // The target doesn't exist, so the studio can't tell where the link leads and refuses it with
    // a message of its own.
    ASSERT_EQ(::symlink("gone.yaml", h.p("work/dangling.yaml").c_str()), 0);
    // Taken over the whole temporary folder once the studio runs and the files are made, so a
    // difference at the end can only come from what happened during the requests.
    const std::string before = h.tree("");
    const std::string use = "; use a path inside the studio's folder";
    // Names that are wrong as text give 400, and links that lead out or nowhere give 403. Encoded
    // spellings must be judged after decoding: notes%2F..%2F..%2Fx.yaml goes one folder down and
    // two up. Accepted names need not exist, nor their folders, since rendering writes nothing.
    struct Case {
        std::string file;
        int status;
        std::string error;
    } cases[] = {
        {"../x.yaml", 400, "\"../x.yaml\" leaves the studio's folder" + use},
        {"%2e%2e/x.yaml", 400, "\"../x.yaml\" leaves the studio's folder" + use},
        {"notes%2F..%2F..%2Fx.yaml", 400, "\"notes/../../x.yaml\" leaves the studio's folder" + use},
        {"/etc/x.yaml", 400, "\"/etc/x.yaml\" is an absolute path" + use},
        {"%2Fetc%2Fx.yaml", 400, "\"/etc/x.yaml\" is an absolute path" + use},
        {"a\\b.yaml", 400, "\"a\\\\b.yaml\" isn't a usable path" + use},
        {".git/x.yaml", 400, "\".git/x.yaml\" is hidden" + use},
        {"out.yaml", 403, "out.yaml leads outside the studio's folder"},
        {"dangling.yaml", 403, "dangling.yaml is a link the studio can't follow"},
        {"folder.yaml", 400, "folder.yaml is a folder"},
        {"<b>.txt", 400, "\"<b>.txt\" isn't a .yaml or .yml file"},
        {"50%", 400, "the file name in the request is garbled"},
        {"notes/a.yaml", 200, ""},
        {"notes/./../notes/a.yaml", 200, ""},
        {"sub/./../day.yaml", 200, ""},
        {"notes/new/b.yaml", 200, ""},
        {"", 200, ""},
    };
    for (const Case& c : cases) {
        const Reply r = s.call("POST", "/api/render", R"({"yaml": "version: 1\n"})", {{"X-Studio-File", c.file}});
        EXPECT_EQ(r.status, c.status) << c.file;
        if (c.status == 200) EXPECT_TRUE(r.json().At("ok").AsBool()) << c.file << " " << r.body;
        else EXPECT_EQ(compact(r.json()), compact(json::Object({{"ok", false}, {"error", c.error}}))) << c.file;
    }
    // The "<" comes back as it is, not escaped.
    EXPECT_NE(s.call("POST", "/api/render", "{}", {{"X-Studio-File", "<b>.txt"}}).body.find("\"\\\"<b>.txt\\\""),
              std::string::npos);
    // A bad name is reported before a bad body, and before a method the route refuses.
    EXPECT_EQ(s.call("GET", "/api/render", "", {{"X-Studio-File", "../x.yaml"}}).status, 400);
    // A bad body alone would give 400, so the 403 proves that the link was looked at first. In the
    // check above, 400 instead of 405 does the same for the method.
    EXPECT_EQ(s.call("POST", "/api/render", "not json", {{"X-Studio-File", "out.yaml"}}).status, 403);
    // The routes without a tab file don't look at it.
    EXPECT_EQ(s.call("POST", "/api/files", "{}", {{"X-Studio-File", "../x.yaml"}}).status, 200);
    // Covers the accepted names too: notes/new/b.yaml must not have created its folder.
    EXPECT_EQ(h.tree(""), before);
}

// Each request carries the right token and Host, which leaves the Origin as the reason for a 403.
// It has to equal the studio's own address in scheme, host and port, so https on the same port and
// the name localhost both fail.
TEST_F(Http, ForeignOrigins) {
    struct Case {
        std::string path, origin;
        int status;
    } cases[] = {
        {"/api/ping", "http://" + s.host(), 200},
        {"/api/ping", "http://127.0.0.1:1", 403},
        {"/api/ping", "http://evil.example", 403},
        {"/api/ping", "null", 403},
        {"/api/render", "https://" + s.host(), 403},
        {"/api/bye", "http://localhost:" + std::to_string(s.port), 403},  // another spelling, another origin
        {"/", "http://evil.example", 401},  // the page isn't an API call: it needs its token as ever
        {"/studio.js", "http://evil.example", 200},
    };
    for (const Case& c : cases) {
        // The three paths that are read use GET and the others POST, so that no case ends in a 405
        // before the origin matters.
        const Reply r = s.call(c.path == "/api/ping" || c.path == "/" || c.path == "/studio.js" ? "GET" : "POST", c.path,
                               "{}", {{"Origin", c.origin}});
        EXPECT_EQ(r.status, c.status) << c.path << " " << c.origin;
    }
}

TEST_F(Http, PageAndCookie) {
    // Cookies aren't separated by port, so the name carries the port to keep studios on one host
    // apart.
    const std::string cookie = "scrivlet_studio_" + std::to_string(s.port);
    Reply r = s.request("GET", "/?token=" + s.token, {{"Host", s.host()}});
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.header("Set-Cookie"), cookie + "=" + s.token + "; Path=/; HttpOnly; SameSite=Strict");
    EXPECT_EQ(r.header("Cache-Control"), "no-store");
    EXPECT_EQ(r.header("Content-Type"), "text/html; charset=utf-8");
    // No template placeholder may be left in the page; the next check shows that the token was
    // filled in.
    EXPECT_EQ(r.body.find("{{"), std::string::npos);
    EXPECT_NE(r.body.find(s.token), std::string::npos);

    // A token in the query decides alone when it isn't empty: a wrong one fails even beside a good
    // cookie. An empty one counts as absent, and the cookie is used.
    struct Case {
        std::string target, cookies;
        int status;
    } cases[] = {
        {"/", "", 401},
        {"/index.html", "", 401},
        {"/?token=wrong", "", 401},
        {"/", cookie + "=" + s.token, 200},
        {"/index.html", "other=1; " + cookie + "=" + s.token, 200},
        {"/?token=wrong", cookie + "=" + s.token, 401},  // a token in the query is never replaced
        {"/?token=", cookie + "=" + s.token, 200},
        {"/", "scrivlet_studio=" + s.token, 401},        // the cookie of no studio in particular
        {"/", "scrivlet_studio_1=" + s.token, 401},      // another port's
    };
    for (const Case& c : cases) {
        std::vector<std::pair<std::string, std::string>> hs = {{"Host", s.host()}};
        if (!c.cookies.empty()) hs.emplace_back("Cookie", c.cookies);
        // POST stands in for the methods other than GET, which the first request used: the page is
        // served or refused by its token, not by its method.
        r = s.request("POST", c.target, hs);  // every method
        EXPECT_EQ(r.status, c.status) << c.target << " " << c.cookies;
        EXPECT_EQ(r.header("Cache-Control"), "no-store");
        if (c.status == 401) {
            EXPECT_NE(r.body.find("<h1 style=\"color:#2F5D46\">Scrivlet Studio</h1>"), std::string::npos);
            EXPECT_NE(r.body.find("printed in the terminal. It has a token that keeps other people and websites out."),
                      std::string::npos);
            // A refused visit must not be handed a cookie, or the next one would get in.
            EXPECT_EQ(r.header("Set-Cookie"), "");
        }
    }
}

TEST_F(Http, StaticFiles) {
    // No token is sent in this test, so the files have to be served without one. The version in
    // the query must not affect which file is found.
    Reply r = s.request("GET", "/studio.js?v=0.1.1", {{"Host", s.host()}});
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.header("Content-Type"), "text/javascript; charset=utf-8");
    EXPECT_EQ(r.header("Cache-Control"), "no-cache");
    EXPECT_FALSE(r.body.empty());
    // Unlike the JSON routes, files accept HEAD and answer it with the headers a GET would have
    // and no body.
    r = s.request("HEAD", "/studio.css", {{"Host", s.host()}});
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.header("Content-Type"), "text/css; charset=utf-8");
    EXPECT_EQ(r.body, "");
    // Paths are matched exactly instead of being tidied: an extra slash, a dot segment or an
    // encoded ".." is simply not found. The unknown API routes give 404 without a token, so they
    // aren't answered with the 401 of a known route.
    for (const char* missing : {"/api/nope", "/api/", "/nope.js", "/%2e%2e/fonts/Inter-Regular.ttf", "/./studio.js",
                                "//studio.js", "/studio.js/", "/index.htm"}) {
        r = s.request("GET", missing, {{"Host", s.host()}});
        EXPECT_EQ(r.status, 404) << missing;
        EXPECT_EQ(r.body, "404 page not found\n") << missing;
        EXPECT_EQ(r.header("Content-Type"), "text/plain; charset=utf-8") << missing;
        EXPECT_EQ(r.all("X-Content-Type-Options"), std::vector<std::string>{"nosniff"}) << missing;
    }
    r = s.request("POST", "/studio.js", {{"Host", s.host()}}, "x");
    EXPECT_EQ(r.status, 405);
    EXPECT_EQ(r.all("X-Content-Type-Options"), std::vector<std::string>{"nosniff"});
}

// Every kind of reply names each header once.
TEST_F(Http, NoHeaderTwice) {
    const std::string host = "Host: " + s.host() + "\r\n", token = "X-Studio-Token: " + s.token + "\r\n";
    // Heads without their blank line.
    const std::string answered[] = {
        "GET /?token=" + s.token + " HTTP/1.1\r\n" + host,  // the page
        "GET / HTTP/1.1\r\n" + host,                         // its refusal
        "GET /studio.css HTTP/1.1\r\n" + host,               // a file
        "GET /nope.js HTTP/1.1\r\n" + host,                  // 404
        "GET /api/ping HTTP/1.1\r\n" + host + token,         // ping
        "GET /api/ping HTTP/1.1\r\n" + host,                 // 401
        "GET /api/meta HTTP/1.1\r\n" + host + token,         // a JSON route
        "GET /api/render HTTP/1.1\r\n" + host + token,       // 405 of a JSON route
        "PUT /api/render HTTP/1.1\r\n" + host,               // 401 of a JSON route
        "GET /api/ping HTTP/1.1\r\nHost: evil.example\r\n",   // 403
    };
    // The studio closes these connections after the reply whatever the request asked.
    const std::string closing[] = {
        "GET /api/ping HTTP/1.1\r\n" + host + host,                              // 400
        "POST /studio.js HTTP/1.1\r\n" + host + "Content-Length: 1\r\n",          // 405, the body unread
        "POST /api/bye HTTP/1.1\r\n" + host + "Content-Length: 10\r\n",           // 401, the body unread
    };
    // Takes the head and its ending apart, so that one request can be tried with and without
    // Connection: close. The status is asserted first because a missing reply has no headers and
    // the loop would pass without checking anything.
    auto check = [&](const std::string& head, const std::string& rest) {
        const Reply r = s.raw(head + rest);
        ASSERT_NE(r.status, 0) << head;
        for (const auto& [name, value] : r.headers)
            EXPECT_EQ(r.all(name).size(), 1u) << r.status << " " << name << " in reply to " << head;
    };
    // These connections would otherwise stay open and hold raw() until its timeout.
    for (const std::string& head : answered) check(head, "Connection: close\r\n\r\n");
    // Sent both ways because the server closes here of its own accord: a Connection header written
    // once for that and once for the client's wish would show up as a double.
    for (const std::string& head : closing) {
        // The \r in the search text matters: without it "Content-Length: 1" would also match the
        // head that says 10. Each body then has exactly the declared length.
        const std::string body = head.find("Content-Length: 1\r") != std::string::npos ? "x" : "0123456789";
        check(head, "Connection: close\r\n\r\n" + (head.find("POST") == 0 ? body : ""));
        check(head, "\r\n" + (head.find("POST") == 0 ? body : ""));
    }
}

TEST_F(Http, Ping) {
    // DELETE on purpose: ping answers whatever the method is, where the other JSON routes would
    // say 405.
    const Reply r = s.call("DELETE", "/api/ping");
    EXPECT_EQ(r.status, 200);
    // The version is copied from the reply itself, so this pins the remaining fields and the
    // absence of others without tying the test to a release; the line below makes sure it isn't
    // empty. The pid shows that the answer comes from the process started here.
    EXPECT_EQ(compact(r.json()), compact(json::Object({{"ok", true},
                                                       {"app", "scrivlet studio"},
                                                       {"version", r.json().Find("version")->AsString()},
                                                       {"root", h.p("work")},
                                                       {"lan", false},
                                                       {"pid", int64_t(s.pid)}})));
    EXPECT_FALSE(r.json().Find("version")->AsString().empty());
}

// The token or this port's cookie is enough, but only with POST. The body never decides the
// status: broken JSON, nothing at all and a tab name of 5000 letters are each answered with 200.
TEST_F(Http, Bye) {
    const std::string cookie = "scrivlet_studio_" + std::to_string(s.port) + "=" + s.token;
    struct Case {
        // The cookie column is a marker: COOKIE means the right cookie, empty means none, and
        // other text means the cookie name without a port, which the loop fills with the real
        // token so that only the name is wrong.
        std::string method, token, cookie, body;
        int status;
    } cases[] = {
        {"GET", "ok", "", "", 401},
        {"POST", "", "", R"({"tab": "t1"})", 401},
        {"POST", "", "scrivlet_studio=TOKEN", R"({"tab": "t1"})", 401},
        {"POST", "", "COOKIE", R"({"tab": "t1"})", 200},
        {"POST", "ok", "", R"({"tab": "t1"})", 200},
        {"POST", "", "COOKIE", "not json", 200},
        {"POST", "", "COOKIE", "", 200},
        {"POST", "", "COOKIE", R"({"tab": ")" + std::string(5000, 'x') + "\"}", 200},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<std::string, std::string>> hs = {{"Host", s.host()}};
        if (c.token == "ok") hs.emplace_back("X-Studio-Token", s.token);
        if (c.cookie == "COOKIE") hs.emplace_back("Cookie", cookie);
        else if (!c.cookie.empty()) hs.emplace_back("Cookie", "scrivlet_studio=" + s.token);
        const Reply r = s.request(c.method, "/api/bye", hs, c.body);
        EXPECT_EQ(r.status, c.status) << c.method << " " << c.cookie << " " << c.body.substr(0, 20);
        // Refusals carry no error text here, unlike the 401 of /api/render.
        EXPECT_EQ(r.body, c.status == 200 ? "{\"ok\":true}\n" : "{\"ok\":false}\n");
    }
}

// Needs two studios at once, so it starts them itself from one Home instead of using the fixture.
TEST(TwoStudios, EachHasItsOwnCookie) {
    Home h;
    Studio a = h.start({"studio", "--no-open"});
    Studio b = h.start({"studio", "--new", "--no-open"});
    // If both handles led to the same studio, the cookie checks below would prove nothing, so the
    // test stops here.
    ASSERT_NE(a.port, b.port);
    ASSERT_NE(a.token, b.token);
    const Reply pa = a.request("GET", "/?token=" + a.token, {{"Host", a.host()}});
    const Reply pb = b.request("GET", "/?token=" + b.token, {{"Host", b.host()}});
    // A browser sends both cookies to both ports: each studio finds its own.
    const std::string both = pa.header("Set-Cookie").substr(0, pa.header("Set-Cookie").find(';')) + "; " +
                             pb.header("Set-Cookie").substr(0, pb.header("Set-Cookie").find(';'));
    for (const Studio* st : {&a, &b}) {
        // No token goes in the query or a header, so the cookie is the only way in. A studio that
        // took the first scrivlet cookie it saw would fail in one of the two rounds.
        EXPECT_EQ(st->request("GET", "/", {{"Host", st->host()}, {"Cookie", both}}).status, 200) << st->port;
        EXPECT_EQ(st->request("POST", "/api/bye", {{"Host", st->host()}, {"Cookie", both}}, "{}").status, 200)
            << st->port;
    }
}

}  // namespace
