#pragma once
// The reference commands: blocks and schema (what a document may hold), templates and
// templates show (what can be printed by name, and where each comes from). All of it is read
// from the kind registry, the field tables and the template catalogue.
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "blocks/template.h"
#include "cli/commands.h"
#include "json/value.h"
#include "road/origin.h"
#include "yaml/yaml.h"

namespace cli {

// scrivlet blocks [TYPE | x-NAME]
void listBlocks(Opts& o, const Words& words);
// One x- block of the user's, by name ("x-card").
void showBlock(Opts& o, const std::string& name, const road::UserBlocks& ub);
// scrivlet schema [TYPE]
void schema(Opts& o, const Words& words);

// scrivlet templates [list | ls | show NAME | eject | new | diff | reset NAME]
void listTemplates(Opts& o, const Words& words);

// The fixed values of a preset (none for a template that is not one).
using Preset = std::optional<std::map<std::string, std::string>>;

// The view of one template, or (block) of an x- block, as text or JSON.
void showTemplate(Opts& o, const std::string& name, const blocks::Template& t, const Preset& preset, bool block,
                  const road::Origin& origin);

// The origin as JSON: source, then file and hides when not empty.
json::Value originJSON(const road::Origin& origin);

// The first sentence: the text before the first ". ", without one final ".".
std::string firstLine(std::string_view s);
// "key=value" of every entry, sorted as whole texts, joined by blanks.
std::string kvs(const std::map<std::string, std::string>& values);
// YAML text written again with every mapping and list in flow style.
std::string flow(std::string_view yamlText);
// Every mapping and sequence of the tree in flow style alone.
void setFlow(yaml::Node& n);

}  // namespace cli
