#pragma once
// scrivlet update: check the signed release note, report it, show what an update would do,
// install the newest release in place of the running copy, or put the previous copy back.
#include <memory>
#include <string>
#include <vector>

#include "update/check.h"
#include "update/install.h"
#include "update/locate.h"

namespace update {

// Runs the command with the words after "update"; raises road::ExitError (1 usage, 6 to 10).
void cmdUpdate(const Options& o, const std::vector<std::string>& args);

// The release check with the update's client, base and key; raises updateErr's error of
// "can't check for updates".
std::shared_ptr<const Result> checkRelease(const std::string& running);

// What an update would do.
struct Plan {
    std::shared_ptr<const Install> inst;
    std::string file;  // the release file to download
    int64_t size = 0;

    std::vector<std::string> steps(const Manifest& latest) const;
};

// Writes the check's report (with the plan's steps for -n); raises
// road::quiet(road::Exit::UpdateAvailable) when a newer release is out.
void reportCheck(const Options& o, const Result& r, const Plan* plan);

}  // namespace update
