#pragma once
// "Did you mean" suggestions for mistyped names.
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace text {

// The Levenshtein distance of a and b in code points (insertion, deletion, substitution: 1 each).
int Lev(std::string_view a, std::string_view b);

// How close a suggestion must be: at most maxEdits edits away; with foldCase the words are
// compared in lower case (text::Lower).
struct Near {
    int maxEdits = 2;
    bool foldCase = false;
};

// The index of the candidate closest to word when it is near enough, the first of equally
// close candidates winning; -1 when none is that close.
int Closest(std::string_view word, std::span<const std::string> candidates, Near near = {});
int Closest(std::string_view word, std::span<const std::string_view> candidates, Near near = {});

// "; did you mean " + the closest candidate + "?", or "" when none is within distance 2.
std::string DidYouMean(std::string_view word, std::span<const std::string> candidates);
std::string DidYouMean(std::string_view word, std::span<const std::string_view> candidates);
std::string DidYouMean(std::string_view word, std::initializer_list<std::string_view> candidates);

}  // namespace text
