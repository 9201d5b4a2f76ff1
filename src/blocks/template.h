#pragma once
// Templates: documents with parameters. A template file declares named parameters and holds
// blocks written with placeholders ({{name}}), conditions (if), loops (each) and joined
// texts (!join). Expansion turns a template and parameter values into the node tree of an
// ordinary document, which the decoder then reads; Args turns command-line words into
// parameter values. User x- blocks are templates used as blocks.
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "blocks/document.h"
#include "text/error.h"
#include "yaml/yaml.h"

namespace blocks {

// The parameter type words, in the order the unknown-type hint lists them.
inline const std::vector<std::string> kParamTypes = {"string", "text", "integer", "number",
                                                     "boolean", "list", "date", "any"};

// One declared parameter.
struct Param {
    std::string Name;
    std::string Type = "string";
    std::string Desc;
    bool Required = false;
    bool Flags = false;          // each enum value is also a command-line flag
    yaml::NodePtr Default;       // followed; null when none
    std::vector<std::string> Enum;
    // For a value of this parameter, further values to fill; inner nodes as written.
    std::map<std::string, std::map<std::string, yaml::NodePtr>> Sets;
    std::optional<double> Min, Max;
};

// The hand-over to other templates: the value of Param picks a template name from To.
struct Delegate {
    std::string Param;
    std::map<std::string, std::string> To;
};

// A named set of parameter values, kept as written.
struct Example {
    std::string Name;
    yaml::NodePtr Data;
};

class Template;
struct Uses;
// Finds a template by name for delegation; null when there is none. May raise.
using TemplateFinder = std::function<std::shared_ptr<const Template>(const std::string& name)>;

// A parsed template; read-only once parsed, shared between expansions.
class Template {
public:
    std::string Name;
    std::string Description;
    std::string Positional;  // the parameter bare words fill; empty: none
    std::vector<Param> Params;
    std::optional<blocks::Delegate> Delegate;
    yaml::NodePtr Blocks;  // followed; null when the file has none
    std::vector<Example> Examples;
    std::string Source;  // display name, prefixes the error text
    std::string Dir;     // absolute folder of the file; empty for built-in templates
    // What the blocks do with the names they mention, worked out once by ParseTemplate; null
    // for a template made otherwise, whose expansions work it out each time.
    std::shared_ptr<const Uses> Used;

    // The document node tree for these parameter values (a mapping, or null / a null
    // scalar for none). Raises Errors whose paths are parameter names; an error of a
    // delegated template is that template's own. finder may be empty (x- blocks).
    yaml::NodePtr Expand(const yaml::NodePtr& params, const TemplateFinder& finder = {}) const;

    // Expand, then decoded into a document. A problem that lies in a value the parameters gave
    // (a price that is no number, a list item without what the template needs) is said of the
    // parameter, at the value's place in it ("items[0].price"), without the template's lines:
    // when every problem is such, they are raised as Errors; otherwise as TemplateFault, the
    // template's own problems first.
    Document Build(const yaml::NodePtr& params, const TemplateFinder& finder = {}) const;

    // Command-line words into a parameter mapping. Raises Error (message only).
    yaml::NodePtr Args(const std::vector<std::string>& words) const;

    // The first parameter named so, or null.
    const Param* Find(std::string_view name) const;

    // What reads as a mistake of the template's author though it expands: a parameter no
    // block uses (params.NAME), and a text holding a parameter in single braces ({title}),
    // which prints as written, at its place in the blocks and its line.
    std::vector<Error> Lint() const;
};

// The problems of an expansion that doesn't decode, some of them of the template's own making.
class TemplateFault : public Errors {
public:
    using Errors::Errors;
};

// The failure of ParseTemplate: "SOURCE: " and either a plain message or every problem
// found (List), each with its path and line.
class TemplateError : public text::Error {
public:
    std::string Source;
    std::string Msg;  // the plain message when List is empty
    Errors List;

    TemplateError(std::string source, std::string msg, Errors list = {});
    const char* what() const noexcept override { return what_.c_str(); }

private:
    std::string what_;
};

// Reads a template file (YAML or JSON). source is the display name (a path, or "built-in"
// and the name). Raises TemplateError.
std::shared_ptr<Template> ParseTemplate(std::string_view bytes, const std::string& source);

// Expansion keeps to these bounds so that a hostile template or values end with an error
// instead of exhausting memory or time.
inline constexpr int kMaxDelegations = 16;                 // templates handing over in a row
// An expansion makes no more than a document can hold when read (yaml::kMaxNodes nodes, a
// file's bytes of text): what can't be a document is not made.
inline constexpr int64_t kMaxExpandNodes = 250'000;         // nodes made by one expansion
inline constexpr int64_t kMaxExpandBytes = int64_t(16) << 20;  // text made by one expansion
inline constexpr size_t kMaxTemplateFile = size_t(4) << 20;    // bytes of a template file

// ---- user blocks ----------------------------------------------------------------------

// The loader of x- block templates: given the full type name (x-card), the parsed template
// with its Dir set, null when no configuration layer defines it; raises when the file
// cannot be read or parsed.
using CompositeLoader = std::function<std::shared_ptr<const Template>(const std::string& type)>;

// The process-wide hook the decoder asks for x- blocks; empty at start-up, when every x-
// block is reported missing. Set once the configuration layers are loaded.
void SetLoadComposite(CompositeLoader loader);
CompositeLoader LoadComposite();

// A loader with its own cache, for SetLoadComposite. find gives the block file for a type
// name (with or without "x-"), or nothing; display turns a file path into the template's
// source name (the home folder shortened, say). A file is read and parsed once and kept,
// with its error if it has one, until its size or time of change differs; names without a
// file are asked of find every time and never kept, so the cache holds one entry per file.
CompositeLoader NewCompositeLoader(std::function<std::optional<std::string>(const std::string& name)> find,
                                   std::function<std::string(const std::string& path)> display = {});

}  // namespace blocks
