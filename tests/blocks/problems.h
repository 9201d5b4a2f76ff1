#pragma once
// The problems a document decodes with, as the lines the user sees; empty when it decodes.
#include <string>
#include <string_view>

#include "blocks/document.h"

namespace blocks {

inline std::string problems(std::string_view doc) {
    try {
        Parse(doc);
    } catch (const Errors& e) {
        return e.Text();
    }
    return "";
}

}  // namespace blocks
