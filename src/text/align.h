#pragma once
// The column aligner of every listing. Text is written in rows ending at "\n", cells ending at
// "\t"; the text after a row's last tab is not aligned. A column is as wide as its widest cell
// (in code points) plus two spaces, over each run of consecutive rows that have that column,
// so every row of an ordinary table shares the widths; cells, empty ones too, are left-aligned
// and filled with spaces.
#include <string>
#include <string_view>
#include <vector>

namespace text {

class Aligner {
public:
    // Any text: several rows at once, or a row in pieces.
    void Write(std::string_view s);
    // The aligned text of everything written since the last flush. A last row without its
    // "\n" is given without one.
    std::string Flush();

private:
    struct Row {
        std::vector<std::string> cells;  // the last one is the unaligned rest
        bool newline = false;
    };
    std::vector<Row> rows_;
    Row cur_;
    std::string cell_;
};

// The text aligned in one go.
std::string Align(std::string_view s);

}  // namespace text
