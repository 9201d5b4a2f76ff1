#pragma once
// Answers typed at a question: standard input read a piece at a time, and the yes/no test of
// the commands that change something outside the program (a printer's stored settings, the
// installed program).
#include <cstddef>
#include <functional>
#include <string>

namespace sys {

// Reads at most n bytes into buf and returns how many; 0 at the end of input. Raises
// sys::Error when the read fails.
using Reader = std::function<std::size_t(char* buf, std::size_t n)>;

// A descriptor as a Reader; interrupted reads are tried again.
Reader FdReader(int fd, std::string name);

// The longest answer read; the rest of a longer line is left unread.
inline constexpr std::size_t kMaxAnswer = 4096;

// Reads one line (up to and including its line feed, or to the end of input, at most
// kMaxAnswer bytes) and says whether it is "y" or "yes", white space around it and letter
// case aside. An empty line and the end of input are a no; a failed read keeps what came
// before it.
bool Confirmed(const Reader& read);

}  // namespace sys
