#pragma once
// The template catalogue: the built-in templates compiled into the program, the presets
// that stand for a built-in with some parameters fixed, and the user's template files.
// Names are looked up user file first, then preset, then built-in; "-" may stand for "_".
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "blocks/document.h"
#include "blocks/template.h"
#include "yaml/yaml.h"

namespace scrivtmpl {

// A shortcut name for a template with fixed parameters.
struct Preset {
    std::string Template;
    std::map<std::string, std::string> Data;
};

const std::map<std::string, Preset>& Presets();

// The built-in template names that the command line takes as commands of their own (note
// "Back in 5"), in the order its suggestions list them; the studio keeps them as built-in names.
extern const std::vector<std::string> kShortcuts;

// Every built-in, preset and user template name, each once, in byte order.
std::vector<std::string> Names();

// The built-in templates by name, loaded on first use.
const std::map<std::string, std::shared_ptr<const blocks::Template>>& All();

// The name itself when known, else with "-" as "_" when that is known, else unchanged.
std::string Canonical(std::string_view name);

// The built-in template of the canonical name, or null; user files do not hide it here.
std::shared_ptr<const blocks::Template> Builtin(std::string_view name);

// The embedded text of a built-in template file.
std::optional<std::string_view> BuiltinSource(std::string_view name);

struct Found {
    std::shared_ptr<const blocks::Template> Template;  // null: the name is unknown
    std::optional<std::map<std::string, std::string>> Preset;  // a preset's fixed parameters
};

// The template of a name. Raises the read or parse error of a user file, or a text::Error
// when a user file's template has another name.
Found Lookup(std::string_view name);

// Lookup, found only when it gave a template without an error; the finder of delegation.
std::shared_ptr<const blocks::Template> Get(const std::string& name);

// A user template file is found by its file name, so its name: must be that name less the
// extension. The problem when it isn't, said as the loader and the doctor say it (fileName is
// the file's base name); empty when they match.
std::string NameProblem(std::string_view fileName, const blocks::Template& t);

// The user file registered for the canonical name, or empty.
std::string Origin(std::string_view name);

// The user's template files by name. Not locked: the front end sets it once a run, before
// anything looks templates up. Setting it forgets the user templates parsed so far.
const std::map<std::string, std::string>& UserFiles();
void SetUser(std::map<std::string, std::string> files);

// The named template expanded with the parameters (null: none) into a document tree.
yaml::NodePtr Expand(std::string_view name, const yaml::NodePtr& params);

// Expand, then decoded; a tree that does not decode is a bug in the template, and the
// error says so with the decoder's problems inside it.
blocks::Document Build(std::string_view name, const yaml::NodePtr& params);

// The parameters of the first example of that name of the template Lookup gives.
std::optional<yaml::NodePtr> Example(std::string_view name, std::string_view example);

}  // namespace scrivtmpl
