/*
 * Lines up tab-separated text in columns. Write only splits it: a cell gathers in cell_, a row in
 * cur_ and finished rows in rows_, so the input may be cut anywhere. Flush then measures each
 * column over its runs of rows, builds the text and leaves the object empty for the next use.
 */
#include "text/align.h"

#include <algorithm>

#include "text/utf8.h"

namespace text {
namespace {

constexpr size_t kPadding = 2;

}  // namespace

void Aligner::Write(std::string_view s) {
    for (char c : s) {
        if (c == '\t') {
            cur_.cells.push_back(std::move(cell_));
            cell_.clear();
        } else if (c == '\n') {
            cur_.cells.push_back(std::move(cell_));
            cell_.clear();
            cur_.newline = true;
            rows_.push_back(std::move(cur_));
            // A moved-from row has no promised content, so it is set anew before reuse.
            cur_ = Row{};
        } else {
            cell_.push_back(c);
        }
    }
}

std::string Aligner::Flush() {
    // Text that ended on "\n" left nothing here, so no empty row is added.
    if (!cell_.empty() || !cur_.cells.empty()) {
        cur_.cells.push_back(std::move(cell_));
        rows_.push_back(std::move(cur_));
    }
    cell_.clear();
    cur_ = Row{};

    // widths[r][c]: the width of column c in row r, for every cell but the row's last.
    std::vector<std::vector<size_t>> widths(rows_.size());
    // Per column: where the current run of rows with that column started, and its widest cell.
    std::vector<size_t> runStart, runMax;
    auto close = [&](size_t col, size_t end) {
        for (size_t r = runStart[col]; r < end; ++r) widths[r][col] = runMax[col];
    };
    size_t active = 0;  // columns of the previous row
    for (size_t r = 0; r < rows_.size(); ++r) {
        // Can't wrap below zero: both places that add to rows_ push a cell first.
        size_t cols = rows_[r].cells.size() - 1;
        widths[r].assign(cols, 0);
        // Columns this row lacks end their run at the row before; a later row that has them starts
        // a new run with its own width.
        for (size_t c = cols; c < active; ++c) close(c, r);
        if (runStart.size() < cols) {
            runStart.resize(cols);
            runMax.resize(cols);
        }
        for (size_t c = 0; c < cols; ++c) {
            // The cells "a" and "abc" in one run give 3 and 5; both rows take 5, so "a" is
            // followed by four spaces.
            size_t w = RuneCount(rows_[r].cells[c]) + kPadding;
            if (c >= active) {
                runStart[c] = r;
                runMax[c] = w;
            } else {
                runMax[c] = std::max(runMax[c], w);
            }
        }
        active = cols;
    }
    for (size_t c = 0; c < active; ++c) close(c, rows_.size());

    std::string out;
    for (size_t r = 0; r < rows_.size(); ++r) {
        const Row& row = rows_[r];
        for (size_t c = 0; c + 1 < row.cells.size(); ++c) {
            out += row.cells[c];
            out.append(widths[r][c] - RuneCount(row.cells[c]), ' ');
        }
        out += row.cells.back();
        if (row.newline) out.push_back('\n');
    }
    rows_.clear();
    return out;
}

std::string Align(std::string_view s) {
    Aligner a;
    a.Write(s);
    return a.Flush();
}

}  // namespace text
