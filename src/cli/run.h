#pragma once
#include <string>
#include <vector>

namespace cli {

// One invocation: the words after the program name; returns the exit code.
int run(const std::vector<std::string>& words);

}  // namespace cli
