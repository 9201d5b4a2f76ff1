#pragma once
// The studio as a module of the program. cpp-httplib and the TLS and compression libraries it
// brings are needed by no other command, so the program carries the studio as a shared object
// of its own and opens it when the studio starts; every other command starts without them.
#include <string>
#include <vector>

namespace studio {
struct Options;
class FrontEnd;
}  // namespace studio

// The name the module's entry point is looked up by.
inline constexpr const char* kStudioEntry = "scrivlet_studio_command";

// studio::Command, reached by that name. Raises what Command raises.
extern "C" void scrivlet_studio_command(const studio::Options* o, const std::vector<std::string>* words,
                                        studio::FrontEnd* fe);
using StudioEntry = decltype(&scrivlet_studio_command);
