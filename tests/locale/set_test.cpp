#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "assets/assets.h"
#include "locale/locale.h"
#include "support/usage.h"
#include "sys/error.h"
#include "testing.h"

namespace {

using locale::Bundled;
using locale_testing::TempTree;

// The sources of a locale's chain, with the temporary folder cut off.
std::vector<std::string> sources(const locale::Locale& loc, const TempTree* tree = nullptr) {
    std::vector<std::string> out;
    for (const auto& f : loc.Chain()) {
        std::string s = f->Source;
        if (tree && s.rfind(tree->Path(), 0) == 0) s = s.substr(tree->Path().size() + 1);
        out.push_back(s);
    }
    return out;
}

// Runs first in its own process under ctest: several threads asking at once build one set.
TEST(LocaleBundled, ConcurrentFirstUseBuildsOnce) {
    std::vector<const locale::Set*> seen(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = &Bundled(); });
    for (auto& t : threads) t.join();
    for (const locale::Set* s : seen) EXPECT_EQ(s, seen[0]);
    EXPECT_EQ(seen[0]->Get("el").Label("total"), "Σύνολο");
}

TEST(LocaleBundled, TagsSourcesAndLabelCounts) {
    EXPECT_EQ(Bundled().Tags(), (std::vector<std::string>{"ar", "el", "en", "es", "he"}));
    for (const std::string& tag : Bundled().Tags()) {
        const auto& files = Bundled().Files(tag);
        ASSERT_EQ(files.size(), 1u) << tag;
        EXPECT_EQ(files[0]->Source, "built-in:" + tag + ".yaml");
        // The set files a built-in file under its name before parsing it.
        EXPECT_EQ(files[0]->Locale, tag);
        EXPECT_EQ(files[0]->Version, 1);
        EXPECT_EQ(files[0]->Labels.size(), tag == "es" ? 21u : 42u) << tag;
        EXPECT_EQ(files[0]->Fallback, tag == "en" ? "" : "en") << tag;
        ASSERT_TRUE(files[0]->Dates) << tag;
        EXPECT_EQ(files[0]->Dates->FirstDay, tag == "he" ? "sun" : "mon") << tag;
        EXPECT_EQ(files[0]->Dates->MonthsGenitive.has_value(), tag == "el") << tag;
        EXPECT_EQ(files[0]->Caps.has_value(), tag == "el") << tag;
    }
    // Every language has the English keys, itself or through English.
    for (const auto& [key, label] : Bundled().Files("en")[0]->Labels)
        for (const std::string& tag : Bundled().Tags()) EXPECT_TRUE(Bundled().Get(tag).HasLabel(key)) << tag << " " << key;
}

// Runs in its own process too: each language is first asked for by several threads at once,
// while others upper-case, which reads every file that may hold capitals rules.
TEST(LocaleBundled, ConcurrentFirstUseOfEachLanguage) {
    const std::vector<std::pair<std::string, std::string>> want = {
        {"el", "Σύνολο"}, {"es", "Total"}, {"en", "Total"}, {"ar", "المجموع"}, {"he", "סה״כ"}};
    std::vector<std::string> got(want.size() * 3), caps(4);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < got.size(); ++i)
        threads.emplace_back([&, i] { got[i] = Bundled().Get(want[i % want.size()].first).Label("total"); });
    for (size_t i = 0; i < caps.size(); ++i) threads.emplace_back([&, i] { caps[i] = Bundled().Caps("καλημέρα"); });
    for (auto& t : threads) t.join();
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], want[i % want.size()].second) << i;
    for (const std::string& c : caps) EXPECT_EQ(c, "ΚΑΛΗΜΕΡΑ");
}

// Capitals rules skip the built-in files whose text never names caps; that is only sound
// while such a file parses without rules.
TEST(LocaleBundled, FilesWithoutTheWordHaveNoCapsRules) {
    for (const std::string& tag : Bundled().Tags()) {
        const std::optional<std::string_view> bytes = assets::Find("locales/" + tag + ".yaml");
        ASSERT_TRUE(bytes) << tag;
        if (bytes->find("caps") == std::string_view::npos) {
            EXPECT_FALSE(Bundled().Files(tag)[0]->Caps) << tag;
        }
    }
    const auto rules = Bundled().capsRules();
    ASSERT_EQ(rules.size(), 1u);
    EXPECT_EQ(rules.begin()->first, "Grek");
    EXPECT_EQ(rules.begin()->second, (std::set<char32_t>{0x300, 0x301, 0x313, 0x314, 0x342, 0x345}));
}

TEST(LocaleBundled, Labels) {
    struct Case {
        const char* tag;
        const char* key;
        const char* want;
    };
    const Case cases[] = {
        {"en", "shopping", "Shopping list"},
        {"el", "shopping", "Λίστα αγορών"},
        {"ar", "total", "المجموع"},
        {"he", "tax", "מע״מ"},
        {"es", "done", "¡Hecho!"},
        // Spanish lacks these; English stands in.
        {"es", "packing_slip", "Packing slip"},
        {"es", "subtotal", "Subtotal"},
        {"es", "workout", "Workout"},
        // Counted labels without a count: the other form, "{n}" removed, blanks kept.
        {"en", "items_left", " left"},
        {"en", "rounds", " rounds"},
        {"he", "items_left", "נשארו "},
        {"ar", "rounds", " جولة"},
        // The Greek reps is a plain text: as written.
        {"el", "reps", "{n}"},
        {"en", "no_such_key", "no_such_key"},
        {"", "total", "Total"},
    };
    for (const Case& c : cases) EXPECT_EQ(Bundled().Get(c.tag).Label(c.key), c.want) << c.tag << " " << c.key;
}

TEST(LocaleGet, ChainsOfTheBuiltInSet) {
    struct Case {
        const char* tag;
        std::vector<std::string> chain;
        bool known;
    };
    const Case cases[] = {
        {"", {"built-in:en.yaml"}, true},
        {"en", {"built-in:en.yaml"}, true},
        {"en-GB", {"built-in:en.yaml"}, true},
        {"el", {"built-in:el.yaml", "built-in:en.yaml"}, true},
        {"el-CY", {"built-in:el.yaml", "built-in:en.yaml"}, true},
        {"xx", {"built-in:en.yaml"}, false},
        {"EN", {"built-in:en.yaml"}, false},  // tags are compared exactly
        {"es_MX", {"built-in:en.yaml"}, false},  // only "-" separates parts
        {"-es", {"built-in:en.yaml"}, false},
        {"es--x", {"built-in:es.yaml", "built-in:en.yaml"}, true},
    };
    for (const Case& c : cases) {
        locale::Locale loc = Bundled().Get(c.tag);
        EXPECT_EQ(loc.Tag(), *c.tag ? c.tag : "en");
        EXPECT_EQ(sources(loc), c.chain) << c.tag;
        EXPECT_EQ(loc.Known(), c.known) << c.tag;
    }
}

// A locale's chain is worked out when first used, once for the locale and all its copies,
// which threads may first use at the same time.
TEST(LocaleGet, CopiesWorkOutOneChainOnFirstUse) {
    const locale::Locale el = Bundled().Get("el-CY");
    EXPECT_TRUE(el.Known());
    std::vector<locale::Locale> copies(8, el);
    std::vector<std::string> got(copies.size());
    std::vector<const void*> chains(copies.size());
    std::vector<std::thread> threads;
    for (size_t i = 0; i < copies.size(); ++i)
        threads.emplace_back([&, i] {
            got[i] = i % 2 == 0 ? copies[i].Label("total") : copies[i].Plural("items", 3);
            chains[i] = &copies[i].Chain();
        });
    for (auto& t : threads) t.join();
    for (size_t i = 0; i < copies.size(); ++i) {
        EXPECT_EQ(got[i], i % 2 == 0 ? "Σύνολο" : "3 είδη") << i;
        EXPECT_EQ(chains[i], &el.Chain()) << i;
    }
    EXPECT_EQ(sources(el), (std::vector<std::string>{"built-in:el.yaml", "built-in:en.yaml"}));
}

TEST(LocaleGet, LongTagsEndQuickly) {
    std::string tag;
    for (int i = 0; i < 200000; ++i) tag += "ab-";
    tag += "el";
    // Looked up in a child of its own, so that its processor time is the lookup's alone, against
    // the least any lookup does: the tag split at its dashes. Trying every shorter form from the
    // start would cost tens of thousands of times that.
    const support::Weighed w = support::Weigh(
        [&] {
            return support::MeasureForked([&] {
                locale::Locale loc = Bundled().Get(tag);
                std::string out;
                for (const std::string& s : sources(loc)) out += s + " ";
                return out + (loc.Known() ? "known" : "unknown");
            });
        },
        [&] {
            return support::MeasureForked([&] {
                std::vector<std::string> parts;
                for (size_t at = 0, dash; at <= tag.size(); at = dash + 1) {
                    dash = std::min(tag.find('-', at), tag.size());
                    parts.push_back(tag.substr(at, dash - at));
                }
                return std::to_string(parts.size());
            });
        },
        10);
    ASSERT_TRUE(w.work.ok);
    EXPECT_EQ(w.work.result, "built-in:en.yaml unknown");
    if (!support::kSanitized) {
        EXPECT_TRUE(w.within()) << w.describe();
    }
    // The shortest form that has files still counts.
    EXPECT_EQ(sources(Bundled().Get("el-" + tag)).front(), "built-in:el.yaml");
}

class LocaleUserFiles : public ::testing::Test {
protected:
    TempTree tree;
};

TEST_F(LocaleUserFiles, ChainsAcrossLayers) {
    tree.Put("global/locales/de.yaml", "fallback: en\nlabels: {total: Summe, tip: Tipp}\n");
    tree.Put("global/locales/el.yaml", "labels: {total: Global, tip: GlobalTip, note: GlobalNote}\n");
    tree.Put("project/locales/el.yaml", "labels: {total: Project}\n");
    tree.Put("project/locales/zh-Hant.yaml", "fallback: de\n");
    tree.Put("project/locales/zh.yaml", "fallback: el\n");
    tree.Put("project/locales/a.yaml", "fallback: b\nlabels: {x: from a}\n");
    tree.Put("project/locales/b.yaml", "fallback: a\nlabels: {x: from b, y: from b}\n");
    // Lowest layer first, as the render settings add them.
    locale::Set set = Bundled().WithDir(tree.Path("global/locales")).WithDir(tree.Path("project/locales"));

    struct Case {
        const char* tag;
        std::vector<std::string> chain;
        bool known;
    };
    const Case cases[] = {
        {"de-AT", {"global/locales/de.yaml", "built-in:en.yaml"}, true},
        {"el", {"project/locales/el.yaml", "global/locales/el.yaml", "built-in:el.yaml", "built-in:en.yaml"}, true},
        {"zh-Hant-TW",
         {"project/locales/zh-Hant.yaml", "project/locales/zh.yaml", "project/locales/el.yaml",
          "global/locales/el.yaml", "built-in:el.yaml", "built-in:en.yaml", "global/locales/de.yaml"},
         true},
        {"zh-Hans", {"project/locales/zh.yaml", "project/locales/el.yaml", "global/locales/el.yaml", "built-in:el.yaml",
                     "built-in:en.yaml"},
         true},
        {"a", {"project/locales/a.yaml", "project/locales/b.yaml", "built-in:en.yaml"}, true},
        {"b", {"project/locales/b.yaml", "project/locales/a.yaml", "built-in:en.yaml"}, true},
    };
    for (const Case& c : cases) {
        locale::Locale loc = set.Get(c.tag);
        EXPECT_EQ(sources(loc, &tree), c.chain) << c.tag;
        EXPECT_EQ(loc.Known(), c.known) << c.tag;
    }

    // One changed label leaves the rest to the lower layers, the built-in file and English.
    locale::Locale el = set.Get("el");
    EXPECT_EQ(el.Label("total"), "Project");
    EXPECT_EQ(el.Label("tip"), "GlobalTip");
    EXPECT_EQ(el.Label("note"), "GlobalNote");
    EXPECT_EQ(el.Label("quote"), "Απόφθεγμα");
    EXPECT_EQ(set.Get("a").Label("y"), "from b");
    EXPECT_EQ(set.Get("de").Label("shopping"), "Shopping list");

    // The sets it was made from are unchanged.
    EXPECT_EQ(Bundled().Tags(), (std::vector<std::string>{"ar", "el", "en", "es", "he"}));
    EXPECT_EQ(set.Tags(), (std::vector<std::string>{"a", "ar", "b", "de", "el", "en", "es", "he", "zh", "zh-Hant"}));
}

TEST_F(LocaleUserFiles, WhichFilesAFolderServes) {
    tree.Put("l/de.yaml", "labels: {a: yaml}\n");
    tree.Put("l/de.yml", "labels: {a: yml}\n");
    tree.Put("l/de.json", "{\"labels\": {\"a\": \"json\"}}");
    tree.Put("l/DE.YAML", "this: would not parse\n");
    tree.Put("l/readme.txt", "not a locale");
    tree.Put("l/other.yaml", "locale: fr\nlabels: {a: fr}\n");
    tree.Put("l/sub.yaml/x.yaml", "labels: {a: nested}\n");  // a folder with a locale's name
    locale::Set set = locale::Set().WithDir(tree.Path("l"));
    EXPECT_EQ(set.Tags(), (std::vector<std::string>{"de", "fr"}));
    // In one folder, the later name comes first.
    std::vector<std::string> de;
    for (const auto& f : set.Files("de")) de.push_back(f->Source.substr(tree.Path().size() + 1));
    EXPECT_EQ(de, (std::vector<std::string>{"l/de.yml", "l/de.yaml", "l/de.json"}));
    EXPECT_EQ(set.Get("de").Label("a"), "yml");
    EXPECT_EQ(set.Get("fr").Label("a"), "fr");
    // Without the built-in set there is no English to fall back to.
    EXPECT_EQ(set.Get("xx").Chain().size(), 0u);
    EXPECT_EQ(set.Get("xx").Label("a"), "a");
}

TEST_F(LocaleUserFiles, NullLabelBlanksTheLanguage) {
    tree.Put("l/en.yaml", "labels:\n  total:\n");
    locale::Locale en = Bundled().WithDir(tree.Path("l")).Get("en");
    EXPECT_TRUE(en.HasLabel("total"));
    EXPECT_EQ(en.Label("total"), "");
    EXPECT_EQ(en.Label("subtotal"), "Subtotal");
    EXPECT_FALSE(en.HasLabel("nothing"));
}

TEST_F(LocaleUserFiles, FormsWithoutOtherOrOne) {
    tree.Put("l/en.yaml", "labels:\n  few_only: {few: \"{n} few\"}\n  one_only: {one: \"{n} one\", other: \"\"}\n");
    locale::Locale en = Bundled().WithDir(tree.Path("l")).Get("en");
    EXPECT_EQ(en.Label("few_only"), "");
    EXPECT_EQ(en.Label("one_only"), " one");
}

TEST_F(LocaleUserFiles, Failures) {
    // A missing folder: the system's error as is.
    try {
        Bundled().WithDir(tree.Path("missing"));
        FAIL() << "no error";
    } catch (const sys::Error& e) {
        EXPECT_TRUE(e.NotFound()) << e.what();
    }
    // A broken file: the parse error, carrying the file's path.
    std::string path = tree.Put("bad/xx.yaml", "labels:\n  a: [1]\n");
    try {
        Bundled().WithDir(tree.Path("bad"));
        FAIL() << "no error";
    } catch (const locale::Error& e) {
        EXPECT_EQ(std::string(e.what()), path + ": line 2: a label is a string or a map of plural forms");
    }
    // A file too large to be a locale file is refused, not read.
    tree.Put("big/xx.yaml", "labels: {a: " + std::string(5 << 20, 'x') + "}\n");
    try {
        Bundled().WithDir(tree.Path("big"));
        FAIL() << "no error";
    } catch (const sys::Error& e) {
        EXPECT_TRUE(e.TooLarge()) << e.what();
    }
}

}  // namespace
