#pragma once
// The init and config commands: setting up a folder, where each setting and user file comes
// from, the layers, the doctor and the migration of the older tool's settings.
#include <string>
#include <vector>

#include "cli/commands.h"
#include "scrivcfg/scrivcfg.h"

namespace cli {

// scrivlet init [--project]
void cmdInit(Opts& o, const Words& words);

// scrivlet config [which [KEY | KIND NAME] | show | path | layers | doctor | migrate]
void cmdConfig(Opts& o, const Words& words);

// The doctor's check of one user file: a template or x- block file parses as a template, a
// brand kit as a kit (its pictures found beside it or in assets), a locale file as a locale.
// Raises the read or parse error.
void checkFile(const std::string& kind, const std::string& path, const std::vector<std::string>& assets);

// Runs the doctor on the configuration and writes its report; raises a quiet ExitError 2
// when any finding is an error.
void doctor(Opts& o, const scrivcfg::Config& cfg);

}  // namespace cli
