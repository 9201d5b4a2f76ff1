// Random edit lists over the shipped examples and templates: whatever the list, the text
// written reads back (ours and PyYAML), the comments of blocks no edit touched are all still
// there, and a list that fails gives no text at all.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>

#include "docs.h"
#include "sys/file.h"

namespace {

namespace fs = std::filesystem;

// Lists per document: enough to meet every operation many times, few enough for a quick test.
constexpr int kListsPerDoc = 40;

// Gathers the YAML files of three directories. A directory that can't be opened sets ec and gives
// no entries instead of throwing, so the caller has to check that enough files were found.
std::vector<fs::path> shippedDocs() {
    const char* src = std::getenv("SCRIVLET_SOURCE_DIR");
    std::vector<fs::path> out;
    for (const char* dir : {"examples", "docs/blocks", "assets/templates"}) {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(fs::path(src ? src : SCRIVLET_SOURCE_DIR) / dir, ec))
            if (e.path().extension() == ".yaml") out.push_back(e.path());
    }
    // Directory order is unspecified, and the caller seeds each document's lists by its position
    // here. Sorting gives a file the same lists on every run as long as the set of files stays the
    // same.
    std::sort(out.begin(), out.end());
    return out;
}

// Every comment line held in the subtree.
void commentsOf(const yaml::Node& n, std::vector<std::string>& out) {
    // Comments of several lines are cut into single ones because the writer may indent each line
    // anew, and then the whole comment would no longer be found as one piece. Empty lines are
    // dropped: an empty string is found in any text and would prove nothing.
    for (const std::string* c : {&n.HeadComment, &n.LineComment, &n.FootComment}) {
        std::size_t i = 0;
        while (i < c->size()) {
            std::size_t nl = c->find('\n', i);
            if (nl == std::string::npos) nl = c->size();
            const std::string line = c->substr(i, nl - i);
            if (!line.empty()) out.push_back(line);
            i = nl + 1;
        }
    }
    for (const yaml::NodePtr& ch : n.Content)
        if (ch) commentsOf(*ch, out);
}

// Makes edit lists as JSON text, on purpose a mix of edits that work and edits that must be
// refused. It follows the block count only roughly, since a wrong guess just leads to a refusal or
// a different block.
class Lists {
public:
    explicit Lists(uint32_t seed) : rng_(seed) {}

    // One random list for the document, and the blocks its edits change (by index into the
    // document as sent; -1 when an edit changes what it names only after earlier edits).
    std::string make(const studio::StudioDoc& d, std::set<int64_t>& touched) {
        const std::vector<studio::BlockInfo> info = d.info();
        int64_t n = int64_t(info.size());
        const int count = 1 + pick(4);
        std::string list = "[";
        // Set once an edit may have shifted the blocks. From then on an index no longer names the
        // block it named in the document as sent, so a later change is recorded as -1, and the
        // caller then expects no particular comments to survive.
        bool moved = false;
        for (int k = 0; k < count; ++k) {
            if (k) list += ", ";
            const int64_t i = index(n);
            json::Value op = json::Object();
            // Cases 0 to 5 come up once in nine each; the remaining three in nine go to the list
            // edits, which share the default branch.
            switch (pick(9)) {
            case 0: {
                // A move adds nothing to touched: the block's contents stay as they were, so its
                // comments must still be found, wherever it went.
                op = json::Object({{"op", "move"}, {"from", i}, {"to", index(n)}});
                moved = true;
                break;
            }
            case 1:
                op = json::Object({{"op", "delete"}, {"index", i}});
                touched.insert(moved ? -1 : i);
                moved = true;
                --n;
                break;
            case 2:
                op = json::Object({{"op", "duplicate"}, {"index", i}});
                moved = true;
                ++n;
                break;
            case 3: {
                static const char* blocksYAML[] = {"Hello", "- A # one\n- B\n", "{type: end}", "[]",
                                                   "type: text\ntext: x # c\n", "a: [", "&q anchored"};
                // Inserting names a gap, and there is one more gap than there are blocks, hence n
                // + 1. Some of these texts hold two blocks, none, or broken YAML, so the count
                // kept in n is an estimate.
                op = json::Object({{"op", "insert"}, {"at", index(n + 1)}, {"yaml", pickOf(blocksYAML)}});
                moved = true;
                ++n;
                break;
            }
            case 4: {
                // The path is drawn from the blocks as sent, so after a move it may belong to
                // another block; that is one more way to meet a field that isn't there.
                op = json::Object({{"op", "set"}, {"index", i}, {"path", path(info, i, false)}});
                value(op);
                touched.insert(moved ? -1 : i);
                break;
            }
            case 5: {
                static const char* keys[] = {"style", "paper", "seed", "lang", "dir", "brand", "title"};
                op = json::Object({{"op", "doc"}, {"key", pickOf(keys)}});
                value(op);
                break;
            }
            default: {
                static const char* names[] = {"list-add", "list-remove", "list-move"};
                const std::string name = pickOf(names);
                // One shape serves the three names: list-add reads at, list-remove from, and
                // list-move from and to. The list's length isn't looked up, so positions are drawn
                // as if it had five items. Braced lists are evaluated left to right, which keeps
                // the order of the random draws fixed.
                op = json::Object({{"op", name}, {"index", i}, {"path", path(info, i, true)},
                                   {"at", index(5)}, {"from", index(5)}, {"to", index(5)}});
                if (name == "list-add") value(op);
                touched.insert(moved ? -1 : i);
                break;
            }
            }
            list += json::Write(op, {.indent = 0, .newline = false});
        }
        return list + "]";
    }

private:
    // A plain remainder instead of a standard distribution, whose results may differ between
    // libraries; mt19937 itself gives the same numbers everywhere. n must be above zero.
    int pick(int n) { return int(rng_() % uint32_t(n)); }
    template <std::size_t N>
    const char* pickOf(const char* (&a)[N]) {
        return a[pick(int(N))];
    }

    // Mostly a block there is; now and then one just outside, or far outside.
    int64_t index(int64_t n) {
        const int r = pick(20);
        if (r == 0) return -1;
        // With n blocks the last index is n - 1, so n is the first one outside. The next value,
        // 2^32, would turn into 0 if it were cut to 32 bits and would then wrongly name the first
        // block.
        if (r == 1) return n;
        if (r == 2) return int64_t(1) << 32;
        return n > 0 ? pick(int(n)) : 0;
    }

    // A field path from what the inspector shows of the block, or one of a few made up.
    std::string path(const std::vector<studio::BlockInfo>& info, int64_t i, bool lists) {
        static const char* madeUp[] = {"items", "items[0]", "items[0].text", "rows", "rows[0].key", "rows[0].value",
                                       "x.y.z", "text", "type", "cols[0][0].size", "data[0].value", "[0]", "a[", ""};
        // The range test has to come before info is indexed, since i may be -1, n or 2^32. One
        // time in four a made-up path is used even for a good block.
        if (i < 0 || i >= int64_t(info.size()) || info[std::size_t(i)].Fields.Size() == 0 || pick(4) == 0)
            return pickOf(madeUp);
        const auto& members = info[std::size_t(i)].Fields.Members();
        const json::Member& m = members[std::size_t(pick(int(members.size())))];
        const json::Value& v = m.value;
        if (v.kind() == json::Value::Kind::Array && v.Size() > 0) {
            // The + 1 lets the index reach one past the last item, the place where a set appends:
            // for a list of one item, items[1].
            const std::string item = m.key + "[" + std::to_string(pick(int(v.Size()) + 1)) + "]";
            if (lists) return pick(2) ? m.key : item;
            static const char* below[] = {"", ".text", ".done", ".key", ".value", "[0]"};
            return item + pickOf(below);
        }
        if (v.kind() == json::Value::Kind::Object && v.Size() > 0) {
            const std::string key = v.Members()[std::size_t(pick(int(v.Size())))].key;
            return lists ? m.key : m.key + "." + key;
        }
        // For a single value or an empty collection, ".more" asks for a field below something that
        // may not be able to hold one.
        return lists ? m.key : (pick(2) ? m.key : m.key + ".more");
    }

    void value(json::Value& op) {
        static const char* yamlValues[] = {"Tea # hot", "[a, b]", "{k: v}", "|\n  two\n  lines\n", "&z anchored",
                                           "*nothing", "!!int 5", "# none\n", "- x\n- {y: 1}\n"};
        static const char* jsonValues[] = {R"("Milk")", R"("12")", R"("")", R"("a: b")", R"("#x")", "5", "2.5",
                                           "true", "null", R"({"text": "Tea", "done": false})", R"(["a", "b"])",
                                           R"({"k": [1, {"j": "x"}]})"};
        // The third outcome leaves the edit without any value, which removes the key for set and
        // doc and adds an empty text for list-add.
        const int r = pick(3);
        if (r == 0) op.Set("yaml", pickOf(yamlValues));
        if (r == 1) op.Set("value", json::Read(pickOf(jsonValues)));
    }

    std::mt19937 rng_;
};

TEST(EditProperty, ShippedDocuments) {
    const std::vector<fs::path> docs = shippedDocs();
    // Without this, a wrong source directory would give no documents and the loop below would have
    // nothing to check.
    ASSERT_GT(docs.size(), 10u) << "the shipped documents moved";
    std::vector<std::pair<std::string, std::string>> written;  // for PyYAML: text, and where it came from
    int applied = 0, refused = 0;
    for (std::size_t f = 0; f < docs.size(); ++f) {
        const std::string sent = sys::ReadFile(docs[f].string());
        const std::string before = doctest::written(sent);
        ASSERT_FALSE(before.starts_with("error")) << docs[f] << ": " << before;
        // Each document gets its own seed, 1 for the first and 7920 for the second, so a failure
        // comes back on the next run.
        Lists lists(uint32_t(f * 7919 + 1));
        for (int k = 0; k < kListsPerDoc; ++k) {
            // Editing changes the tree, so every list starts from a fresh parse. The list and the
            // kept comments must both be taken from it before edit() runs.
            studio::StudioDoc d = studio::parseStudioDoc(sent);
            d.ids = k % 3 == 0;
            std::vector<std::string> kept;
            std::set<int64_t> touched;
            const std::string list = lists.make(d, touched);
            for (std::size_t b = 0; b < d.blocks->Content.size(); ++b)
                if (!touched.contains(int64_t(b)) && !touched.contains(-1)) commentsOf(*d.blocks->Content[b], kept);
            const std::string where = docs[f].filename().string() + " with " + list;

            std::string out;
            try {
                out = d.edit(doctest::ops(list));
            } catch (const std::exception&) {
                ++refused;
                // Nothing of a failed list lingers: the text sent still reads and writes as before.
                EXPECT_EQ(doctest::written(sent), before) << where;
                continue;
            }
            ++applied;
            // Text that was given back must be readable and already tidy: writing it again may not
            // change a byte.
            const std::string again = doctest::written(out);
            ASSERT_FALSE(again.starts_with("error")) << where << "\n" << out << "\n" << again;
            EXPECT_EQ(again, out) << where << ": written again";
            for (const std::string& c : kept) EXPECT_NE(out.find(c), std::string::npos) << where << ": lost " << c;
            written.push_back({out, where});
        }
    }
    // Both kinds of outcome were met often.
    EXPECT_GT(applied, 100);
    EXPECT_GT(refused, 100);

    // Skipping only here means the checks above have already run on a machine without PyYAML.
    if (!support::havePython("yaml")) GTEST_SKIP() << "no PyYAML";
    json::Value list = json::Array();
    for (const auto& w : written) list.Push(json::Value(w.first));
    const support::TempDir t("studio-property");
    const std::string in = t.put("texts.json", json::Write(list));
    const support::Ran r = support::python(R"(
import json, sys, yaml
for i, text in enumerate(json.load(open(sys.argv[1]))):
    try:
        yaml.compose(text)  # parsed through to nodes: custom tags such as !join need no constructor
    except Exception as e:
        print(i, str(e).replace("\n", " "))
)",
                                           {in});
    // The status comes first, because a script that broke early could print nothing and look like
    // agreement.
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    if (!r.out.empty()) {
        // Each line printed starts with the index of its text, so atoi on the whole output finds
        // the first that failed, and the document and edit list behind it can be shown.
        const int first = std::atoi(r.out.c_str());
        if (first >= 0 && std::size_t(first) < written.size())
            ADD_FAILURE() << written[std::size_t(first)].second << "\n" << written[std::size_t(first)].first;
    }
}

}  // namespace
