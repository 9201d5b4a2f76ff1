#pragma once
// Loading what the print road renders: a document file, a template with its parameters, or
// plain text through the text template.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "blocks/document.h"
#include "cli/commands.h"
#include "cli/flags.h"
#include "yaml/yaml.h"

namespace cli {

// A loaded source: the name results and reports show, and the decoded document.
struct Source {
    std::string name;
    std::shared_ptr<blocks::Document> doc;
    // What files made from it are named after, where that is not name: the words of
    // notes.md show as "text" but make notes.png.
    std::string fileStem;

    Source() = default;
    Source(std::string n, std::shared_ptr<blocks::Document> d, std::string file = {})
        : name(std::move(n)), doc(std::move(d)), fileStem(std::move(file)) {}
    const std::string& stem() const { return fileStem.empty() ? name : fileStem; }
};

// Loads the source: a document, a template with its parameters, or plain text (from a file or
// standard input) printed through the text template.
Source load(Opts& o, const std::string& src, const Words& words);

// The template the catalogue gives for src, with its parameters; false when it knows none.
bool lookupTemplate(Opts& o, const std::string& src, const Words& words, Source& out);
// A template file's text (src its path) with its parameters.
Source fromTemplateSource(Opts& o, const std::string& src, const Words& words, const std::string& bytes,
                          const std::string& name);
// Plain text printed through the text template.
Source plainSource(Opts& o, const std::string& text);

// Every template name the catalogue knows, sorted.
std::vector<std::string> templateNames();
// The root of a parsed tree: through document nodes with exactly one child; null for none.
const yaml::Node* rootOf(const yaml::NodePtr& tree);
// A parser's message without its leading "yaml: ".
std::string yamlMessage(const std::string& msg);

// Parameter trees: b's top-level keys replace a's whole, new keys appended; a when b's root
// is not a mapping.
yaml::NodePtr merge(const yaml::NodePtr& a, const yaml::NodePtr& b);
// Whether the parameter was given a blank value (blank text, or a list of blank texts).
bool blankParam(const yaml::NodePtr& tree, const std::string& name);

// A word that names a document file (.yaml, .yml or .json, no "=").
bool isDocPath(const std::string& word);

// Whether the bytes start like a picture file of a kind the program reads
// (render::kPictureKinds).
bool pictureBytes(std::string_view bytes);
// How a picture file is printed: "print it from a document's image block, like" and a
// document that shows it.
std::string pictureAdvice(const std::string& file);

}  // namespace cli
