#pragma once
// The yes/no question of the commands that change something outside the program (a
// printer's stored settings, the installed program): one answer line read from the user.
#include "cli/process.h"

namespace cli {

// The longest answer read; the rest of a longer line is left unread.
inline constexpr std::size_t kMaxAnswer = 4096;

// Reads one line (up to and including its line feed, or to the end of input, at most
// kMaxAnswer bytes) and says whether it is "y" or "yes", white space around it and letter
// case aside. An empty line and the end of input are a no; a failed read keeps what came
// before it.
bool confirmed(const Reader& read);

}  // namespace cli
