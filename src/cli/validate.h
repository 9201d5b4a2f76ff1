#pragma once
// scrivlet validate: documents and templates loaded and rendered as print would, nothing
// written and no printer touched; one verdict a source.
#include <memory>
#include <string>
#include <vector>

#include "blocks/document.h"
#include "blocks/template.h"
#include "cli/commands.h"
#include "yaml/yaml.h"

namespace cli {

// scrivlet validate SRC...: exit 2 (and nothing more said) when any source is invalid.
void validate(Opts& o, const Words& sources);

// One render of a source: a template's example by name, or sample values; neither for a
// document.
struct Check {
    std::string example;
    yaml::NodePtr sample;
};

// The template a source word stands for (its file, standard input's bytes for "-", or a
// catalogue name), or null when it is a document or names nothing.
std::shared_ptr<const blocks::Template> templateSource(const std::string& word, const std::string& stdinBytes);

// The renders of a template with nothing given: one per example ("examples"), else one with
// sample values ("sample values").
std::vector<Check> templateChecks(const blocks::Template& t, std::string& checked);
// What the checks of a template were, for its verdict line: " (2 examples: a, b)".
std::string checkedNote(const blocks::Template& t, const std::vector<Check>& checks);
// Made-up values for the required parameters that have no default.
yaml::NodePtr sampleData(const blocks::Template& t);

// One load, settle and render; the warnings. Raises what the first failing step raises.
// printerPaper is the paper of the printer a print would choose (0: none), for a document
// that sets none; paper, when given, receives the page's paper (mm or dots, as settled).
std::vector<blocks::Error> checkOnce(Opts& o, const std::string& src, int64_t printerPaper, int64_t* paper = nullptr);

}  // namespace cli
