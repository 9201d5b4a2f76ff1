// An edit of a 4 MB document: the browser's text read, a few edits applied, the text written
// back and checked to read again, as the edit route does for every change the page makes.
#include <benchmark/benchmark.h>

#include <string>

#include "json/read.h"
#include "studio/doc.h"
#include "studio/records.h"

namespace {

// Blocks of every common shape with comments, flow and block lists, a little over 4 MB in
// fewer blocks than a list may hold: the notes are long.
const std::string& document() {
    static const std::string doc = [] {
        std::string s = "# A long receipt\nversion: 1 # format\nstyle: modern\nblocks:\n";
        std::string more;
        for (int l = 0; l < 24; ++l)
            more += "      and a longer line of the note that fills it out " + std::to_string(l) + "\n";
        for (int i = 0; s.size() < (std::size_t(4) << 20); ++i) {
            const std::string n = std::to_string(i);
            if (i % 5 == 0) s += "  # section " + n + "\n";
            s += "  - type: checklist # block " + n + "\n";
            s += "    title: 'Shelf " + n + "'\n";
            s += "    items: [Milk, Eggs, \"Bread rolls\", 12] # short\n";
            s += "    more:\n      - text: Apples from the market # fresh\n        done: false\n      - Pears\n";
            s += "    note: |\n      Two lines\n      of text " + n + "\n" + more;
            s += "  - {type: kv, rows: {a: 1, b: 2}}\n";
            s += "  - Plain text block number " + n + "\n";
        }
        return s;
    }();
    return doc;
}

std::vector<studio::EditOp> edits() {
    studio::EditReq r;
    const std::vector<studio::Field> fs = r.fields();
    studio::decodeRecord(json::Read(R"({"ops": [
        {"op": "set", "index": 3, "path": "items[1].done", "value": true},
        {"op": "list-add", "index": 4, "path": "rows", "at": -1, "value": {"a": "x"}},
        {"op": "duplicate", "index": 100},
        {"op": "doc", "key": "paper", "value": 58},
        {"op": "move", "from": 0, "to": 3000}]})"),
                         fs);
    return r.Ops;
}

void BM_EditLargeDocument(benchmark::State& st) {
    const std::string& doc = document();
    const std::vector<studio::EditOp> ops = edits();
    for (auto _ : st) {
        studio::StudioDoc d = studio::parseStudioDoc(doc);
        std::string out = d.edit(ops);
        benchmark::DoNotOptimize(out.data());
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(doc.size()));
}
BENCHMARK(BM_EditLargeDocument)->Unit(benchmark::kMillisecond);

// The parts: apply and write alone, without reading the text or checking it.
void BM_ApplyAndWrite(benchmark::State& st) {
    const std::string& doc = document();
    const std::vector<studio::EditOp> ops = edits();
    for (auto _ : st) {
        st.PauseTiming();
        studio::StudioDoc d = studio::parseStudioDoc(doc);
        st.ResumeTiming();
        d.apply(ops);
        std::string out = d.String();
        benchmark::DoNotOptimize(out.data());
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(doc.size()));
}
BENCHMARK(BM_ApplyAndWrite)->Unit(benchmark::kMillisecond);

}  // namespace
