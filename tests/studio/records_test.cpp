// Request records filled from JSON bodies, and the error replies of the routes.
#include <gtest/gtest.h>

#include "json/read.h"
#include "json/write.h"
#include "studio/http.h"
#include "studio/records.h"
#include "sys/error.h"

namespace {

// decodeRecord is given the field list and not the record, so what it reads can reach r only
// through that list. The list is therefore taken from the very r that is returned.
template <class R>
R decode(const std::string& body) {
    R r;
    const std::vector<studio::Field> fs = r.fields();
    studio::decodeRecord(json::Read(body), fs);
    return r;
}

// Turns the outcome of a decode into one text that can be compared. A body that decodes without
// complaint gives "no error", which matches none of the expected messages, so a missing failure
// shows up as a plain mismatch.
template <class R>
std::string failure(const std::string& body) {
    try {
        decode<R>(body);
        return "no error";
    } catch (const std::exception& e) {
        return e.what();
    }
}

TEST(Records, KeysInAnyLetterCase) {
    for (const char* key : {"YAML", "yaml", "Yaml", "yAmL"})
        EXPECT_EQ(decode<studio::RenderReq>(std::string("{\"") + key + "\": \"x: 1\"}").YAML, "x: 1") << key;
    for (const char* key : {"noCut", "nocut", "NOCUT"})
        EXPECT_TRUE(decode<studio::PrintReq>(std::string("{\"") + key + "\": true}").NoCut) << key;
    // Two keys for one field are one key given twice; unknown keys and nulls change nothing.
    EXPECT_EQ(failure<studio::PrintReq>(R"({"yaml": "a", "YAML": "b"})"), R"("yaml" and "YAML" are one key given twice)");
    // A null changes no field but still counts as giving the key, so the pair is refused even
    // though only one of the two has a value.
    EXPECT_EQ(failure<studio::SaveReq>(R"({"base": "v1", "Base": null})"), R"("base" and "Base" are one key given twice)");
    // The repeated "colour" passes because the check for a key given twice concerns known fields
    // only.
    const auto p = decode<studio::PrintReq>(R"({"YAML": "b", "colour": 3, "colour": 4, "printer": null, "force": true})");
    EXPECT_EQ(p.YAML, "b");
    EXPECT_EQ(p.Printer, "");
    EXPECT_TRUE(p.Force);
    EXPECT_FALSE(p.Confirm);
    // A body of null leaves the record at its defaults, where a list or a text as the body is an
    // error.
    EXPECT_EQ(decode<studio::RenderReq>("null").YAML, "");
}

TEST(Records, OptionalBaseAndRawValues) {
    // Base keeps "not given" apart from "given as an empty text": an absent key and a null both
    // leave it unset, while "" sets it.
    EXPECT_FALSE(decode<studio::SaveReq>(R"({"yaml": "x"})").Base.has_value());
    EXPECT_FALSE(decode<studio::SaveReq>(R"({"base": null})").Base.has_value());
    EXPECT_EQ(decode<studio::SaveReq>(R"({"base": ""})").Base, std::optional<std::string>(""));

    // Keys inside the nested ops are matched in any letter case too, and value is kept as raw JSON
    // of whatever kind.
    const auto e = decode<studio::EditReq>(
        R"({"yaml": "v", "ops": [{"OP": "set", "Index": 2, "path": "items[0]", "value": {"a": [1, null]}},
                                   {"op": "list-move", "from": 1, "to": -1, "value": null}, {}]})");
    ASSERT_EQ(e.Ops.size(), 3u);
    EXPECT_EQ(e.Ops[0].Op, "set");
    EXPECT_EQ(e.Ops[0].Index, 2);
    EXPECT_EQ(e.Ops[0].Path, "items[0]");
    ASSERT_TRUE(e.Ops[0].Value.has_value());
    EXPECT_EQ(json::Write(*e.Ops[0].Value, {.indent = 0, .newline = false}), R"({"a":[1,null]})");
    EXPECT_EQ(e.Ops[1].To, -1);
    ASSERT_TRUE(e.Ops[1].Value.has_value());  // a null value is there, and null
    EXPECT_TRUE(e.Ops[1].Value->IsNull());
    // An empty object still makes an entry in Ops, with no value, unlike the null value of the
    // entry before it.
    EXPECT_FALSE(e.Ops[2].Value.has_value());
}

// An element of the wrong kind is named with its index, as ops[0], but a wrong field inside an
// element is named by its key alone, as at. A number written 1e2 is refused although it equals
// 100: the way it is written counts.
TEST(Records, WrongKindsFail) {
    struct Case {
        std::string (*decode)(const std::string&);
        std::string body, want;
    } cases[] = {
        {failure<studio::RenderReq>, R"({"yaml": 3})", "yaml must be a text, not a number"},
        {failure<studio::PrintReq>, R"({"force": "yes"})", "force must be true or false, not a text"},
        {failure<studio::EditReq>, R"({"ops": {}})", "ops must be a list, not an object"},
        {failure<studio::EditReq>, R"({"ops": [3]})", "ops[0] must be an object, not a number"},
        {failure<studio::EditReq>, R"({"ops": [{"at": 1.5}]})", "at must be a whole number, not a number"},
        {failure<studio::EditReq>, R"({"ops": [{"at": 1e2}]})", "at must be a whole number, not a number"},
        {failure<studio::SaveReq>, R"({"base": false})", "base must be a text, not true or false"},
        {failure<studio::RenderReq>, R"(["yaml"])", "a request must be an object, not a list"},
        {failure<studio::RenderReq>, R"("x")", "a request must be an object, not a text"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.decode(c.body), c.want) << c.body;
}

// The status comes back through the reference and the body as compact JSON, so one call gives both
// halves of a reply.
std::string reply(std::exception_ptr e, int& status) {
    return json::Write(studio::errorReply(e, status), {.indent = 0, .newline = false});
}

// An HttpErr brings its own status, even from inside another error; the other errors here get 400.
// The system error is shown as it is, while out_of_range and the thrown 42 get the "internal
// error" prefix, the latter with a stock text because it has no message.
TEST(ErrorReplies, StatusAndKeys) {
    struct Case {
        std::exception_ptr err;
        int status;
        std::string body;
    } cases[] = {
        {std::make_exception_ptr(studio::HttpErr(409, "a.yaml already exists",
                                                 json::Object({{"exists", true}, {"path", "a.yaml"}}))),
         409, R"({"error":"a.yaml already exists","exists":true,"ok":false,"path":"a.yaml"})"},
        // Extra keys replace the two of every error reply.
        {std::make_exception_ptr(studio::HttpErr(428, "reload first", json::Object({{"ok", "odd"}}))), 428,
         R"({"error":"reload first","ok":"odd"})"},
        // Wrapped, the status still comes through, with the outer message.
        {std::make_exception_ptr(text::Error("saving: no room", std::make_exception_ptr(studio::HttpErr(413, "no room")))),
         413, R"({"error":"saving: no room","ok":false})"},
        {std::make_exception_ptr(sys::Error("open", "a.yaml", 2)), 400,
         R"({"error":"open a.yaml: no such file or directory","ok":false})"},
        {std::make_exception_ptr(std::out_of_range("vector::at")), 400,
         R"({"error":"internal error: vector::at","ok":false})"},
        {std::make_exception_ptr(42), 400, R"({"error":"internal error: unknown error","ok":false})"},
    };
    for (const Case& c : cases) {
        // Starts at a value no case expects, so a status that was not set fails. The body is
        // compared first because that call is what fills status in.
        int status = 0;
        EXPECT_EQ(reply(c.err, status), c.body);
        EXPECT_EQ(status, c.status) << c.body;
    }
}

}  // namespace
