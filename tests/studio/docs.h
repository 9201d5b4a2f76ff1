#pragma once
// Helpers of the document-tree tests: edits written as the page sends them, applied the way
// the edit route applies them, and PyYAML as an independent reader of what comes out.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/read.h"
#include "json/write.h"
#include "studio/doc.h"
#include "studio/records.h"
#include "support/run.h"
#include "support/temp.h"

namespace doctest {

// The edits of a JSON list as the page sends them ([{"op": "move", "from": 0, "to": 3}]).
inline std::vector<studio::EditOp> ops(std::string_view list) {
    studio::EditReq r;
    const std::vector<studio::Field> fs = r.fields();
    studio::decodeRecord(json::Read("{\"ops\": " + std::string(list) + "}"), fs);
    return r.Ops;
}

// The text after the edits, or the error of the first that fails (text empty).
struct Edited {
    std::string text, err;
};

inline Edited edit(std::string_view yaml, std::string_view list, bool ids = false) {
    try {
        studio::StudioDoc d = studio::parseStudioDoc(yaml);
        d.ids = ids;
        return {d.edit(ops(list)), ""};
    } catch (const std::exception& e) {
        return {"", e.what()};
    }
}

// A document of the blocks given as a YAML list's lines.
inline std::string doc(const std::string& blocks) { return "blocks:\n" + blocks; }

// One row of an edit table: the text, the edits as the page sends them, and what comes out.
struct EditCase {
    const char* name;
    std::string yaml;
    std::string ops;
    std::string want;  // the text written, or "error: " and the message
};

// The edits applied to the text, as a table row compares them: the text written, or "error: "
// and the message.
inline std::string edited(std::string_view yaml, std::string_view list, bool ids = false) {
    const Edited e = edit(yaml, list, ids);
    return e.err.empty() ? e.text : "error: " + e.err;
}

// Checks a row; a failure names it.
inline void check(const EditCase& c, bool ids = false) { EXPECT_EQ(edited(c.yaml, c.ops, ids), c.want) << c.name; }

// The text as the studio writes it back, or "error: " and the reason.
inline std::string written(std::string_view yaml) {
    try {
        return studio::parseStudioDoc(yaml).String();
    } catch (const std::exception& e) {
        return std::string("error: ") + e.what();
    }
}

// PyYAML loads every text; each must equal its expected value (JSON text). Gives one line per
// case that fails ("case N: ..."), empty when all agree; "no PyYAML" when it can't be run.
inline std::string pyyamlDisagrees(const std::vector<std::pair<std::string, std::string>>& cases) {
    if (!support::havePython("yaml")) return "no PyYAML";
    json::Value list = json::Array();
    for (const auto& [text, want] : cases) list.Push(json::Array({json::Value(text), json::Value(want)}));
    const support::TempDir d("studio-pyyaml");
    const std::string in = d.put("cases.json", json::Write(list));
    static const char* script = R"(
import json, sys, yaml
for i, (text, want) in enumerate(json.load(open(sys.argv[1]))):
    try:
        got = yaml.safe_load(text)
    except Exception as e:
        print("case %d: PyYAML refuses it: %s" % (i, str(e).replace("\n", " ")))
        continue
    if got != json.loads(want):
        print("case %d: PyYAML reads %s" % (i, json.dumps(got, sort_keys=True)))
)";
    const support::Ran r = support::python(script, {in});
    if (r.status != 0) return "the PyYAML check failed to run";
    return r.out;
}

}  // namespace doctest
