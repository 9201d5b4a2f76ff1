/*
 * Runs http::Client against FakeHttp servers on this machine and checks the answer, the collected
 * body and the kind and text of errors. A test gives its server a handler, which replies, stalls
 * or drips bytes, and then makes the request through get or Client::Do. Calls that should fail go
 * through errorOf, with kNoError standing for a call that raised nothing. Handlers hold references
 * to locals of the test, so what they use is declared before the server. In the tests of one time
 * limit the others are switched off or set far away, so that the error shows which limit ended the
 * request.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "../support/fake_http.h"
#include "../support/wait.h"
#include "support/errors.h"
#include "http/http.h"

namespace {

using namespace std::chrono_literals;
using support::errorOf;
using testsupport::FakeHttp;
using testsupport::HttpConn;
using testsupport::HttpRequest;

// Calls noNetwork() during static initialisation, ahead of the registration of the tests below.
// The comma operator drops its result and makes the constant true, so the constant exists just for
// the call.
const bool kNoNetwork = (testsupport::noNetwork(), true);

// Goes through the shared default client and so under its limits, which
// TheDefaultClientGivesUpOnAQuietServer lists. Tests that need shorter ones make a Client of their
// own.
http::Response get(const std::string& url, std::string& body, std::size_t limit = 1 << 20,
                   http::Header fields = {}, const http::Context& ctx = {}) {
    return http::Default().Do(ctx, {"GET", url, std::move(fields)}, body, limit);
}

// What errorOf gives for a call that raised nothing (the test has failed by then).
const http::Error kNoError(http::Error::Transport, "");

// A phrase the server sends wins over the usual one, as "Nope" does for 404. If none is sent, the
// client fills in the standard phrase for the status. 299 has none, so the reason stays empty and
// the text is "299" with no space after it.
TEST(Client, StatusAndReason) {
    struct Row {
        int status;
        const char* sent;  // "-": a status line without a reason phrase
        const char* reason;
        const char* text;
    };
    const Row rows[] = {
        {200, "OK", "OK", "200 OK"},
        {206, "Partial Content", "Partial Content", "206 Partial Content"},
        {404, "Nope", "Nope", "404 Nope"},
        {404, "-", "Not Found", "404 Not Found"},
        {503, "-", "Service Unavailable", "503 Service Unavailable"},
        {299, "-", "", "299"},
    };
    for (const Row& r : rows) {
        FakeHttp srv([&](const HttpRequest&, HttpConn& c) { c.reply(r.status, r.sent, "body"); });
        std::string body;
        http::Response resp = get(srv.base() + "/x", body);
        EXPECT_EQ(resp.Status, r.status);
        EXPECT_EQ(resp.Reason, r.reason);
        EXPECT_EQ(resp.StatusText(), r.text);
        EXPECT_EQ(body, "body");
    }
}

// The limit is the number of bytes the caller gets, and a body of just that size is whole: at
// 100000 Stopped is false, at 99999 it is true and one byte is left out. Received counts what came
// from the server, so it can be more than the body holds.
TEST(Client, BodyLimit) {
    const std::string file(100000, 'x');
    FakeHttp srv([&](const HttpRequest&, HttpConn& c) { c.reply(200, "OK", file); });
    struct Row {
        std::size_t limit;
        std::size_t got;
        bool stopped;
    };
    for (const Row& r : {Row{10, 10, true}, Row{99999, 99999, true}, Row{100000, 100000, false},
                         Row{100001, 100000, false}}) {
        std::string body;
        http::Response resp = get(srv.base() + "/f", body, r.limit);
        EXPECT_EQ(body.size(), r.got) << r.limit;
        EXPECT_EQ(resp.Stopped, r.stopped) << r.limit;
        // Whatever arrived before the sink stopped it.
        if (r.stopped) EXPECT_GT(resp.Received, int64_t(r.got)) << r.limit;
        else EXPECT_EQ(resp.Received, int64_t(r.got)) << r.limit;
    }
}

TEST(Client, SendsFieldsAndNoCompression) {
    FakeHttp srv([](const HttpRequest&, HttpConn& c) {
        c.reply(206, "Partial Content", "a", {{"Content-Range", "bytes 0-0/7"}, {"X-Two", "2"}});
    });
    std::string body;
    http::Response resp = get(srv.base() + "/zip", body, 10, {{"Range", "bytes=0-0"}});
    ASSERT_EQ(srv.requests().size(), 1u);
    HttpRequest r = srv.requests()[0];
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.target, "/zip");
    // Sent as "Range" and asked for as "range": field names are matched without regard to case,
    // here and in resp.Get below.
    EXPECT_EQ(r.header("range"), "bytes=0-0");
    // The caller asks for byte ranges, and their offsets count the bytes of the content as sent.
    // Not offering compression keeps those the bytes of the file itself.
    EXPECT_FALSE(r.has("Accept-Encoding"));
    EXPECT_EQ(resp.Get("content-range"), "bytes 0-0/7");
    EXPECT_EQ(resp.Get("X-TWO"), "2");
    // A field that wasn't sent reads as an empty string and raises no error.
    EXPECT_EQ(resp.Get("X-Three"), "");
}

// Each hop of /hop/N answers a redirect to /hop/N-1; /hop/0 answers the content.
void hops(const HttpRequest& r, HttpConn& c, const std::string& base) {
    // Drops the five characters of "/hop/", so "/hop/10" gives 10. Below, odd numbers answer 302
    // and even ones 307, so a chain goes through both kinds.
    int n = std::stoi(r.target.substr(5));
    // The Range field is echoed in the body, so the test can see that it reached the last hop.
    if (n == 0) return c.reply(200, "OK", "end " + r.header("Range"), {{"X-Final", "yes"}});
    c.reply(n % 2 ? 302 : 307, "-", "", {{"Location", base + "/hop/" + std::to_string(n - 1)}, {"X-Hop", "1"}});
}

TEST(Client, RedirectsKeepRangeUpToTen) {
    // The address is known once the server has its port, so base is filled in after the handler
    // has captured it by reference. That works because no request is made before then.
    std::string base;
    FakeHttp srv([&](const HttpRequest& r, HttpConn& c) { hops(r, c, base); });
    base = srv.base();

    std::string body;
    http::Response resp = get(base + "/hop/10", body, 100, {{"Range", "bytes=5-9"}});
    EXPECT_EQ(resp.Status, 200);
    EXPECT_EQ(body, "end bytes=5-9");
    EXPECT_EQ(resp.URL, base + "/hop/0");
    EXPECT_EQ(resp.Get("X-Final"), "yes");
    EXPECT_EQ(resp.Get("X-Hop"), "") << "fields of a redirect are not the answer's";
    auto log = srv.requests();
    // Ten redirects make eleven requests, the first one included.
    ASSERT_EQ(log.size(), 11u);
    for (const HttpRequest& r : log) EXPECT_EQ(r.header("Range"), "bytes=5-9") << r.target;

    srv.clear();
    // One hop more needs an eleventh redirect, which is refused. The message names the address
    // first asked for, not the hop where the client stopped.
    http::Error e = errorOf([&] { get(base + "/hop/11", body); }, kNoError);
    EXPECT_EQ(e.Why, http::Error::Redirects);
    EXPECT_EQ(std::string(e.what()), "GET " + base + "/hop/11: stopped after 10 redirects");
}

TEST(Client, RedirectsToAnotherServerKeepRange) {
    // As a release download moves to a storage host: another port, another name.
    FakeHttp storage([](const HttpRequest& r, HttpConn& c) { c.reply(206, "Partial Content", r.header("Range")); });
    FakeHttp front([&](const HttpRequest&, HttpConn& c) {
        c.reply(302, "Found", "", {{"Location", "http://localhost:" + std::to_string(storage.port()) + "/blob"}});
    });
    std::string body;
    http::Response resp = get(front.base() + "/zip", body, 100, {{"Range", "bytes=0-0"}});
    EXPECT_EQ(resp.Status, 206);
    EXPECT_EQ(body, "bytes=0-0");
    ASSERT_EQ(storage.requests().size(), 1u);
    // Host must be made anew from the redirect's target: kept from the first request, it would
    // name the front server.
    EXPECT_EQ(storage.requests()[0].header("Host"), "localhost:" + std::to_string(storage.port()));
}

TEST(Client, OnlyHttpAndHttps) {
    FakeHttp srv([](const HttpRequest& r, HttpConn& c) {
        c.reply(302, "Found", "", {{"Location", r.target == "/file" ? "file:///etc/passwd" : "ftp://127.0.0.1/x"}});
    });
    std::string body;
    for (const std::string& url : {std::string("ftp://127.0.0.1/x"), std::string("file:///etc/passwd"),
                                  std::string("gopher://127.0.0.1/")}) {
        http::Error e = errorOf([&] { get(url, body); }, kNoError);
        EXPECT_EQ(e.Why, http::Error::Address) << url;
        EXPECT_NE(std::string(e.what()).find("unsupported protocol scheme"), std::string::npos) << e.what();
    }
    // Text without a scheme and an empty address are the caller's mistakes too, so they give the
    // same kind of error as a scheme the client doesn't speak.
    EXPECT_EQ(errorOf([&] { get("no address at all", body); }, kNoError).Why, http::Error::Address);
    EXPECT_EQ(errorOf([&] { get("", body); }, kNoError).Why, http::Error::Address);
    EXPECT_TRUE(srv.requests().empty());

    // A redirect elsewhere is not followed either.
    for (const char* path : {"/file", "/ftp"}) {
        // Set beforehand so that the check below can tell that the call emptied the body although
        // it failed.
        body = "untouched";
        http::Error e = errorOf([&] { get(srv.base() + path, body); }, kNoError);
        EXPECT_EQ(e.Why, http::Error::Address) << path << ": " << e.what();
        EXPECT_EQ(body, "");
    }
}

TEST(Client, DeadlineEndsAStall) {
    struct Row {
        const char* name;
        std::function<void(HttpConn&)> answer;
    };
    const Row rows[] = {
        {"before the answer", [](HttpConn& c) { c.stall(); }},
        {"inside the body",
         [](HttpConn& c) {
             // Announces 1000 bytes and sends 10, so the client has the headers and a piece of the
             // body but can't take the answer as complete.
             c.write("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\npart of it");
             c.stall();
         }},
    };
    for (const Row& r : rows) {
        FakeHttp srv([&](const HttpRequest&, HttpConn& c) { r.answer(c); });
        std::string body;
        auto start = http::Clock::now();
        http::Error e =
            errorOf([&] { get(srv.base() + "/slow", body, 1 << 20, {}, http::Context::Timeout(300ms)); }, kNoError);
        auto took = http::Clock::now() - start;
        EXPECT_EQ(e.Why, http::Error::Deadline) << r.name << ": " << e.what();
        // A passed deadline counts as a timeout; a stalled server, in the next test, does not.
        // Callers can tell by this whether their own time ran out.
        EXPECT_TRUE(e.Timeout());
        EXPECT_EQ(std::string(e.what()), "GET " + srv.base() + "/slow: deadline exceeded");
        // The lower bound shows that the request waited for its deadline and didn't fail early for
        // another reason. It leaves 10 ms for the coarseness of timers; the upper bound just
        // catches a hang.
        EXPECT_GE(took, 290ms) << r.name;
        EXPECT_LT(took, support::kHang) << r.name;
    }
}

TEST(Client, AServerThatGoesQuietFailsAfterTheStallTime) {
    struct Row {
        const char* name;
        std::function<void(HttpConn&)> answer;
    };
    const Row rows[] = {
        {"before the answer", [](HttpConn& c) { c.stall(); }},
        {"after the headers",
         [](HttpConn& c) {
             c.write("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n");
             c.stall();
         }},
        {"inside the body",
         [](HttpConn& c) {
             // The stall limit has to hold in each phase: before the status line, between headers
             // and body, and here after part of the body has come.
             c.write("HTTP/1.1 206 Partial Content\r\nContent-Length: 1000\r\n\r\npart of it");
             c.stall();
         }},
    };
    http::Settings s;
    s.Stall = 1s;
    const http::Client client(s);
    for (const Row& r : rows) {
        FakeHttp srv([&](const HttpRequest&, HttpConn& c) { r.answer(c); });
        std::string body;
        auto start = http::Clock::now();
        // The command's deadline is far off: the stall ends the request first.
        http::Error e = errorOf([&] {
            client.Do(http::Context::Timeout(120s), {"GET", srv.base() + "/slow", {}}, body, 1 << 20);
        }, kNoError);
        EXPECT_EQ(e.Why, http::Error::Stalled) << r.name << ": " << e.what();
        EXPECT_FALSE(e.Timeout()) << r.name;
        EXPECT_EQ(std::string(e.what()), "GET " + srv.base() + "/slow: the server sent nothing for 1 s") << r.name;
        // 60 s lies between the stall time of 1 s and the deadline of 120 s, so passing it would
        // mean that the stall limit had not done its work.
        EXPECT_LT(http::Clock::now() - start, 60s) << r.name;
    }

    // Bytes that keep coming, however slowly, are no stall.
    s.Stall = 2s;
    const http::Client patient(s);
    // Twelve bytes at 250 ms apiece take 3 s, longer than the stall time of 2 s, but no gap comes
    // near it. The limit is on one silence and starts again with the bytes that arrive, not on the
    // whole request.
    FakeHttp slow([](const HttpRequest&, HttpConn& c) {
        c.write("HTTP/1.1 200 OK\r\nContent-Length: 12\r\n\r\n");
        for (char ch : std::string("twelve bytes")) {
            std::this_thread::sleep_for(250ms);
            c.write(std::string(1, ch));
        }
    });
    std::string body;
    EXPECT_EQ(patient.Do(http::Context::Timeout(120s), {"GET", slow.base() + "/", {}}, body, 100).Status, 200);
    EXPECT_EQ(body, "twelve bytes");
}

// The limits are off in plain Settings, where 0 means no limit, and are turned on for the shared
// client. Code that makes its own Client must set them itself if its context has no deadline.
TEST(Client, TheDefaultClientGivesUpOnAQuietServer) {
    EXPECT_EQ(http::Default().settings().Stall, 30s);
    EXPECT_EQ(http::Default().settings().ConnectTimeout, 30s);
    EXPECT_EQ(http::Default().settings().MinRate, 1024);
    EXPECT_EQ(http::Default().settings().RateWindow, 30s);
    EXPECT_EQ(http::Settings().Stall, 0s) << "other clients wait as long as their context";
    EXPECT_EQ(http::Settings().MinRate, 0) << "and take any rate";
}

TEST(Client, AServerSlowerThanTheFloorFailsAsAStallDoes) {
    // 1 KB/s over 300 ms is 307 bytes a window; a byte each 10 ms is a tenth of that.
    http::Settings s;
    // Stall is left at 0, so the floor alone can end these requests. It raises the same kind of
    // error as silence does, and just the text tells them apart.
    s.MinRate = 1024;
    s.RateWindow = 300ms;
    const http::Client client(s);
    struct Row {
        const char* name;
        std::function<void(HttpConn&)> answer;
    };
    const Row rows[] = {
        {"the head dripped", [](HttpConn& c) { c.drip("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n" + std::string(5000, 'x'), 10ms); }},
        {"the body dripped",
         [](HttpConn& c) {
             // At 10 ms a byte the whole body would take 1000 s, so a request that ends well
             // before the deadline of 120 s was ended by the floor.
             c.write("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n");
             c.drip(std::string(100000, 'b'), 10ms);
         }},
        {"quick, then dripped",
         [](HttpConn& c) {
             // The first 100000 bytes come at once. Averaged over the whole request they would
             // keep the rate above 1024 bytes a second for more than 90 s, so the rate has to be
             // taken over the latest window to catch the drip in time.
             c.write("HTTP/1.1 200 OK\r\nContent-Length: 200000\r\n\r\n" + std::string(100000, 'a'));
             c.drip(std::string(100000, 'b'), 10ms);
         }},
    };
    for (const Row& r : rows) {
        FakeHttp srv([&](const HttpRequest&, HttpConn& c) { r.answer(c); });
        std::string body;
        http::Error e = errorOf([&] {
            client.Do(http::Context::Timeout(120s), {"GET", srv.base() + "/drip", {}}, body, 1 << 20);
        }, kNoError);
        EXPECT_EQ(e.Why, http::Error::Stalled) << r.name << ": " << e.what();
        EXPECT_EQ(std::string(e.what()), "GET " + srv.base() + "/drip: the server sent less than 1 KB/s for 300 ms")
            << r.name;
    }

    // Far above the floor, however long it takes: 4 KB each 10 ms.
    FakeHttp steady([](const HttpRequest&, HttpConn& c) {
        // 100 pieces of 4096 bytes make the 409600 announced. The pauses alone add up to 1 s, more
        // than three windows, so the floor is looked at while the body still comes. A window of
        // 300 ms can bring some 30 pieces, against the 307 bytes it needs.
        c.write("HTTP/1.1 200 OK\r\nContent-Length: 409600\r\n\r\n");
        for (int i = 0; i < 100; ++i) {
            c.write(std::string(4096, 's'));
            std::this_thread::sleep_for(10ms);
        }
    });
    std::string body;
    EXPECT_EQ(client.Do(http::Context::Timeout(120s), {"GET", steady.base() + "/", {}}, body, 1 << 20).Status, 200);
    EXPECT_EQ(body, std::string(409600, 's'));
}

// Silence is told by the stall limit when it comes no later than the floor's window, so that
// the message doesn't depend on which look came first; by the floor when that comes first.
TEST(Client, SilenceAndTheFloor) {
    struct Row {
        std::chrono::milliseconds window;
        const char* why;
    } rows[] = {
        {1000ms, "the server sent nothing for 1 s"},
        {3000ms, "the server sent nothing for 1 s"},
        {300ms, "the server sent less than 1 KB/s for 300 ms"},
    };
    for (const Row& r : rows) {
        http::Settings s;
        s.Stall = 1s;
        s.MinRate = 1024;
        // With 1000 ms both limits run out at the same moment and the text about silence must win.
        // With 300 ms the window is over 700 ms before the stall time, so the floor speaks first.
        s.RateWindow = r.window;
        const http::Client client(s);
        FakeHttp srv([](const HttpRequest&, HttpConn& c) { c.stall(); });
        std::string body;
        http::Error e = errorOf(
            [&] { client.Do(http::Context::Timeout(120s), {"GET", srv.base() + "/", {}}, body, 100); }, kNoError);
        EXPECT_EQ(e.Why, http::Error::Stalled) << r.window.count();
        // Reason is the bare cause, without the method and address that what() puts before it.
        EXPECT_EQ(e.Reason, r.why) << r.window.count();
    }
}

// A server that doesn't take the connection within the connect limit has stalled as well.
TEST(Client, AConnectionNeverTakenIsAStall) {
    // A listener that accepts nothing, its short queue taken: the next connection gets no answer.
    const support::Listener l(AF_INET, 0);
    ASSERT_TRUE(l.ok());
    // Kept in a variable until the test ends, so that the connections filling the queue are still
    // open while the client tries to connect.
    const std::vector<sys::Fd> queued = support::fillBacklog(l);
    http::Settings s;
    // Stall stays 0 and the deadline is 120 s away, so the connect limit is what ends the attempt.
    // It gives Stalled, where a refused connection gives Transport.
    s.ConnectTimeout = 500ms;
    const http::Client client(s);
    std::string body;
    const std::string url = "http://127.0.0.1:" + std::to_string(l.port) + "/";
    http::Error e = errorOf([&] { client.Do(http::Context::Timeout(120s), {"GET", url, {}}, body, 100); }, kNoError);
    EXPECT_EQ(e.Why, http::Error::Stalled) << e.what();
    EXPECT_FALSE(e.Timeout());
}

TEST(Client, AnOverlongHeaderIsSaidToBeOne) {
    struct Row {
        const char* name;
        std::string head;
    } rows[] = {
        {"one line of a megabyte", "X-Long: " + std::string(1 << 20, 'h') + "\r\n"},
        {"many lines", [] {
             // No line here is longer than 115 bytes, but together they come to more than 560 KB.
             // A limit on single lines would let this through; the header as a whole has to be
             // limited.
             std::string h;
             for (int i = 0; i < 5000; ++i) h += "X-Line-" + std::to_string(i) + ": " + std::string(100, 'h') + "\r\n";
             return h;
         }()},
    };
    for (const Row& r : rows) {
        FakeHttp srv([&](const HttpRequest&, HttpConn& c) {
            // Apart from its length the answer is sound, a 200 with a body of two bytes, so the
            // size of the header is the one reason for it to fail.
            c.write("HTTP/1.1 200 OK\r\n" + r.head + "Content-Length: 2\r\n\r\nok");
        });
        std::string body;
        http::Error e = errorOf([&] { get(srv.base() + "/head", body); }, kNoError);
        EXPECT_EQ(e.Why, http::Error::Transport) << r.name;
        EXPECT_EQ(std::string(e.what()), "GET " + srv.base() + "/head: the server's header is too long") << r.name;
        EXPECT_EQ(e.Reason, "the server's header is too long") << r.name;
    }
}

TEST(Client, PassedDeadlineSendsNothing) {
    FakeHttp srv([](const HttpRequest&, HttpConn& c) { c.reply(200, "OK", "x"); });
    // A negative timeout gives a deadline that has already passed when the request is made.
    http::Context ctx = http::Context::Timeout(-1s);
    std::string body;
    EXPECT_EQ(errorOf([&] { get(srv.base() + "/", body, 10, {}, ctx); }, kNoError).Why, http::Error::Deadline);
    auto token = std::make_shared<http::CancelToken>();
    // Cancelled before the context is used, so Do has to look at the token before it connects and
    // not just while it waits.
    token->Cancel();
    http::Context cancelled;
    cancelled.Token = token;
    EXPECT_EQ(errorOf([&] { get(srv.base() + "/", body, 10, {}, cancelled); }, kNoError).Why, http::Error::Cancelled);
    // A request made after them is the first connection the server takes: had either of the
    // two connected, the server would have taken it before this one.
    body.clear();
    get(srv.base() + "/after", body, 10);
    EXPECT_EQ(body, "x");
    // Connections are counted apart from requests: a client that connected and then gave up
    // without sending would show here but not in the request log.
    EXPECT_EQ(srv.connections(), 1);
    ASSERT_EQ(srv.requests().size(), 1u);
    EXPECT_EQ(srv.requests()[0].target, "/after");
}

TEST(Client, CancelFromAnotherThread) {
    FakeHttp srv([](const HttpRequest&, HttpConn& c) { c.stall(); });
    auto token = std::make_shared<http::CancelToken>();
    http::Context ctx;
    ctx.Token = token;
    // Cancelled while the request waits for its answer.
    std::thread canceller([&] {
        // Waits until the server has logged the request, so that the cancel finds the client
        // waiting for an answer. An earlier one would repeat the case of a token cancelled
        // beforehand.
        support::eventually([&] { return !srv.requests().empty(); });
        token->Cancel();
    });
    auto start = http::Clock::now();
    std::string body;
    http::Error e = errorOf([&] { get(srv.base() + "/", body, 10, {}, ctx); }, kNoError);
    // The thread uses srv and token by reference and must be done before they go. A std::thread
    // destroyed without a join would also end the whole program.
    canceller.join();
    EXPECT_EQ(e.Why, http::Error::Cancelled);
    EXPECT_LT(http::Clock::now() - start, support::kHang);
}

TEST(Client, RefusedConnection) {
    // A port that was free a moment ago: nothing listens there.
    int port;
    {
        // The server lives in this inner block just to be given a port. Its end closes the
        // listener, so the request below goes to a port that nobody serves.
        FakeHttp probe([](const HttpRequest&, HttpConn&) {});
        port = probe.port();
    }
    std::string body;
    http::Error e = errorOf([&] { get("http://127.0.0.1:" + std::to_string(port) + "/", body); }, kNoError);
    EXPECT_EQ(e.Why, http::Error::Transport) << e.what();
}

TEST(Client, SinkErrorsPassThrough) {
    FakeHttp srv([](const HttpRequest&, HttpConn& c) { c.reply(200, "OK", "abc"); });
    // A type known just to this test can't come from the client itself. Catching it as Boom shows
    // that the sink's exception leaves Do as it was thrown and isn't turned into an http::Error.
    struct Boom : std::runtime_error {
        Boom() : std::runtime_error("boom") {}
    };
    EXPECT_THROW(http::Default().Do({}, {"GET", srv.base() + "/", {}},
                                    [](const http::Response&, std::string_view) -> bool { throw Boom(); }),
                 Boom);
}

// The sink gets the status and the fields along with the first piece of the body, so it can turn
// an answer down before storing it. Returning false ends the transfer: there is no second call
// although 50000 bytes were announced, and Do still returns the answer, with Stopped set, and
// raises no error.
TEST(Client, SinkSeesTheAnswerFirst) {
    FakeHttp srv([](const HttpRequest&, HttpConn& c) { c.reply(404, "Not Found", std::string(50000, 'e')); });
    int calls = 0;
    http::Response resp = http::Default().Do({}, {"GET", srv.base() + "/", {}},
                                             [&](const http::Response& head, std::string_view) {
                                                 calls++;
                                                 EXPECT_EQ(head.Status, 404);
                                                 EXPECT_EQ(head.Get("Content-Length"), "50000");
                                                 return false;  // an error page is not wanted
                                             });
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(resp.Stopped);
    EXPECT_EQ(resp.StatusText(), "404 Not Found");
}

TEST(Client, ManyThreadsOneClient) {
    FakeHttp srv([](const HttpRequest& r, HttpConn& c) { c.reply(200, "OK", r.target); });
    // One client is shared by six threads with no lock around it, so Do must keep the state of a
    // request apart from that of the others.
    http::Client client;
    std::atomic<int> good{0};
    std::vector<std::thread> ts;
    for (int i = 0; i < 6; i++)
        ts.emplace_back([&, i] {
            for (int j = 0; j < 5; j++) {
                // Each path is used once, as "/t3-2" for thread 3 and round 2, and the server
                // echoes it. An answer that reached the wrong thread would show as a body that
                // differs from the path.
                std::string body, path = "/t" + std::to_string(i) + "-" + std::to_string(j);
                if (client.Do({}, {"GET", srv.base() + path, {}}, body, 100).Status == 200 && body == path) ++good;
            }
        });
    // The threads hold references to locals and must end before these do. After the joins the
    // count is final: six threads of five requests give 30.
    for (std::thread& t : ts) t.join();
    EXPECT_EQ(good.load(), 30);
}

}  // namespace
