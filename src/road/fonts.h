#pragma once
// The font fallback chain of a render, built from the fonts settings and the installed
// font packs, and the warnings about characters that no font could draw.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "fontfetch/fontfetch.h"
#include "render/chain.h"
#include "scrivcfg/scrivcfg.h"
#include "sys/env.h"

namespace road {

// The font pack options of the configuration: fonts.dir and fonts.mirror as scrivcfg::FontsFolder
// and scrivcfg::FontsMirror read them, and fonts.offline. Raises ExitError 2 when a project's
// settings name either outside the project.
fontfetch::Options fetchOptions(const scrivcfg::Config& cfg, const sys::Env& env = sys::ProcessEnv());

// Script to the path in dir of each pack's regular font file, for the packs whose file is
// there (links followed; contents not checked). Never fails; a missing folder gives none.
std::map<std::string, std::string> installedScripts(
    std::string_view dir, const std::vector<fontfetch::Pack>& packs = fontfetch::Packs());

// A font file the fonts settings name: the setting ("fonts.fallback", "fonts.scripts.hebrew"),
// the script (empty for a fallback) and the path, relative to the settings file that set it.
struct namedFont {
    std::string setting, script, file;
};
std::vector<namedFont> configuredFonts(const scrivcfg::Config& cfg, const sys::Env& env = sys::ProcessEnv());

// One message per setting and file for the font files that no render can use (missing, not a
// file, too big or not a font), which the chain then passes over: "SETTING: FILE is left out:
// WHY". Opens each file (through the font cache, so once a process). First, when a project's
// fonts.dir is outside it, the refusal and that the default folder's packs are used.
std::vector<std::string> fontFileWarnings(const scrivcfg::Config& cfg, const sys::Env& env = sys::ProcessEnv());

// A new chain: fonts.fallback as Files, fonts.scripts of the highest layer that sets it as
// Scripts, completed by the installed packs for the scripts it leaves out, and fonts.system
// (default on). Paths follow scrivcfg::relTo. Files named here are not checked. A project's
// fonts.dir outside the project is not read; the default folder's packs are. The caller
// installs it with render::SetChain before each render.
render::Chain fontChain(const scrivcfg::Config& cfg, const sys::Env& env = sys::ProcessEnv());

// One message per script for the characters that went missing since the last call (which
// it takes, and so clears), in the order of each script's lowest character; saying which
// characters are missing, what becomes of them (boxes, or with strict nothing printed) and how
// to get a font for them.
std::vector<std::string> glyphWarnings(bool strict = false);

}  // namespace road
