/*
 * Tests fontfetch::remote, which reads a file over HTTP by ranges, against a fake server in the
 * same process. Opening sends a probe for bytes=0-0 and takes the file's size from the answer's
 * Content-Range; reads then fetch whole chunks of 131072 bytes and serve later reads from those. A
 * server that answers the probe with 200 has sent the whole file, and nothing more is asked. Tests
 * swap answers through the server's fault hook and judge by the bytes read, the recorded requests
 * and the Transferred count. The last test checks the Content-Range parser by itself.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <thread>

#include "../support/fake_http.h"
#include "../support/fontpacks.h"
#include "../support/wait.h"
#include "fontfetch/internal.h"
#include "support/errors.h"
#include "text/error.h"
#include "text/format.h"

namespace {

using namespace std::chrono_literals;
using testsupport::HttpConn;
using testsupport::HttpRequest;

const bool kNoNetwork = (testsupport::noNetwork(), true);

// One file on a server that honours ranges, unless the test's fault answers first.
struct RangeServer {
    // Declared ahead of srv together with fault, because the server's handler uses both: they
    // exist before the server starts and outlive it.
    std::string file;
    // Answers the request itself and returns true, or returns false to leave it to the file.
    std::function<bool(const HttpRequest&, HttpConn&)> fault;
    // The handler holds this, so a RangeServer has to stay where it was built and can't be copied
    // or moved to another place.
    testsupport::FakeHttp srv{[this](const HttpRequest& r, HttpConn& c) {
        if (!fault || !fault(r, c)) testsupport::serveRange(r, c, file);
    }};

    explicit RangeServer(int64_t size) : file(testsupport::noise(size_t(size), 7)) {}
    std::string url() const { return srv.base() + "/pack.zip"; }
    // The Range header of every request after the probe.
    std::vector<std::string> ranges() const {
        std::vector<std::string> out;
        for (const HttpRequest& r : srv.requests()) out.push_back(r.header("Range"));
        // Only the first request can be dropped as the probe. A later bytes=0-0, as a chunk of a
        // one-byte file would ask for, stays in the list.
        if (!out.empty() && out[0] == "bytes=0-0") out.erase(out.begin());
        return out;
    }
};

// Puts the server's address into an expected message, since it is known only once the server runs.
// Every {url} is replaced, 5 being the placeholder's length; the loop ends because the address
// doesn't contain the placeholder itself.
std::string fill(std::string s, const std::string& url) {
    for (size_t i; (i = s.find("{url}")) != std::string::npos;) s.replace(i, 5, url);
    return s;
}

using support::errorText;

TEST(Remote, ReadsByChunks) {
    struct Read {
        int64_t off;
        size_t len;
        size_t want;  // bytes returned
    };
    struct Row {
        const char* name;
        int64_t size;
        std::vector<Read> reads;
        std::vector<std::string> ranges;  // asked after the probe, in order
        // What Transferred must report: 1 byte for the probe plus the full length of each chunk
        // fetched, however little of it was read.
        int64_t moved;
    };
    // Reading 100 bytes at 131030 ends at 131129, past the boundary at 131072, so two chunks are
    // fetched and 1 + 2 * 131072 = 262145 bytes move. In a file of 300000 the last chunk starts at
    // 262144 and holds 37856 bytes. Reads at or past the end, or into an empty buffer, return 0
    // and ask for nothing.
    const Row rows[] = {
        {"three bytes", 3, {{0, 3, 3}}, {"bytes=0-2"}, 1 + 3},
        {"one whole chunk", 131072, {{0, 131072, 131072}}, {"bytes=0-131071"}, 1 + 131072},
        {"a chunk of one byte", 131073, {{131072, 1, 1}}, {"bytes=131072-131072"}, 1 + 1},
        {"across a boundary", 300000, {{131030, 100, 100}}, {"bytes=0-131071", "bytes=131072-262143"}, 262145},
        {"later reads from the cache", 300000, {{10, 10, 10}, {5000, 100, 100}, {131071, 1, 1}}, {"bytes=0-131071"},
         1 + 131072},
        {"at and past the end", 1000, {{1000, 10, 0}, {5000, 1, 0}, {996, 10, 4}}, {"bytes=0-999"}, 1 + 1000},
        {"an empty buffer", 1000, {{10, 0, 0}}, {}, 1},
        {"the short last chunk", 300000, {{299990, 100, 10}}, {"bytes=262144-299999"}, 1 + 300000 - 262144},
        {"three chunks in one read", 300000, {{0, 300000, 300000}},
         {"bytes=0-131071", "bytes=131072-262143", "bytes=262144-299999"}, 300001},
    };
    for (const Row& r : rows) {
        RangeServer s(r.size);
        fontfetch::remote z({}, http::Default(), s.url());
        EXPECT_EQ(z.Size(), r.size) << r.name;
        for (const Read& rd : r.reads) {
            std::string buf(rd.len, '\0');
            size_t n = z.ReadAt(buf.data(), rd.len, rd.off);
            // A read that runs over the end is cut short rather than refused: 10 bytes at 996 of
            // 1000 give 4. The check stops the test on a wrong count, as n is used to slice below.
            ASSERT_EQ(n, rd.want) << r.name << " at " << rd.off;
            // Without this guard the row reading at 5000 in a file of 1000 would make substr
            // throw, its start being past the end.
            if (n > 0) {
                EXPECT_EQ(buf.substr(0, n), s.file.substr(size_t(rd.off), n)) << r.name;
            }
        }
        EXPECT_EQ(s.ranges(), r.ranges) << r.name;
        EXPECT_EQ(z.Transferred(), r.moved) << r.name;
        ASSERT_FALSE(s.srv.requests().empty());
        EXPECT_EQ(s.srv.requests()[0].header("Range"), "bytes=0-0") << r.name;
    }
}

TEST(Remote, NegativeOffsetIsAnError) {
    RangeServer s(100);
    // Opening stands outside the EXPECT_THROW, so only the read may be what throws.
    fontfetch::remote z({}, http::Default(), s.url());
    char c;
    EXPECT_THROW(z.ReadAt(&c, 1, -1), text::Error);
}

TEST(Remote, WholeFileFromAServerThatIgnoresRanges) {
    RangeServer s(5000);
    // Ignores the Range header and sends everything with 200, so the answer to the probe is
    // already the file.
    s.fault = [&](const HttpRequest&, HttpConn& c) {
        c.reply(200, "OK", s.file);
        return true;
    };
    fontfetch::remote z({}, http::Default(), s.url());
    EXPECT_EQ(z.Size(), 5000);
    // The whole body counts as moved here, not the single byte of a probe.
    EXPECT_EQ(z.Transferred(), 5000);
    std::string buf(20, '\0');
    EXPECT_EQ(z.ReadAt(buf.data(), 20, 4990), 10u);
    EXPECT_EQ(buf.substr(0, 10), s.file.substr(4990));
    EXPECT_EQ(z.ReadAt(buf.data(), 20, 0), 20u);
    EXPECT_EQ(s.srv.requests().size(), 1u) << "nothing is asked after the whole file";

    // Past the bound the answer is read no further: what came is the file.
    fontfetch::remote cut({}, http::Default(), s.url(), 4999);
    EXPECT_EQ(cut.Size(), 4999);
    EXPECT_EQ(cut.Transferred(), 4999);
    // The cut file ends at 4999, so 9 bytes are left from 4990 on, one fewer than in the full file
    // above.
    EXPECT_EQ(cut.ReadAt(buf.data(), 20, 4990), 9u);
    EXPECT_EQ(buf.substr(0, 9), s.file.substr(4990, 9));
    // A file of exactly the bound's length is kept whole; the bound itself is still allowed.
    fontfetch::remote exact({}, http::Default(), s.url(), 5000);
    EXPECT_EQ(exact.Size(), 5000);
    // Kept in chunks, each read across them whole.
    std::string all(5000, '\0');
    EXPECT_EQ(exact.ReadAt(all.data(), all.size(), 0), 5000u);
    EXPECT_EQ(all, s.file);

    // Across chunk boundaries too.
    RangeServer big(300000);
    big.fault = [&](const HttpRequest&, HttpConn& c) {
        c.reply(200, "OK", big.file);
        return true;
    };
    fontfetch::remote z2({}, http::Default(), big.url());
    std::string part(200000, '\0');
    // Bytes 100000 to 299999 run over the boundaries at 131072 and 262144, so the read is put
    // together from three chunks.
    EXPECT_EQ(z2.ReadAt(part.data(), part.size(), 100000), 200000u);
    EXPECT_EQ(part, big.file.substr(100000));
    EXPECT_EQ(big.srv.requests().size(), 1u);
}

// The bound of a whole answer is the 256 MiB of a release zip's reach, whatever its pack: an
// answer that never ends is read as it comes, in chunks, up to the bound and no further.
TEST(Remote, AnEndlessWholeAnswerStopsAtTheBound) {
    EXPECT_EQ(fontfetch::kMaxWhole, int64_t(268435456));
    RangeServer s(10);
    s.fault = [&](const HttpRequest&, HttpConn& c) {
        // With no Content-Length the body ends only when the connection does, so the client can't
        // tell the size beforehand and has to stop by counting.
        c.write("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
        const std::string piece(1 << 16, 'z');
        for (int i = 0; i < (1 << 14); ++i) c.write(piece);  // 1 GiB, unless the client goes
        return true;
    };
    // 3 MiB, or 3145728 bytes, passed in place of the default so the test needn't take in 256 MiB.
    const int64_t bound = int64_t(3) << 20;
    fontfetch::remote z({}, http::Default(), s.url(), bound);
    EXPECT_EQ(z.Size(), bound);
    EXPECT_EQ(z.Transferred(), bound);
    std::string tail(10, '\0');
    // Only 5 bytes lie between this offset and the bound, though the server had more to send.
    EXPECT_EQ(z.ReadAt(tail.data(), 10, bound - 5), 5u);
    EXPECT_EQ(tail.substr(0, 5), "zzzzz");
    EXPECT_EQ(s.srv.requests().size(), 1u);
}

// Each row gives one bad answer and the exact message it must lead to. Probe rows fail while
// opening; chunk rows open normally and fail in the first read.
TEST(Remote, Failures) {
    using Fault = std::function<bool(const HttpRequest&, HttpConn&)>;
    // Answers the probe normally and every chunk with the given answer.
    auto chunk = [](std::function<void(const HttpRequest&, HttpConn&, const std::string&)> answer,
                    const std::string& file) -> Fault {
        // The answer is copied into the fault but the file is held by reference, so the string
        // passed in must outlive the server's use of it. The loop below passes the server's own
        // file.
        return [answer, &file](const HttpRequest& r, HttpConn& c) {
            if (r.header("Range") == "bytes=0-0") return false;
            answer(r, c, file);
            return true;
        };
    };
    // Gives every request the same answer with a one-byte body, the length the probe asks for. A
    // range of "none" leaves the Content-Range header out, which is how the row without one is
    // made.
    auto probe = [](int status, std::string reason, std::string range) -> Fault {
        return [=](const HttpRequest&, HttpConn& c) {
            std::vector<std::pair<std::string, std::string>> h;
            if (range != "none") h.push_back({"Content-Range", range});
            c.reply(status, reason, "x", h);
            return true;
        };
    };
    struct Row {
        const char* name;
        // A function that makes the fault, not the fault itself, because the file belongs to a
        // server that is only built when the row runs.
        std::function<Fault(const std::string& file)> fault;
        const char* want;
    };
    // The huge total is 1099511627777, one above 2^40, the largest total accepted. The longer
    // number doesn't fit in 64 bits and must be refused like the others, not wrapped. In "last
    // past the total" the range 0-100 names 101 bytes of a file of 100.
    const Row rows[] = {
        {"probe 404", [&](const std::string&) { return probe(404, "Not Found", "none"); }, "GET {url}: 404 Not Found"},
        {"probe 500 without a reason", [&](const std::string&) { return probe(500, "-", "none"); },
         "GET {url}: 500 Internal Server Error"},
        {"probe 416", [&](const std::string&) { return probe(416, "Range Not Satisfiable", "bytes */0"); },
         "GET {url}: 416 Range Not Satisfiable"},
        {"unknown total", [&](const std::string&) { return probe(206, "Partial Content", "bytes 0-0/*"); },
         R"(bad Content-Range "bytes 0-0/*")"},
        {"no Content-Range", [&](const std::string&) { return probe(206, "Partial Content", "none"); },
         R"(bad Content-Range "")"},
        {"negative total", [&](const std::string&) { return probe(206, "Partial Content", "bytes 0-0/-5"); },
         R"(bad Content-Range "bytes 0-0/-5")"},
        {"zero total", [&](const std::string&) { return probe(206, "Partial Content", "bytes 0-0/0"); },
         R"(bad Content-Range "bytes 0-0/0")"},
        {"huge total", [&](const std::string&) { return probe(206, "Partial Content", "bytes 0-0/1099511627777"); },
         R"(bad Content-Range "bytes 0-0/1099511627777")"},
        {"overflowing total",
         [&](const std::string&) { return probe(206, "Partial Content", "bytes 0-0/99999999999999999999999"); },
         R"(bad Content-Range "bytes 0-0/99999999999999999999999")"},
        {"first after last", [&](const std::string&) { return probe(206, "Partial Content", "bytes 5-0/100"); },
         R"(bad Content-Range "bytes 5-0/100")"},
        {"last past the total", [&](const std::string&) { return probe(206, "Partial Content", "bytes 0-100/100"); },
         R"(bad Content-Range "bytes 0-100/100")"},
        {"chunk answered 200",
         [&](const std::string& f) {
             // A 200 is welcome as the probe's answer, where it means the whole file, but not for
             // a chunk, where the bytes wouldn't be those asked for.
             return chunk([](const HttpRequest&, HttpConn& c, const std::string& file) { c.reply(200, "OK", file); }, f);
         },
         "GET {url} bytes 0-131071: 200 OK"},
        {"chunk 10 bytes short",
         [&](const std::string& f) {
             return chunk(
                 [](const HttpRequest&, HttpConn& c, const std::string& file) {
                     // 131062 is 131072 less 10. A short body is an error here, since the chunk
                     // lies well inside the file.
                     c.reply(206, "Partial Content", file.substr(0, 131062));
                 },
                 f);
         },
         "GET {url} bytes 0-131071: got 131062 bytes"},
        {"chunk too long",
         [&](const std::string& f) {
             return chunk(
                 [](const HttpRequest&, HttpConn& c, const std::string& file) {
                     // The server sends 200000 bytes but the message says 131073: reading stops
                     // one byte past the expected length, enough to know the answer is too long.
                     c.reply(206, "Partial Content", file.substr(0, 200000));
                 },
                 f);
         },
         "GET {url} bytes 0-131071: got 131073 bytes"},
        {"chunk of other bytes",
         [&](const std::string& f) {
             return chunk(
                 [](const HttpRequest&, HttpConn& c, const std::string& file) {
                     // The length is right, 5 to 131076 being 131072 bytes, so only the
                     // Content-Range shows that they come from the wrong place.
                     c.reply(206, "Partial Content", file.substr(5, 131072),
                             {{"Content-Range", "bytes 5-131076/300000"}});
                 },
                 f);
         },
         R"(GET {url} bytes 0-131071: bad Content-Range "bytes 5-131076/300000")"},
        {"chunk of another total",
         [&](const std::string& f) {
             return chunk(
                 [](const HttpRequest&, HttpConn& c, const std::string& file) {
                     // Range and length both fit, but the total is one more than the 300000 the
                     // probe reported. Chunks of two different files must not be mixed.
                     c.reply(206, "Partial Content", file.substr(0, 131072),
                             {{"Content-Range", "bytes 0-131071/300001"}});
                 },
                 f);
         },
         R"(GET {url} bytes 0-131071: bad Content-Range "bytes 0-131071/300001")"},
        {"chunk with an unknown total",
         [&](const std::string& f) {
             return chunk(
                 [](const HttpRequest&, HttpConn& c, const std::string& file) {
                     // The total may not be left open in a chunk's answer either, although the
                     // size is known by then.
                     c.reply(206, "Partial Content", file.substr(0, 131072), {{"Content-Range", "bytes 0-131071/*"}});
                 },
                 f);
         },
         R"(GET {url} bytes 0-131071: bad Content-Range "bytes 0-131071/*")"},
        {"chunk 404",
         [&](const std::string& f) {
             // The message carries the server's own reason phrase, not the standard one for 404.
             return chunk([](const HttpRequest&, HttpConn& c, const std::string&) { c.reply(404, "Gone Away", ""); }, f);
         },
         "GET {url} bytes 0-131071: 404 Gone Away"},
    };
    for (const Row& r : rows) {
        // A fresh server for each row, with a file long enough that the first chunk is a full
        // 131072 bytes.
        RangeServer s(300000);
        s.fault = r.fault(s.file);
        // Opening and reading share one catch, so a row needn't say which of the two fails.
        std::string got = errorText<std::exception>([&] {
            fontfetch::remote z({}, http::Default(), s.url());
            std::string buf(10, '\0');
            z.ReadAt(buf.data(), 10, 0);
        });
        EXPECT_EQ(got, fill(r.want, s.url())) << r.name;
    }
}

TEST(Remote, AFailedChunkIsNotKept) {
    RangeServer s(300000);
    int answered = 0;
    s.fault = [&](const HttpRequest& r, HttpConn& c) {
        // The probe is tested first and so never raises the counter. The first chunk request finds
        // 0 and gets the short answer; later ones find more than 0 and are served from the file.
        if (r.header("Range") == "bytes=0-0" || answered++ > 0) return false;
        c.reply(206, "Partial Content", s.file.substr(0, 100));
        return true;
    };
    fontfetch::remote z({}, http::Default(), s.url());
    std::string buf(10, '\0');
    EXPECT_THROW(z.ReadAt(buf.data(), 10, 0), text::Error);
    // The 1 is the probe's byte; the 100 bytes that came with the failed chunk are left out.
    EXPECT_EQ(z.Transferred(), 1) << "a failed chunk moves nothing";
    EXPECT_EQ(z.ReadAt(buf.data(), 10, 0), 10u) << "the next read asks again";
    EXPECT_EQ(buf, s.file.substr(0, 10));
    // The same range twice: the failure left nothing in the cache that could answer the second
    // read.
    EXPECT_EQ(s.ranges(), (std::vector<std::string>{"bytes=0-131071", "bytes=0-131071"}));
    EXPECT_EQ(z.Transferred(), 1 + 131072);
}

TEST(Remote, StallEndsAtTheDeadline) {
    RangeServer s(300000);
    s.fault = [](const HttpRequest& r, HttpConn& c) {
        if (r.header("Range") == "bytes=0-0") return false;
        // The headers promise a full chunk but only three bytes follow, so the client is in the
        // middle of the body when the server goes quiet.
        c.write("HTTP/1.1 206 Partial Content\r\nContent-Length: 131072\r\n\r\nabc");
        c.stall();
        return true;
    };
    // The deadline must pass in the read, after the opening request was answered; should it
    // pass before that (a busy machine), it is all done again with a longer one.
    const std::string got = support::withGrowingLimit(
        400ms,
        [&](std::chrono::milliseconds limit) -> std::string {
            // Optional, so that opening can have a try of its own and its errors be told apart
            // from those of the read.
            std::optional<fontfetch::remote> z;
            try {
                // The context given at opening also governs later reads: its deadline is the one
                // that ends the ReadAt below.
                z.emplace(http::Context::Timeout(limit), http::Default(), s.url());
            } catch (const http::Error& e) {
                // This prefix is what the last argument looks for: a result that starts with it is
                // run again with a longer limit.
                return std::string("opening: ") + e.what();
            }
            std::string buf(10, '\0');
            try {
                z->ReadAt(buf.data(), 10, 0);
                return "no error";
            } catch (const http::Error& e) {
                // The prefix puts the value of Timeout() into the compared text, so one comparison
                // checks both the kind of error and its message.
                return (e.Timeout() ? "a timeout: " : "another error: ") + std::string(e.what());
            }
        },
        [](const std::string& r) { return r.starts_with("opening: "); });
    EXPECT_EQ(got, "a timeout: GET " + s.url() + ": deadline exceeded");
}

// Four threads read through one remote without a lock of their own, which checks both the bytes
// they get and that no chunk is fetched twice.
TEST(Remote, ThreadsShareTheCache) {
    RangeServer s(300000);
    fontfetch::remote z({}, http::Default(), s.url());
    std::vector<std::thread> ts;
    std::atomic<int> good{0};
    // Each thread starts 7 bytes further on and steps by 9973, which makes 31 reads per thread and
    // 124 in all. Reads near the end are short: at 299190 only 810 bytes are left, hence the min
    // with 1000.
    for (int t = 0; t < 4; t++)
        ts.emplace_back([&, t] {
            std::string buf(1000, '\0');
            for (int64_t off = t * 7; off < 300000; off += 9973)
                if (z.ReadAt(buf.data(), buf.size(), off) == std::min<size_t>(1000, size_t(300000 - off)) &&
                    buf.compare(0, std::min<size_t>(1000, size_t(300000 - off)), s.file, size_t(off),
                                std::min<size_t>(1000, size_t(300000 - off))) == 0)
                    ++good;
        });
    // All threads must be done before the count and the requests are looked at, and before z goes
    // away.
    for (std::thread& t : ts) t.join();
    EXPECT_GT(good.load(), 100);
    std::vector<std::string> asked = s.ranges();
    // Which thread asks first is left to chance, so the ranges are sorted. A chunk fetched twice
    // would still show as a repeated entry.
    std::sort(asked.begin(), asked.end());
    EXPECT_EQ(asked, (std::vector<std::string>{"bytes=0-131071", "bytes=131072-262143", "bytes=262144-299999"}))
        << "each chunk once";
}

TEST(ContentRange, Totals) {
    struct Row {
        const char* value;
        int64_t total;  // -1: refused
    };
    // The last byte must lie below the total: in a file of 3 the positions are 0 to 2, so 0-3/3 is
    // refused. The unit must be lower case and followed by a space, and signs aren't taken. Text
    // after the total is ignored, and 2^40 is the largest total allowed.
    const Row rows[] = {
        {"bytes 0-0/3", 3},
        {"bytes 0-0/1", 1},
        {"bytes 0-131071/300000", 300000},
        {"bytes 0-0/1099511627776", 1099511627776},
        {"bytes 0-0/3 and more", 3},
        {"bytes 0-0/1099511627777", -1},
        {"bytes 0-0/*", -1},
        {"bytes */3", -1},
        {"bytes 0-0/", -1},
        {"bytes=0-0/3", -1},
        {"Bytes 0-0/3", -1},
        {"bytes +0-0/3", -1},
        {"bytes 0-0/+3", -1},
        {"bytes 1-0/3", -1},
        {"bytes 0-3/3", -1},
        {"", -1},
    };
    for (const Row& r : rows) {
        if (r.total < 0) {
            // A refusal has to quote the value just as it came, the empty one included.
            EXPECT_EQ(errorText<std::exception>([&] { fontfetch::contentRange(r.value); }),
                      "bad Content-Range " + text::Quote(r.value));
        } else {
            EXPECT_EQ(fontfetch::contentRange(r.value).total, r.total) << r.value;
        }
    }
}

}  // namespace
