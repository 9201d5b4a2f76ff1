// The guard never refuses a job the program wrote: every demo, the welcome page, a page of
// every built-in template and every docs page, at 58 and 80 mm, in both styles, made into
// jobs the way print (row by row) and printer test (whole pages) make them, with band heights
// from 1 to 65535, cuts on and off, feeds after, cut feeds and one-bit thresholds from 1 to
// 255. It finds no byte it can't place, and the reference printer runs none of them as a
// setting and is left inside none.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

#include "blocks/output.h"
#include "reference.h"
#include "road/print.h"
#include "scrivdemo/pages.h"
#include "sys/file.h"
#include "testing.h"

namespace {

std::vector<demotest::Source> pages() {
    std::vector<demotest::Source> out;
    std::set<std::string> templates;
    for (demotest::Source& s : demotest::sources()) {
        // One example a template: the others are the same page with other words.
        const size_t example = s.name.find(" --example ");
        if (example != std::string::npos && !templates.insert(s.name.substr(0, example)).second) continue;
        out.push_back(std::move(s));
    }
    const std::string docs = std::string(SCRIVLET_SOURCE_DIR) + "/docs";
    std::vector<std::string> files = {docs + "/example.yaml", std::string(SCRIVLET_SOURCE_DIR) + "/examples/demo.yaml"};
    for (const auto& e : std::filesystem::directory_iterator(docs + "/blocks"))
        if (e.path().extension() == ".yaml") files.push_back(e.path().string());
    std::sort(files.begin() + 2, files.end());
    for (const std::string& f : files)
        out.push_back({f, f, [f] { return blocks::Parse(sys::ReadFile(f)); }});
    return out;
}

struct JobSettings {
    int64_t band;
    bool cut;
    int64_t feed, cutFeed;
    int64_t threshold;  // 0: none set, the style's
};

// Every band height with cuts on and off; the feeds, cut feeds and thresholds go round so
// that each occurs with every band height.
std::vector<JobSettings> settings() {
    const int64_t bands[] = {1, 2, 7, 24, 255, 256, 1000, 2303, 2304, 4096, 65535, 0, -5};
    const int64_t feeds[] = {0, 1, 3, 255, 300};
    const int64_t cutFeeds[] = {64, 0, 255, 300, -5};
    const int64_t thresholds[] = {0, 1, 64, 128, 200, 255};
    std::vector<JobSettings> out;
    size_t k = 0;
    for (int64_t band : bands)
        for (bool cut : {true, false}) {
            out.push_back({band, cut, feeds[k % 5], cutFeeds[(k / 5 + k) % 5], thresholds[(k / 2 + k) % 6]});
            ++k;
        }
    return out;
}

TEST(GuardRealJobs, NeverRefusesAJobTheProgramWrote) {
    roadtest::TempDir t;
    int64_t jobs = 0, tallest = 0;
    for (const demotest::Source& s : pages()) {
        for (int64_t mm : {80, 58}) for (const std::string style : {"modern", "handwritten"}) {
            const int64_t dots = mm == 80 ? 576 : 384;
            road::Page page;
            ASSERT_NO_THROW(page = demotest::render(s, mm, style)) << s.name;
            ASSERT_EQ(page.image.W, dots) << s.name;
            tallest = std::max(tallest, page.image.H);
            std::map<int64_t, pil::Image> oneBit;
            std::vector<reference::Model> printers;
            for (int64_t maxRows : {int64_t(2303), int64_t(65535)})
                for (bool strict : {true, false})
                    printers.push_back({.maxDots = dots, .maxRows = maxRows, .strict = strict, .subFunctions = strict,
                                        .ranges = strict, .realTime = true});
            for (const JobSettings& j : settings()) {
                road::Run run = t.run("output:\n  band_height: " + std::to_string(j.band) + "\n  cut: " +
                                      (j.cut ? "true" : "false") + "\n  feed_after: " + std::to_string(j.feed) +
                                      "\n  cut_feed: " + std::to_string(j.cutFeed) + "\n" +
                                      (j.threshold > 0 ? "  threshold: " + std::to_string(j.threshold) + "\n" : ""));
                const int64_t threshold = road::threshold(run, nullptr);
                if (!oneBit.contains(threshold)) oneBit[threshold] = blocks::Print(page.image, threshold);
                // As print makes it, row by row, and as printer test makes it, from the page.
                road::JobRows rows(run, threshold);
                rows.Begin(page.image.W);
                for (int64_t y = 0; y < page.image.H; ++y) rows.Row(page.image.row(y));
                const std::string streamed = rows.Finish();
                const std::string whole = road::job(run, {oneBit[threshold]});
                ASSERT_EQ(streamed, whole) << s.name;
                ++jobs;
                const std::string what = s.name + " at " + std::to_string(mm) + " mm, " + style + ", band " +
                                         std::to_string(j.band) + (j.cut ? ", cut" : ", no cut") + ", feed " +
                                         std::to_string(j.feed) + ", cut feed " + std::to_string(j.cutFeed) +
                                         ", threshold " + std::to_string(threshold);
                const escpos::Reading r = escpos::Read(whole, dots);
                EXPECT_TRUE(r.Found.empty()) << what << ": " << r.Found[0].Name << " at byte " << r.Found[0].Offset;
                EXPECT_FALSE(r.Open) << what << ": " << r.Open->Name << " at byte " << r.Open->Offset;
                EXPECT_EQ(r.Widest, dots) << what;
                for (const reference::Model& m : printers) {
                    const reference::Ran ran = reference::Run(whole, m);
                    EXPECT_TRUE(ran.settings.empty() && !ran.open) << what << ", printer " << m.Name();
                }
                if (::testing::Test::HasFailure()) return;
            }
        }
    }
    // A page taller than a band printers take, so the band heights above it were tried.
    EXPECT_GT(tallest, escpos::kMaxRasterRows);
    std::printf("guard: %lld jobs the program wrote, none refused\n", static_cast<long long>(jobs));
}

}  // namespace
