#pragma once
// Where a user template or x- block comes from: the configuration layer whose folder holds
// the winning file, and what that file hides (the same name in lower layers, a built-in).
// The front end's listings and the studio's palette show it.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "scrivcfg/scrivcfg.h"
#include "sys/env.h"

namespace road {

struct Origin {
    std::string Source;  // "built-in", or the layer's name (project, global, ...)
    std::string File;    // the winning file, the home folder written "~"; empty for built-ins
    std::vector<Origin> Hides;  // lower layers' files in layer order, then the built-in

    // "project", or "project, hides global and built-in".
    std::string String() const;

    static Origin Builtin() { return Origin{"built-in", "", {}}; }
};

// The origin of the files found for a name, highest layer first (at least one); builtin adds
// the built-in origin to what the first one hides.
Origin originOf(const std::vector<scrivcfg::Found>& files, bool builtin, const sys::Env& env);

// The origin of a template name (canonical, as the catalogue knows it): built-in unless a
// user file is registered for it. cfg may be null (no configuration loaded).
Origin templateOrigin(const scrivcfg::Config* cfg, std::string_view name, const sys::Env& env);

// The user's x- blocks: names ("x-" and the file stem without its own "x-"), sorted, each
// with its origin.
struct UserBlocks {
    std::vector<std::string> Names;
    std::map<std::string, Origin> Origins;
};
UserBlocks userBlocks(const scrivcfg::Config& cfg, const sys::Env& env);

}  // namespace road
