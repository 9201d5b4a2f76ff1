/*
 * Finds the candidate with the smallest edit distance to a word and can phrase it as a question.
 * The public overloads forward to shared templates, where closest does the search and lev measures
 * each distance. Words are decoded to code points first, so that replacing "ä" counts as one edit
 * and not as two.
 */
#include "text/suggest.h"

#include <algorithm>
#include <vector>

#include "text/unicode.h"
#include "text/utf8.h"

namespace text {
namespace {

// Fills the distance table row by row but keeps only two rows: prev holds the distances from the
// first i - 1 code points of a to every prefix of b.
int lev(const std::u32string& a, const std::u32string& b) {
    std::vector<int> prev(b.size() + 1), cur(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) prev[j] = static_cast<int>(j);
    for (size_t i = 1; i <= a.size(); ++i) {
        cur[0] = static_cast<int>(i);
        for (size_t j = 1; j <= b.size(); ++j) {
            int cost = a[i - 1] == b[j - 1] ? 0 : 1;
            // In order: a deletion, an insertion, a match or substitution. "cat" to "cut" pays
            // only for the middle letter, so the distance is 1.
            cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + cost});
        }
        // The finished row is now in prev, which is why the result is read from there, also when a
        // is empty and the loop never ran.
        std::swap(prev, cur);
    }
    return prev[b.size()];
}

template <class S>
int closest(std::string_view word, std::span<const S> candidates, Near near) {
    std::u32string w = Decode(near.foldCase ? Lower(word) : std::string(word));
    int best = near.maxEdits + 1, found = -1;  // a candidate must come closer than best
    for (size_t i = 0; i < candidates.size(); ++i) {
        std::u32string c = Decode(near.foldCase ? Lower(candidates[i]) : std::string(candidates[i]));
        // The distance is at least the difference of the lengths: skip hopeless
        // candidates, which also bounds the work for a very long word.
        size_t diff = w.size() > c.size() ? w.size() - c.size() : c.size() - w.size();
        // best shrinks with each find, so this filter tightens; after an exact match it is 0 and
        // the remaining candidates are skipped.
        if (diff >= static_cast<size_t>(best)) continue;
        int d = lev(w, c);
        if (d < best) {
            best = d;
            found = static_cast<int>(i);
        }
    }
    return found;
}

template <class S>
std::string didYouMean(std::string_view word, std::span<const S> candidates) {
    int i = closest(word, candidates, Near{});
    if (i < 0) return "";
    return "; did you mean " + std::string(candidates[i]) + "?";
}

}  // namespace

int Lev(std::string_view a, std::string_view b) { return lev(Decode(a), Decode(b)); }

int Closest(std::string_view word, std::span<const std::string> candidates, Near near) {
    return closest(word, candidates, near);
}
int Closest(std::string_view word, std::span<const std::string_view> candidates, Near near) {
    return closest(word, candidates, near);
}

std::string DidYouMean(std::string_view word, std::span<const std::string> candidates) {
    return didYouMean(word, candidates);
}
std::string DidYouMean(std::string_view word, std::span<const std::string_view> candidates) {
    return didYouMean(word, candidates);
}
std::string DidYouMean(std::string_view word, std::initializer_list<std::string_view> candidates) {
    // The span borrows the list's array, which outlives this call; the result is a string of its
    // own.
    return didYouMean(word, std::span<const std::string_view>(candidates.begin(), candidates.size()));
}

}  // namespace text
