/*
 * Fixes what the release note parser accepts and the wording and order of its complaints. The
 * inputs are put together from small text helpers whose defaults are valid, so a row can spoil one
 * part and leave the rest in order. Accepted notes are checked field by field; refused ones by the
 * full error text, except for JSON errors, where the decoder's own words may vary after a fixed
 * prefix.
 */
#include "update/manifest.h"

#include <gtest/gtest.h>

#include "support/errors.h"

namespace {

using support::errorText;
using update::ParseManifest;

// 64 lowercase hex digits, the written form of a 32-byte SHA-256. The parser judges the form;
// there's no file here for the digest to match.
const std::string kSum(64, 'a');

// A note with the given version, date and files text, and extra text after the files.
std::string noteWith(const std::string& fields) { return "{" + fields + "}"; }
std::string files(const std::string& name = "scrivlet-linux-amd64", const std::string& sum = kSum,
                  const std::string& size = "10") {
    // The size goes in without quotes, so a caller can pass 1.5, 1e3 or a quoted string to get the
    // wrong kind of value. The name isn't escaped, so a backslash has to arrive already escaped
    // for JSON.
    return "\"files\": {\"" + name + "\": {\"sha256\": \"" + sum + "\", \"size\": " + size + "}}";
}
// Ends in a comma, so more members must follow it to make valid JSON.
const std::string kGood = "\"version\": \"1.4.0\", \"released\": \"2026-11-03\", ";

TEST(ReleaseNote, ReadsEveryField) {
    // Takes the permitted extremes together: a "v" before the version, a real leap day (2028 is a
    // leap year), sizes 0 and the largest 64-bit number, and the unknown members "channel" and
    // "signed", which are ignored.
    auto m = ParseManifest(
        "{\"version\": \"v1.4.0\", \"released\": \"2028-02-29\", \"notes_url\": \"https://example.org/1.4\","
        " \"channel\": \"stable\", \"files\": {\"scrivlet-macos-arm64\": {\"sha256\": \"" + kSum +
        "\", \"size\": 0, \"signed\": true}, \"Scrivlet.pkg\": {\"sha256\": \"" + std::string(64, '0') +
        "\", \"size\": 9223372036854775807}}}");
    EXPECT_EQ(m->Version, "v1.4.0");  // as written
    EXPECT_EQ(m->Released, "2028-02-29");
    EXPECT_EQ(m->NotesURL, "https://example.org/1.4");
    // Asserted first, because at() below would throw on a missing name.
    ASSERT_EQ(m->Files.size(), 2u);
    EXPECT_EQ(m->Files.at("scrivlet-macos-arm64").SHA256, kSum);
    EXPECT_EQ(m->Files.at("scrivlet-macos-arm64").Size, 0);
    // The exact value matters: read by way of a double, 9223372036854775807 would round up to
    // 2^63, which doesn't fit.
    EXPECT_EQ(m->Files.at("Scrivlet.pkg").Size, INT64_MAX);
}

TEST(ReleaseNote, KeysInAnyCaseTheLastCountingAndOnlyTheFirstValue) {
    // Spellings that differ in case name the same field, and the later one wins: 1.0.0 gives way
    // to 2.0.0, and size 3 to size 4. The second object, with 9.9.9, and the words after it leave
    // the result alone.
    auto m = ParseManifest("{\"VERSION\": \"1.0.0\", \"Released\": \"2026-01-01\", \"version\": \"2.0.0\","
                           " \"Notes_URL\": \"http://x\", \"FILES\": {\"a\": {\"SHA256\": \"" + kSum +
                           "\", \"Size\": 3, \"size\": 4}}} {\"version\": \"9.9.9\"} trailing words");
    EXPECT_EQ(m->Version, "2.0.0");
    EXPECT_EQ(m->Released, "2026-01-01");
    EXPECT_EQ(m->NotesURL, "http://x");
    EXPECT_EQ(m->Files.at("a").Size, 4);
    EXPECT_EQ(m->Files.at("a").SHA256, kSum);
    // An absent or empty notes address reads.
    EXPECT_EQ(ParseManifest(noteWith(kGood + "\"notes_url\": \"\", " + files()))->NotesURL, "");
    EXPECT_EQ(ParseManifest(noteWith(kGood + files()))->NotesURL, "");
}

TEST(ReleaseNote, ChecksInOrder) {
    struct Row {
        std::string name, text, msg;
    };
    // The fixed start of the errors that come from the JSON decoder, as opposed to those of the
    // parser's own checks.
    const std::string json = "latest.json isn't valid JSON: ";
    // An empty message means that the prefix is enough. "null" passes as JSON and fails at the
    // version, just as an empty object does. The "short version" row also lacks a date but is
    // refused for its version, so that is checked first. In the backslash row the note holds one
    // escaped backslash, and the error escapes it again. 9223372036854775808 is one above the
    // largest size and fails in decoding, while -1 decodes and fails the later size check.
    const Row rows[] = {
        {"empty", "", ""},  // the decoder's own words follow the prefix
        {"not JSON", "version: 1", ""},
        {"a list", "[1]", ""},
        {"version a number", "{\"version\": 1}", ""},
        {"size with a fraction", noteWith(kGood + files("a", kSum, "1.5")), ""},
        {"size with an exponent", noteWith(kGood + files("a", kSum, "1e3")), ""},
        {"size as a string", noteWith(kGood + files("a", kSum, "\"12\"")), ""},
        {"size beyond 64 bits", noteWith(kGood + files("a", kSum, "9223372036854775808")), ""},
        {"null", "null", "latest.json: \"\" isn't a version like 1.2.3"},
        {"empty object", "{}", "latest.json: \"\" isn't a version like 1.2.3"},
        {"short version", noteWith("\"version\": \"1.4\", " + files()), "latest.json: \"1.4\" isn't a version like 1.2.3"},
        {"no date", noteWith("\"version\": \"1.4.0\", " + files()), "latest.json: released \"\" isn't a date like 2026-11-03"},
        {"no leap day", noteWith("\"version\": \"1.4.0\", \"released\": \"2026-02-29\", " + files()),
         "latest.json: released \"2026-02-29\" isn't a date like 2026-11-03"},
        {"short month", noteWith("\"version\": \"1.4.0\", \"released\": \"2026-1-3\", " + files()),
         "latest.json: released \"2026-1-3\" isn't a date like 2026-11-03"},
        {"a time too", noteWith("\"version\": \"1.4.0\", \"released\": \"2026-11-03T10:00:00Z\", " + files()),
         "latest.json: released \"2026-11-03T10:00:00Z\" isn't a date like 2026-11-03"},
        {"month 13", noteWith("\"version\": \"1.4.0\", \"released\": \"2026-13-01\", " + files()),
         "latest.json: released \"2026-13-01\" isn't a date like 2026-11-03"},
        {"April 31", noteWith("\"version\": \"1.4.0\", \"released\": \"2026-04-31\", " + files()),
         "latest.json: released \"2026-04-31\" isn't a date like 2026-11-03"},
        {"HTTPS in capitals", noteWith(kGood + "\"notes_url\": \"HTTPS://x\", " + files()),
         "latest.json: notes_url \"HTTPS://x\" isn't a web address"},
        {"ftp", noteWith(kGood + "\"notes_url\": \"ftp://x\", " + files()), "latest.json: notes_url \"ftp://x\" isn't a web address"},
        {"no files", noteWith("\"version\": \"1.4.0\", \"released\": \"2026-11-03\""), "latest.json lists no files"},
        {"null files", noteWith(kGood + "\"files\": null"), "latest.json lists no files"},
        {"empty files", noteWith(kGood + "\"files\": {}"), "latest.json lists no files"},
        {"dot name", noteWith(kGood + files(".hidden")), "latest.json: \".hidden\" isn't a file name"},
        {"slash", noteWith(kGood + files("bin/scrivlet")), "latest.json: \"bin/scrivlet\" isn't a file name"},
        {"backslash", noteWith(kGood + files("a\\\\b")), "latest.json: \"a\\\\b\" isn't a file name"},
        {"colon", noteWith(kGood + files("c:x")), "latest.json: \"c:x\" isn't a file name"},
        {"empty name", noteWith(kGood + files("")), "latest.json: \"\" isn't a file name"},
        {"uppercase hex", noteWith(kGood + files("a", std::string(64, 'A'))), "latest.json: a has a bad sha256"},
        {"63 digits", noteWith(kGood + files("a", std::string(63, 'a'))), "latest.json: a has a bad sha256"},
        {"65 digits", noteWith(kGood + files("a", std::string(65, 'a'))), "latest.json: a has a bad sha256"},
        {"not hex", noteWith(kGood + files("a", std::string(63, 'a') + "g")), "latest.json: a has a bad sha256"},
        {"no digest", noteWith(kGood + "\"files\": {\"a\": {\"size\": 1}}"), "latest.json: a has a bad sha256"},
        {"negative size", noteWith(kGood + files("a", kSum, "-1")), "latest.json: a has a bad size"},
    };
    for (const Row& r : rows) {
        const std::string got = errorText([&] { ParseManifest(r.text); });
        if (r.msg.empty()) {
            // The text must be longer than the prefix, so that an error without a reason doesn't
            // pass.
            EXPECT_TRUE(got.starts_with(json) && got.size() > json.size()) << r.name << ": " << got;
        } else {
            EXPECT_EQ(got, r.msg) << r.name;
        }
    }
}

TEST(ReleaseNote, BadEntriesAreReportedInNameOrder) {
    // Several bad entries: always the first by name, whatever the text's order.
    const std::string text = noteWith(kGood + "\"files\": {\"zeta\": {\"sha256\": \"x\", \"size\": 1}, "
                                              "\"beta\": {\"sha256\": \"" + kSum + "\", \"size\": -5}, "
                                              "\"alpha\": {\"sha256\": \"" + kSum + "\", \"size\": 1}}");
    // By name the order is alpha, beta, zeta. alpha is valid, so beta's size of -5 is reported,
    // although zeta and its bad digest come first in the text.
    EXPECT_EQ(errorText([&] { ParseManifest(text); }), "latest.json: beta has a bad size");
}

}  // namespace
