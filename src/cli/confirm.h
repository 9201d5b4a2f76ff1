#pragma once
// The yes/no question of the commands that change something outside the program: the one
// answer reader (sys/answer.h), under the front end's name.
#include "cli/process.h"
#include "sys/answer.h"

namespace cli {

using sys::kMaxAnswer;

inline bool confirmed(const Reader& read) { return sys::Confirmed(read); }

}  // namespace cli
