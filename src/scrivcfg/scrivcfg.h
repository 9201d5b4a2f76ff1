#pragma once
// The configuration: an ordered stack of layers (command line, environment, a --config
// file or folder, the project's .scrivlet/, the global folder, the older chitwise tool's
// file, the built-in defaults), each a parsed settings tree, read through dotted keys.
// A Config never changes once loaded, so it may be read from any thread.
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sys/env.h"
#include "text/error.h"
#include "text/format.h"
#include "yaml/yaml.h"

namespace locale {
class Set;
}

namespace scrivcfg {

// A configuration that cannot be loaded, a settings file that does not read as settings.
class Error : public text::Error {
public:
    using text::Error::Error;
};

// A place that a project's settings name outside the project's folder: a file printer's path,
// the font packs' folder or mirror. A cloned folder must not write or read elsewhere.
class OutsideProjectError : public Error {
public:
    using Error::Error;
};

struct Layer {
    // flags, env, config, project, global, chitwise or built-in
    std::string Name;
    // The folder holding templates/, blocks/, brands/, locales/ and assets/; may be empty.
    std::string Dir;
    // The settings file; "command line", "environment" or "built-in" for those layers.
    std::string File;
    // The top mapping of the settings; null when the layer sets nothing.
    yaml::NodePtr Root;
    // Why the file was not read or not parsed; null when it was.
    std::exception_ptr Err;
    // Only on the flags and env layers (present there even when empty): dotted key to the
    // flag or variable that set it.
    std::optional<std::map<std::string, std::string>> Origins;

    // Something is on disk at File (a folder counts); false for the flags and env layers.
    bool Exists() const;
};

// A user file found in a layer's kind folder.
struct Found {
    const scrivcfg::Layer* Layer = nullptr;
    std::string Path;
};

// One line of `config which`.
struct Entry {
    std::string Key;
    std::string Value;
    std::string Layer;
    std::string Where;
    std::vector<std::string> Shadows;
};

// The value of a setting and the layer it came from; both null when no layer sets it.
struct Setting {
    yaml::NodePtr Node;
    const scrivcfg::Layer* Layer = nullptr;
    explicit operator bool() const { return Node != nullptr; }
};

// One result of the doctor.
struct Finding {
    std::string Level;  // ok, info, warn or error
    // What it is about: a layer name, a file or folder, FILE:LINE, "printer", or where the
    // printer: setting came from.
    std::string Where;
    std::string Msg;
};

// Checks one user file of a layer folder (kind: templates, blocks, brands or locales) by
// reading and parsing it; raises what is wrong with it.
using Checker = std::function<void(const std::string& kind, const std::string& path)>;

struct Printer;

class Config {
public:
    // Highest priority first.
    std::vector<scrivcfg::Layer> Layers;
    // The environment it was loaded with (home and working folder of printer paths); null is
    // the process's.
    const sys::Env* Env = nullptr;

    // The first non-null value at the dotted key, of any kind.
    Setting Get(std::string_view key) const;
    // The Get value as a decimal integer with an optional sign, else def.
    int64_t Int(std::string_view key, int64_t def) const;
    // The Get value as a switch (1/on/yes/true, 0/no/off/false, any case), else def.
    bool Bool(std::string_view key, bool def) const;
    // Why Int (number true) or Bool (false) passes over the key's value, which is there but
    // reads as neither ("nan", 1.5, a list): "KEY: VALUE isn't a whole number (WHERE)", or
    // "... isn't true or false ..."; empty when the value is unset or reads.
    std::string Unread(std::string_view key, bool number) const;
    // A number setting of the print job (output.feed_after, output.cut_feed, output.band_height,
    // output.threshold) within the range a printer takes: def when unset or not a whole number;
    // a value outside is brought to the top of the range, or below it to the least value (the
    // default, for a band height or threshold). Other keys read as Int does.
    int64_t Number(std::string_view key, int64_t def) const;
    // Why Number does not take the written value as it stands: Unread's text for one that is
    // no whole number, else "KEY: 300 is outside 1 to 255, so 255 is used (WHERE)", def (when
    // given) naming the default; empty when it is taken as written or unset.
    std::string NumberProblem(std::string_view key, std::optional<int64_t> def = std::nullopt) const;
    // The mappings at the key merged over every layer, lowest first; never null.
    yaml::NodePtr Map(std::string_view key) const;
    // The scalar text the flags or env layer gives the key; empty when neither does.
    std::string Override(std::string_view key) const;
    // The scalar text the file and built-in layers give the key, else the fallback.
    std::string Default(std::string_view key, std::string_view fallback) const;
    // Every leaf key with its winning value, layer, place and the layers it shadows.
    std::vector<Entry> Which() const;
    // Where a value was set: the flag or variable, "built-in", FILE:LINE or FILE.
    static std::string where(const scrivcfg::Layer& layer, std::string_view key,
                             const yaml::Node& value);
    // KIND/NAME.yaml and KIND/NAME.yml of every layer with a folder, highest first.
    std::vector<Found> Find(std::string_view kind, std::string_view name) const;
    // blocks/BARE or blocks/x-BARE, at most one per layer, highest first. A name comes from
    // a document, so one holding "/", "\" or ".." raises Error rather than leave blocks/.
    std::vector<Found> FindBlock(std::string_view name) const;
    // Every file of KIND/ by name; the highest layer wins.
    std::map<std::string, Found> Names(std::string_view kind) const;

    // Printer entries (printer.h).
    // The entry called name, or for an empty name the default one: printer: as a name or
    // an inline mapping, else the only entry there is. Raises Error: an empty choice wraps
    // ErrNoPrinter(); an unknown name lists the entries; a broken entry gives its first
    // check error after "printer: " or "printers.NAME: ".
    scrivcfg::Printer Printer(std::string_view name) const;
    // The names of the merged printers: mapping in byte order; empty when there are none.
    std::vector<std::string> PrinterNames() const;

    // Every layer checked, in order: read and parse errors, what flags and variables set,
    // which files and folders exist, unknown settings, paper, printer entries, the user files
    // of the kind folders (through check; without one the folders are not looked at), and
    // last whether a default printer can be chosen. Reads only; never raises.
    std::vector<Finding> Doctor(const Checker& check = {}) const;

    // Writes the older tool's settings, converted, as the global config.yaml, which must not
    // exist yet; returns its path. Raises Error when there is nothing to migrate or the file
    // is there already (also when it appears meanwhile: it is never replaced), sys::Error
    // when the folder or the file cannot be written, which then leaves nothing behind.
    std::string Migrate() const;
};

struct Options {
    // Where the project search starts; empty is the working folder.
    std::string Cwd;
    std::string ProjectDir;  // --project-dir
    bool NoProject = false;  // --no-project
    std::string Config;      // --config: a file or a folder
    // Dotted key to value, from the command line.
    std::map<std::string, std::string> Flags;
    // The environment; null is the process's.
    const sys::Env* Env = nullptr;
};

struct Loaded {
    scrivcfg::Config Config;
    // Why the first settings file, in layer order, that is there was not taken: it can't be
    // read (too large, no permission, a folder), doesn't parse, gives a key twice or holds no
    // mapping. Its text names the file.
    std::exception_ptr Err;
};

// Finds, reads and parses every layer. Raises Error when a --config path cannot be
// examined or --project-dir names no .scrivlet folder; each file that is there and isn't
// taken keeps its reason in its layer, and the first is returned beside the configuration.
[[nodiscard]] Loaded Load(const Options& opt);

// What Init made and what was there already: config.yaml, README.md, then the folders
// templates/, blocks/, brands/, locales/ and assets/ (written with a final "/").
struct InitResult {
    std::vector<std::string> Created;
    std::vector<std::string> Kept;
};

// Sets up a configuration folder (made with its parents when missing): a commented
// config.yaml, a README.md and the five kind folders, never touching what is there already.
// Each file appears whole or not at all. Raises sys::Error naming the path that failed,
// after removing everything this call made, so a failure changes nothing.
InitResult Init(const std::string& dir);

// $XDG_CONFIG_HOME/scrivlet, else HOME/.config/scrivlet.
std::string GlobalDir(const sys::Env& env = sys::ProcessEnv());

// Every setting config.yaml knows, a section's settings as section.key ("output.cut").
std::vector<std::string> SettingNames();
// HOME/.config/chitwise/config.yaml.
std::string LegacyPath(const sys::Env& env = sys::ProcessEnv());
// The default folder of downloaded font packs: $XDG_DATA_HOME/scrivlet/fonts, else
// HOME/.local/share/scrivlet/fonts.
std::string FontsDir(const sys::Env& env = sys::ProcessEnv());
// The font packs' folder: fonts.dir ("~/" expanded, relative to the settings file that set it),
// else FontsDir. The mirror: fonts.mirror as written ("~/" expanded unless it holds "://"; a
// relative folder stays relative to the working folder), else empty. A project's settings may
// name only folders inside the project, unless the user's own settings name the same: both
// raise OutsideProjectError otherwise, saying how to allow it.
std::string FontsFolder(const Config& cfg, const sys::Env& env = sys::ProcessEnv());
std::string FontsMirror(const Config& cfg, const sys::Env& env = sys::ProcessEnv());
// The nearest .scrivlet folder at or above dir, or empty. The search looks no higher than the
// home folder and stops at a folder, or a .scrivlet, that another user owns.
std::string FindProject(std::string_view dir, const sys::Env& env = sys::ProcessEnv());

// The project search and what it passed over by that rule.
struct ProjectSearch {
    std::string Dir;  // the .scrivlet folder found; empty for none
    // The nearest .scrivlet folder where the search stopped or above it, and why it was not
    // taken ("/srv/team belongs to another user", "it is above your home folder /home/u");
    // both empty when there is none.
    std::string PassedOver;
    std::string Why;
};
ProjectSearch SearchProject(std::string_view dir, const sys::Env& env = sys::ProcessEnv());

// The built-in locale files with each layer's locales/ folder added, lowest layer first.
std::shared_ptr<const locale::Set> locales(const Config& cfg);

// The assets/ folder of each layer that has one, absolute, highest layer first.
std::vector<std::string> assetDirs(const Config& cfg, const sys::Env& env = sys::ProcessEnv());

// A path from a setting: "~/" expanded (sys::ExpandHome); a relative path from a settings file joined to
// that file's folder; from the command line or environment (or no layer) left relative
// to the working folder.
std::string relTo(std::string_view path, const Layer* layer, const sys::Env& env = sys::ProcessEnv());

}  // namespace scrivcfg
