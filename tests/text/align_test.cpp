/*
 * Checks the layout of tab-separated cells into columns. A cell that ends in a tab is padded to
 * the widest in its unbroken run of rows plus two spaces, while the text after a row's last tab
 * stays unpadded.
 */
#include "text/align.h"

#include <gtest/gtest.h>

namespace {

// In "runs per column" the middle row has no second tab, so it splits the second column into two
// runs: b is padded to 1 + 2 = 3, yyyy to 4 + 2 = 6.
TEST(AlignTest, Tables) {
    struct {
        const char* name;
        std::string in;
        std::string want;
    } cases[] = {
        {"widest plus two", "a\tbb\tc\nccc\td\te\n", "a    bb  c\nccc  d   e\n"},
        {"last cell not padded", "name\tdescription here\nn\td\n", "name  description here\nn     d\n"},
        {"empty column is two wide", "\tx\n\ty\n", "  x\n  y\n"},
        {"trailing tab pads the cell", "a\t\nbbb\t\n", "a    \nbbb  \n"},
        {"code points, not bytes", "\xC3\xA9\tx\nab\ty\n", "\xC3\xA9   x\nab  y\n"},
        {"wide characters count one", "\xE6\x97\xA5\xE6\x9C\xAC\tx\na\ty\n", "\xE6\x97\xA5\xE6\x9C\xAC  x\na   y\n"},
        {"invalid byte counts one", "\xFF\tx\nabc\ty\n", "\xFF    x\nabc  y\n"},
        {"row without a tab ends the run", "a\tb\nheading\nlonger\tc\n", "a  b\nheading\nlonger  c\n"},
        {"runs per column", "a\tb\tc\naa\tb\nx\tyyyy\tz\n", "a   b  c\naa  b\nx   yyyy  z\n"},
        {"no final newline", "a\tb", "a  b"},
        {"plain text passes", "hello\n\nworld\n", "hello\n\nworld\n"},
        {"empty", "", ""},
        {"config which", "output.cut\ttrue\tflags\t--cut  (over global)\nstyle\tserif\tglobal\t~/.config/scrivlet/config.yaml\n",
         "output.cut  true   flags   --cut  (over global)\nstyle       serif  global  ~/.config/scrivlet/config.yaml\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(text::Align(c.in), c.want) << c.name;
}

TEST(AlignTest, RowsInPiecesAndSeveralFlushes) {
    text::Aligner a;
    a.Write("a\t");
    a.Write("b\nlong");
    a.Write("\tc\n");
    EXPECT_EQ(a.Flush(), "a     b\nlong  c\n");
    a.Write("x\ty\n");
    // A flush drops the old widths: x gets 1 + 2 = 3, not the 6 that "long" gave above.
    EXPECT_EQ(a.Flush(), "x  y\n");
    EXPECT_EQ(a.Flush(), "");
}

TEST(AlignTest, ManyColumnsDoNotRecurse) {
    std::string row;
    for (int i = 0; i < 200000; ++i) row += "x\t";
    row += "end\n";
    std::string out = text::Align(row + row);
    // A one-letter cell takes 3 bytes with its padding, and "end" with its newline adds 4.
    EXPECT_EQ(out.size(), 2 * (200000 * 3 + 4));
}

}  // namespace
