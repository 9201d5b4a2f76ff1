#pragma once
// The demo documents compiled into the program: seven ordinary documents that together use
// every block kind, and the welcome page of scrivlet hello. Read from assets/demo/.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace scrivdemo {

struct Demo {
    std::string Name;   // the file name without ".yaml"
    std::string Title;  // the document's top-level title; empty when it has none
    std::string Src;    // the file's bytes, unchanged
};

// The demo of that name, or nothing (the welcome page is not a demo).
std::optional<Demo> Get(std::string_view name);

// Every demo, in the demo order.
std::vector<Demo> All();

// The demo order, then the names of any further demo files, sorted.
std::vector<std::string> Names();

// The bytes of the welcome page.
std::string_view Hello();

}  // namespace scrivdemo
