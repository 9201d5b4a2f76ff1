// Document errors and their text.
#include "blocks/document.h"

#include <string>

namespace blocks {

// Formats an error as path, message, hint and line, leaving out what is empty or 0, and a list as
// one error per line.
std::string Error::Text() const {
    std::string s;
    if (!Path.empty()) s += Path + ": ";
    s += Msg;
    if (!Hint.empty()) s += " (" + Hint + ")";
    if (Line > 0) s += " [line " + std::to_string(Line) + "]";
    return s;
}

// The text is kept in what_ so that the pointer outlives the call. Nothing may leave a noexcept
// function, hence the fixed words.
const char* Error::what() const noexcept {
    try {
        what_ = Text();
    } catch (...) {
        return "document error";
    }
    return what_.c_str();
}

std::string Errors::Text() const {
    std::string s;
    for (size_t i = 0; i < List.size(); ++i) {
        if (i > 0) s += '\n';
        s += List[i].Text();
    }
    return s;
}

const char* Errors::what() const noexcept {
    try {
        what_ = Text();
    } catch (...) {
        return "document errors";
    }
    return what_.c_str();
}

}  // namespace blocks
