/*
 * Tests the reading of an Ed25519 public key from text and the checking of a base64 signature over
 * a release note. The tests share one key pair, built on first use, and compare either the raw key
 * bytes or the exact text of the error thrown, where an empty text means success. The tables hold
 * one accepted or refused form per row, and a failing row prints its name. Keys of other
 * algorithms come from the openssl program at run time, written to a temporary folder.
 */
#include "update/key.h"

#include <gtest/gtest.h>

#include "release.h"
#include "support/errors.h"
#include "text/base64.h"

namespace {

using support::errorText;
using update::ParsePublicKey;
using update::Verify;

// The local static is built at the first call and shared afterwards, so signatures made in one
// place match the raw bytes used in another.
const updatetest::Key& key() {
    static const updatetest::Key k;
    return k;
}

TEST(ReleaseKey, TheBuiltInKeyParses) {
    EXPECT_EQ(ParsePublicKey(update::releaseKeyText()).size(), 32u);
    // Compares the parsed global with its source text. A test that assigns ReleaseKey, as the
    // Notice fixture does, has to put it back, or this fails when both run in one process.
    EXPECT_EQ(update::ReleaseKey.get(), ParsePublicKey(update::releaseKeyText()));
    // A public half only: nothing private is ever compiled in.
    EXPECT_EQ(std::string(update::releaseKeyText()).find("PRIVATE"), std::string::npos);
}

TEST(ReleaseKey, PublicKeysInEveryForm) {
    // 32 bytes give 44 base64 characters, so the row that cuts at 20 leaves 24 for its second,
    // indented line.
    const std::string b64 = text::Base64Encode(key().raw);
    struct Row {
        std::string name, text;
    };
    const Row rows[] = {
        {"PEM", key().pem},
        {"PEM after comments", "# the release key\n# more words\n" + key().pem},
        {"bare base64", b64},
        {"bare base64 with comments", "# one\n\n  # two\n" + b64 + "\n"},
        {"bare base64 over two lines", "# c\n" + b64.substr(0, 20) + "\n  " + b64.substr(20) + "  \n"},
        {"bare base64, CRLF", "# c\r\n" + b64 + "\r\n"},
    };
    for (const Row& r : rows) EXPECT_EQ(ParsePublicKey(r.text), key().raw) << r.name;
}

TEST(ReleaseKey, ForeignKeysAndBlocksAreNamed) {
    support::TempDir d("update-keys");
    // The private key is written first because the public half is extracted from it. The result
    // carries the right PUBLIC KEY label with the wrong algorithm, which gets it past the block
    // check and as far as the algorithm check.
    updatetest::openssl({"genpkey", "-algorithm", "x25519", "-out", d.p("x.pem")});
    updatetest::openssl({"pkey", "-in", d.p("x.pem"), "-pubout", "-out", d.p("x.pub")});
    updatetest::openssl({"genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out", d.p("ec.pem")});
    updatetest::openssl({"pkey", "-in", d.p("ec.pem"), "-pubout", "-out", d.p("ec.pub")});
    struct Row {
        std::string name, text, msg;
    };
    // Comments and blank lines count as no key at all, while a PEM block is refused by its label.
    // The 31-byte row is valid base64 with the first key byte dropped, so it fails on length
    // alone.
    const Row rows[] = {
        {"comments only", "# just a comment\n#another\n\n", "no key"},
        {"empty", "", "no key"},
        {"private key block", key().dir.read("private.pem"), "a PEM \"PRIVATE KEY\" block, not a PUBLIC KEY"},
        {"certificate block", "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n",
         "a PEM \"CERTIFICATE\" block, not a PUBLIC KEY"},
        {"X25519", d.read("x.pub"), "a X25519 public key, not Ed25519"},
        {"EC", d.read("ec.pub"), "a EC public key, not Ed25519"},
        {"31 bytes", text::Base64Encode(key().raw.substr(1)), "not an Ed25519 public key (PEM, or 32 bytes in base64)"},
        {"not base64", "# c\nnot*base64\n", "not an Ed25519 public key (PEM, or 32 bytes in base64)"},
    };
    for (const Row& r : rows) EXPECT_EQ(errorText([&] { ParsePublicKey(r.text); }), r.msg) << r.name;
    // A PUBLIC KEY block that isn't a key reports the parser's own complaint.
    EXPECT_FALSE(errorText([&] { ParsePublicKey("-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n"); }).empty());
}

TEST(ReleaseKey, SignaturesVerifyOnlyOverTheExactBytes) {
    const std::string note = "{\"version\": \"1.2.3\"}\n";
    const std::string sig = key().sign(note);  // ends with a line feed
    // A signature has 64 bytes, which is 21 groups of three and one byte over: 22 groups of four
    // characters, 88 in all, ending in "==". The one character cut here is the line feed.
    const std::string bare = sig.substr(0, sig.size() - 1);
    ASSERT_EQ(bare.size(), 88u);
    EXPECT_EQ(errorText([&] { Verify(key().raw, note, sig); }), "");
    EXPECT_EQ(errorText([&] { Verify(key().raw, note, bare); }), "");
    EXPECT_EQ(errorText([&] { Verify(key().raw, note, bare + "\r\n"); }), "");
    // White space inside the base64 is accepted as well as around it, here a line break after 40
    // of the 88 characters.
    EXPECT_EQ(errorText([&] { Verify(key().raw, note, "  " + bare.substr(0, 40) + "\n" + bare.substr(40) + " "); }), "");

    std::string changed = note;
    // Flips the lowest bit of the "e" in "version", making it "d"; the length stays the same, so
    // the content alone must give the mismatch.
    changed[3] ^= 1;
    // 64 bytes of 0xff are all "/" in base64, "_" in the URL-safe alphabet.
    std::string urlSafe = text::Base64Encode(std::string(64, '\xff'));
    // Length and padding stay those of a 64-byte signature, so the alphabet is the one thing left
    // to refuse.
    for (char& c : urlSafe) c = c == '+' ? '-' : c == '/' ? '_' : c;
    const std::string raw = text::Base64Decode(bare);
    const updatetest::Key other;
    struct Row {
        std::string name, key, note, sig, msg;
    };
    // The "garbage" row shows that the key's length is checked before the signature is decoded: it
    // reports "no key". Cutting to 86 characters drops the two "=" signs. 65 bytes also encode to
    // 88 characters, as 64 do, so the length has to be checked after decoding.
    const Row rows[] = {
        {"one byte changed", key().raw, changed, sig, "the signature doesn't match"},
        {"white space added", key().raw, note + " ", sig, "the signature doesn't match"},
        {"another key", other.raw, note, sig, "the signature doesn't match"},
        {"empty key", "", note, "garbage", "no key"},
        {"short key", key().raw.substr(1), note, sig, "no key"},
        {"no padding", key().raw, note, bare.substr(0, 86), "the signature isn't an Ed25519 signature in base64"},
        {"empty file", key().raw, note, "", "the signature isn't an Ed25519 signature in base64"},
        {"63 bytes", key().raw, note, text::Base64Encode(raw.substr(1)), "the signature isn't an Ed25519 signature in base64"},
        {"65 bytes", key().raw, note, text::Base64Encode(raw + "x"), "the signature isn't an Ed25519 signature in base64"},
        {"raw bytes", key().raw, note, raw, "the signature isn't an Ed25519 signature in base64"},
        {"URL-safe alphabet", key().raw, note, urlSafe, "the signature isn't an Ed25519 signature in base64"},
    };
    for (const Row& r : rows) EXPECT_EQ(errorText([&] { Verify(r.key, r.note, r.sig); }), r.msg) << r.name;
}

}  // namespace
