#include "text/base64.h"

#include <gtest/gtest.h>

#include <random>

#include "text/error.h"

namespace {

// The test vectors of RFC 4648, section 10, both ways.
TEST(Base64, Vectors) {
    const std::pair<const char*, const char*> rows[] = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, coded] : rows) {
        EXPECT_EQ(text::Base64Encode(plain), coded);
        EXPECT_EQ(text::Base64Decode(coded), plain) << coded;
    }
}

// Every byte value and every length of the last group survive the round trip.
TEST(Base64, RoundTrip) {
    std::mt19937 rng(7);
    for (size_t n = 0; n < 300; n++) {
        std::string s(n, '\0');
        for (char& c : s) c = static_cast<char>(rng());
        EXPECT_EQ(text::Base64Decode(text::Base64Encode(s)), s) << n;
    }
}

TEST(Base64, LineBreaksAndErrors) {
    struct Row {
        const char* in;
        const char* want;  // the bytes, or the error
    } rows[] = {
        {"Zm9v\r\nYmFy\n", "foobar"},
        {"Zm\n9v", "foo"},
        {"Zg=\n=\n", "f"},
        {"Zm9v!", "illegal base64 data at input byte 4"},
        {"Zm 9v", "illegal base64 data at input byte 2"},  // only line breaks are skipped
        {"Zg", "illegal base64 data at input byte 2"},     // padding is required
        {"Zg=", "illegal base64 data at input byte 3"},
        {"Z===", "illegal base64 data at input byte 1"},
        {"Zg==x", "illegal base64 data at input byte 4"},
        {"Zg==Zg==", "illegal base64 data at input byte 4"},
        {"Zm8=Zg", "illegal base64 data at input byte 4"},
        {"Zm9v-_", "illegal base64 data at input byte 4"},  // the URL alphabet is not this one
    };
    for (const Row& r : rows) {
        std::string got;
        try {
            got = text::Base64Decode(r.in);
        } catch (const text::Error& e) {
            got = e.what();
        }
        EXPECT_EQ(got, r.want) << r.in;
    }
}

}  // namespace
