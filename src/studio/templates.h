#pragma once
// Where a template saved from the studio goes, and the names it may not take.
#include <string>
#include <vector>

#include "json/value.h"

namespace studio {

// The target of a template save, which the check route answers.
struct TemplateTarget {
    std::string name;   // trimmed
    std::string where;  // "project" or "global"
    std::string file;   // absolute
    std::string shown;  // the home folder written "~"
    bool exists = false;
    std::vector<std::string> notes;
    // {"ok": true, "name", "where", "file", "shown", "exists", "notes"}
    json::Value JSON() const;
};

}  // namespace studio
