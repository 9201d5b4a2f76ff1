#pragma once
// The documents a new user meets first: the seven demos, the welcome page and every example
// of every built-in template, each decoded afresh and rendered through the road as the print
// command does, in a home of its own.
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "blocks/document.h"
#include "road/render.h"
#include "road/settle.h"
#include "road/testing.h"
#include "scrivdemo/scrivdemo.h"
#include "scrivtmpl/scrivtmpl.h"

namespace demotest {

// One document to print: a demo, the welcome page, or a template with one of its examples.
struct Source {
    std::string name;     // "demo text", "hello", "crib --example medical"
    std::string id;       // the same as a test name: demo_text, hello, crib_medical
    std::function<blocks::Document()> decode;
};

inline std::vector<Source> sources() {
    std::vector<Source> out;
    for (const scrivdemo::Demo& d : scrivdemo::All())
        out.push_back({"demo " + d.Name, "demo_" + d.Name, [src = d.Src] { return blocks::Parse(src); }});
    out.push_back({"hello", "hello", [] { return blocks::Parse(scrivdemo::Hello()); }});
    for (const auto& [name, t] : scrivtmpl::All()) {
        for (const blocks::Example& e : t->Examples) {
            out.push_back({name + " --example " + e.Name, name + "_" + e.Name,
                           [name = name, data = e.Data] { return scrivtmpl::Build(name, data); }});
        }
    }
    return out;
}

// A fixed day, so that pages with today's date are the same on any day.
inline std::chrono::system_clock::time_point fixedDay() {
    return std::chrono::system_clock::time_point(std::chrono::seconds(1792834200));  // 24 Oct 2026, 09:30 UTC
}

// The source rendered at the paper width and style, as print would render it.
inline road::Page render(const Source& s, int64_t mm, const std::string& style) {
    roadtest::TempDir t;
    road::Run run = t.run();
    run.paper = mm;
    run.style = style;
    run.now = fixedDay;
    blocks::Document doc = s.decode();
    blocks::Options o = road::settle(run, {doc.Style, doc.lang, doc.Paper}, 0);
    road::Page page = road::renderDoc(run, doc, o);
    page.warnings.insert(page.warnings.begin(), doc.Warnings.begin(), doc.Warnings.end());
    return page;
}

}  // namespace demotest
