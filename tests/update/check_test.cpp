/*
 * Runs the release check against a local HTTP server and looks at what it returns or throws. A
 * typical test publishes a note with its signature on a Server, calls check, which hands one
 * shared client to update::Check, and compares the Result or the text of the captured exception.
 * kindText ties that text to the error's kind, so a NetError, where an address gave no usable
 * answer, can't pass for a TrustError, where the answer is not to be believed. The deadline is a
 * process-wide variable, so tests that change it do so through Limit, which puts the old value
 * back.
 */
#include "update/check.h"

#include <gtest/gtest.h>

#include <thread>

#include "release.h"
#include "support/errors.h"
#include "support/wait.h"
#include "update/errors.h"

namespace {

using namespace std::chrono_literals;
using support::capture;
using updatetest::Key;
using updatetest::key;
using updatetest::Server;

// The comma operator calls noNetwork() while the globals are initialised, ahead of the tests; the
// true only gives the constant a value.
const bool kNoNetwork = (testsupport::noNetwork(), true);

// Shortens a time limit for one test.
struct Limit {
    // A reference to the caller's variable itself, so the variable has to outlive the Limit.
    std::chrono::milliseconds& var;
    std::chrono::milliseconds saved;
    // The old value is copied in the initialiser list, before the body overwrites the variable.
    Limit(std::chrono::milliseconds& v, std::chrono::milliseconds d) : var(v), saved(v) { var = d; }
    // Runs on every way out of the test's scope, an early return from a failed ASSERT included, so
    // later tests see the old limit.
    ~Limit() { var = saved; }
};

// The defaults describe a build that is older than the 1.5.0 most tests publish, holds the right
// key and can't be cancelled; a test passes just what it wants to differ.
std::shared_ptr<const update::Result> check(const std::string& base, const std::string& running = "1.0.0",
                                            const std::string& k = key().raw, const http::Context& ctx = {}) {
    // Made at the first call and kept for the later ones, so the tests share one client.
    static const auto client = update::NewClient();
    return update::Check(ctx, *client, base, k, running);
}

// Folds the kind into the text, so one comparison checks both. A missing error or one of another
// kind gives a text that no expected message equals, and the failure output still shows the real
// message.
template <class Kind>
std::string kindText(const std::exception_ptr& e) {
    if (!e) return "no error";
    if (!text::Is<Kind>(e)) return "another kind: " + text::Message(e);
    return text::Message(e);
}

TEST(ReleaseCheck, ComparesTheSignedNoteWithTheRunningVersion) {
    Server srv;
    const std::string note = updatetest::note("1.5.0");
    srv.publish(key(), note);
    struct Row {
        std::string running, status;
    };
    // A pre-release comes before its release, so 1.5.0-rc.1 is offered 1.5.0. Build data after a
    // plus sign and a leading v don't count, so 1.5.0+abc and v1.5.0 are up to date.
    const Row rows[] = {{"1.5.0-rc.1", "update_available"}, {"1.4.9", "update_available"}, {"1.5.0", "up_to_date"},
                        {"1.5.0+abc", "up_to_date"},        {"v1.5.0", "up_to_date"},        {"1.6.0", "newer"}};
    for (const Row& r : rows) {
        auto res = check(srv.base(), r.running);
        EXPECT_EQ(res->Status, r.status) << r.running;
        // Current is the running version as it was passed in: v1.5.0 keeps its v although the
        // comparison ignores it.
        EXPECT_EQ(res->Current, r.running);
        // Manifest holds the exact text that was signed, not a rewritten form of the parsed note.
        EXPECT_EQ(res->Manifest, note);
        EXPECT_EQ(res->Latest->Version, "1.5.0");
        EXPECT_EQ(res->Latest->NotesURL, "https://example.org/notes");
    }
}

TEST(ReleaseCheck, AsksForTheNoteThenItsSignatureUncached) {
    Server srv;
    srv.publish(key(), updatetest::note("1.5.0"));
    // Slashes at the end of the base must be dropped, or the third one would ask for
    // ////latest.json.
    for (const std::string& base : std::vector<std::string>{srv.base(), srv.base() + "/", srv.base() + "///"}) {
                check(base);
    }
    const auto reqs = srv.requests();
    // Three checks of two requests each.
    ASSERT_EQ(reqs.size(), 6u);
    for (size_t i = 0; i < reqs.size(); ++i) {
        EXPECT_EQ(reqs[i].method, "GET");
        // Each check adds a pair to the log, so even indexes are notes and odd ones signatures.
        EXPECT_EQ(reqs[i].target, i % 2 == 0 ? "/latest.json" : "/latest.json.sig");
        EXPECT_EQ(reqs[i].header("Cache-Control"), "no-cache");
    }
}

// The server holds a note that would verify, so the empty request log at the end shows that both
// refusals come before any request.
TEST(ReleaseCheck, NothingIsAskedWithoutAKeyOrAReadableVersion) {
    Server srv;
    srv.publish(key(), updatetest::note("1.5.0"));
    EXPECT_EQ(kindText<update::TrustError>(capture([&] { check(srv.base(), "1.0.0", ""); })),
              "this build has no release key, so it can't check a release's signature");
    const std::exception_ptr dev = capture([&] { check(srv.base(), "dev"); });
    EXPECT_EQ(text::Message(dev), "this build's version can't be compared: \"dev\" isn't a version like 1.2.3");
    // Neither kind fits, because the fault lies in the running build; the update command gives
    // this case exit code 9, not the 6 of a NetError or the 7 of a TrustError.
    EXPECT_FALSE(text::Is<update::NetError>(dev) || text::Is<update::TrustError>(dev));
    EXPECT_TRUE(srv.requests().empty());
}

// One server is taken through several states, and a later answer for a path replaces the earlier
// one. The request log keeps growing, so the look at the paths has to come right after the first
// check.
TEST(ReleaseCheck, ServerFailuresAreNetErrors) {
    Server srv;
    // No note: 404, and the signature is not asked for.
    EXPECT_EQ(kindText<update::NetError>(capture([&] { check(srv.base()); })),
              srv.base() + "/latest.json answered 404 Not Found");
    EXPECT_EQ(srv.paths(), std::vector<std::string>{"/latest.json"});
    // A note without a signature.
    srv.ok("/latest.json", updatetest::note("1.5.0"));
    EXPECT_EQ(kindText<update::NetError>(capture([&] { check(srv.base()); })),
              srv.base() + "/latest.json.sig answered 404 Not Found");
    // 500 with a body.
    srv.set("/latest.json", updatetest::status(500, "oops"));
    EXPECT_EQ(kindText<update::NetError>(capture([&] { check(srv.base()); })),
              srv.base() + "/latest.json answered 500 Internal Server Error");
    // A redirect loop.
    srv.set("/latest.json", updatetest::redirect("/latest.json"));
    // The note's address redirects to itself, so no final answer ever comes and the message says
    // the address can't be reached instead of naming a status.
    EXPECT_EQ(kindText<update::NetError>(capture([&] { check(srv.base()); })),
              "can't reach " + srv.base() + "/latest.json: stopped after 10 redirects");
    // Nothing listening.
    const testsupport::ClosedPort closed;
    const std::string dead = closed.url();
    const std::string msg = kindText<update::NetError>(capture([&] { check(dead); }));
    // Just the beginning is compared, since the rest is the transport's own reason.
    EXPECT_TRUE(msg.starts_with("can't reach " + dead + "/latest.json: ")) << msg;
    EXPECT_EQ(msg.find("GET "), std::string::npos) << msg;  // the transport's reason, not its wrapper
}

TEST(ReleaseCheck, OnlyWebAddressesAreAsked) {
    // A note and signature that would verify, as files: never read.
    support::TempDir d("update-file");
    const std::string note = updatetest::note("1.5.0");
    d.put("latest.json", note);
    d.put("latest.json.sig", key().sign(note));
    // A scheme that names readable files, a second scheme that isn't the web's, and a text with no
    // scheme at all. If the first were read, the check would succeed and there would be no error
    // to capture.
    for (const std::string& base : std::vector<std::string>{"file://" + d.root, "ftp://127.0.0.1/x", "no address"}) {
        const std::exception_ptr e = capture([&] { check(base); });
        EXPECT_TRUE(text::Is<update::NetError>(e)) << base << ": " << text::Message(e);
    }
    EXPECT_EQ(text::Message(capture([&] { check("file://" + d.root); })),
              "can't reach file://" + d.root + "/latest.json: unsupported protocol scheme \"file\"");
}

TEST(ReleaseCheck, TheNoteAndSignatureAreAtMostOneMebibyte) {
    Server srv;
    // A note of exactly 1 MiB (white space after the object), then one byte more.
    std::string note = updatetest::note("1.5.0");
    // White space after the object is still valid JSON, and the signature is made over the padded
    // text, so size is all that sets this note apart.
    note += std::string(update::kMaxNote - note.size(), ' ');
    ASSERT_EQ(note.size(), 1048576u);
    srv.publish(key(), note);
    EXPECT_EQ(check(srv.base())->Manifest, note);
    // 1048577 bytes with a matching signature, so nothing but the size can refuse it. It counts as
    // a TrustError because the server did answer.
    srv.publish(key(), note + " ");
    EXPECT_EQ(kindText<update::TrustError>(capture([&] { check(srv.base()); })),
              srv.base() + "/latest.json is too big to be the release note");
    // The same limit for the signature file.
    srv.publish(key(), updatetest::note("1.5.0"));
    // The signature itself is right; the 1 MiB of blanks after it takes the file over the limit.
    srv.ok("/latest.json.sig", key().sign(updatetest::note("1.5.0")) + std::string(update::kMaxNote, ' '));
    EXPECT_EQ(kindText<update::TrustError>(capture([&] { check(srv.base()); })),
              srv.base() + "/latest.json.sig is too big to be the release note");
}

TEST(ReleaseCheck, GzipIsOfferedAndLimitsCountDecodedBytes) {
    Server srv;
    const std::string note = updatetest::note("1.5.0");
    srv.set("/latest.json", updatetest::gzipped(note));
    // The signature is made over the plain note and compressed afterwards, so it can match only if
    // both answers are decoded first.
    srv.set("/latest.json.sig", updatetest::gzipped(key().sign(note)));
    auto r = check(srv.base());
    EXPECT_EQ(r->Manifest, note);  // the signature held over the decoded bytes
    EXPECT_NE(srv.requests()[0].header("Accept-Encoding").find("gzip"), std::string::npos);
    // A few kilobytes on the wire, 2 MiB decoded.
    const std::string big = note + std::string(2 << 20, ' ');
    // Guards the premise: if the compressed form were itself over the limit, the refusal below
    // would say nothing about decoded bytes.
    ASSERT_LT(updatetest::gzip(big).size(), 10000u);
    srv.set("/latest.json", updatetest::gzipped(big));
    EXPECT_EQ(kindText<update::TrustError>(capture([&] { check(srv.base()); })),
              srv.base() + "/latest.json is too big to be the release note");
}

TEST(ReleaseCheck, WhatCantBeTrustedIsATrustError) {
    Server srv;
    const std::string note = updatetest::note("1.5.0");
    // Signed over other bytes.
    srv.ok("/latest.json", note);
    // A well-formed signature of the right key, but over a text one blank longer than the note
    // served.
    srv.ok("/latest.json.sig", key().sign(note + " "));
    // The base ends in a slash here, and the message still shows the address with a single one.
    EXPECT_EQ(kindText<update::TrustError>(capture([&] { check(srv.base() + "/"); })),
              srv.base() + "/latest.json isn't signed with the release key (the signature doesn't match), so it was ignored");
    // By another key.
    const Key other;
    srv.publish(other, note);
    EXPECT_EQ(kindText<update::TrustError>(capture([&] { check(srv.base()); })),
              srv.base() + "/latest.json isn't signed with the release key (the signature doesn't match), so it was ignored");
    // Not a signature at all.
    srv.ok("/latest.json.sig", "<html>hello</html>");
    EXPECT_EQ(kindText<update::TrustError>(capture([&] { check(srv.base()); })),
              srv.base() +
                  "/latest.json isn't signed with the release key (the signature isn't an Ed25519 signature in base64), so it was ignored");
    // Correctly signed, but a bad digest: the note's own message.
    const std::string bad = "{\"version\": \"1.5.0\", \"released\": \"2026-11-03\", \"files\": {\"scrivlet-linux-amd64\": "
                            "{\"sha256\": \"ABC\", \"size\": 1}}}";
    // The signature holds, so the check gets as far as reading the contents, where ABC is no
    // SHA-256 digest of 64 hex digits. The message therefore speaks of the file entry and not of
    // the signature.
    srv.publish(key(), bad);
    EXPECT_EQ(kindText<update::TrustError>(capture([&] { check(srv.base()); })),
              "latest.json: scrivlet-linux-amd64 has a bad sha256");
}

TEST(ReleaseCheck, AStallEndsAtTheDeadline) {
    Limit l(update::CheckLimit, 300ms);
    Server srv;
    srv.set("/latest.json", updatetest::stalled());
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(kindText<update::NetError>(capture([&] { check(srv.base()); })),
              srv.base() + "/latest.json didn't answer within 300ms");
    // The 10ms below the limit leave room for timer rounding; the check must really have waited
    // and not failed at once for another reason.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, 290ms);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, support::kHang);
}

TEST(ReleaseCheck, ACancelEndsAStallAtOnce) {
    Server srv;
    srv.set("/latest.json", updatetest::stalled());
    auto token = std::make_shared<http::CancelToken>();
    http::Context ctx;
    ctx.Token = token;
    // The deadline lies far beyond the hang guard: only the cancel can end the stall.
    Limit l(update::CheckLimit, 10min);
    // Waits until the server has logged the request, so the cancel arrives during the stall and
    // not before the request was sent.
    std::thread canceller([&] {
        support::eventually([&] { return !srv.requests().empty(); });
        token->Cancel();
    });
    const auto t0 = std::chrono::steady_clock::now();
    // capture keeps the exception from leaving the test before join, since destroying a thread
    // that is still joinable ends the process.
    const std::exception_ptr e = capture([&] { check(srv.base(), "1.0.0", key().raw, ctx); });
    const auto took = std::chrono::steady_clock::now() - t0;
    canceller.join();
    EXPECT_TRUE(text::Is<update::NetError>(e)) << text::Message(e);
    // The transport's error is found inside the NetError, so a caller can tell a cancel from a
    // deadline although both are NetErrors.
    const http::Error* h = text::As<http::Error>(e);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->Why, http::Error::Cancelled);
    EXPECT_LT(took, support::kHang);
}

TEST(ReleaseCheck, DurationsAreWrittenAsPeopleReadThem) {
    struct Row {
        long long ms;
        std::string text;
    };
    // The text starts at the largest unit that isn't zero and keeps the smaller ones: 600000 is
    // 10m0s. Under a second it is in milliseconds, except that zero is 0s. 3723400 is 3600000 +
    // 120000 + 3400, so 1h2m3.4s.
    const Row rows[] = {{20000, "20s"}, {600000, "10m0s"}, {300, "300ms"}, {1500, "1.5s"},
                        {3600000, "1h0m0s"}, {3723400, "1h2m3.4s"}, {0, "0s"}};
    for (const Row& r : rows) EXPECT_EQ(update::durationText(std::chrono::milliseconds(r.ms)), r.text);
}

}  // namespace
