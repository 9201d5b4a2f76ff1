#pragma once
// Asking a copy of the program for its version, and the checks a downloaded build passes
// before it is put in place.
#include <exception>
#include <string>
#include <string_view>

namespace update {

// Runs the program at the path with "version --json" (no shell, /dev/null for input, its
// process group killed at hooks().versionWait) and returns the version it reports. Raises
// text::Error "it didn't finish within 20s", the first line of what it wrote on standard
// error (else the run's own error), or "its version --json printed %q".
std::string reportedVersion(const std::string& path);

// Raises VerifyError unless the downloaded program runs and reports exactly the version.
// (Code signatures are macOS's: a Linux build has none to check.)
void verifyBuild(const std::string& path, const std::string& version);

// A command's output as one line for a message: the first line of the trimmed text, else
// the error's text.
std::string outputLine(std::string_view out, const std::exception_ptr& err);

}  // namespace update
