#pragma once
// The print and preview road and the printer pieces it shares with the printer commands:
// choosing the printer, the one-bit threshold, the length checks, the job and the sending.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "blocks/document.h"
#include "blocks/options.h"
#include "cli/commands.h"
#include "cli/flags.h"
#include "pil/image.h"
#include "py/py.h"
#include "scrivcfg/printer.h"
#include "style/style.h"

namespace cli {

// A loaded source: the name results and reports show, and the decoded document.
struct Source {
    std::string name;
    std::shared_ptr<blocks::Document> doc;
};

// ---- Printer pieces ----

// An open printer connection; Close is always called, also after a failed Write.
class Connection {
public:
    virtual ~Connection() = default;
    virtual void Write(std::string_view data) = 0;
    virtual void Close() = 0;
};

// Opens a connection from an entry's settings; replaceable, like the other process
// facilities. The transports are not part of this build: the default raises.
using Opener = std::function<std::unique_ptr<Connection>(const py::Dict& settings)>;
Opener& openTransport();

// The entry of that name, else -P, else the configured choice. Raises ExitError 3.
scrivcfg::Printer pickPrinter(Opts& o, const std::string& name);
// The name (or "printer"), " (", the entry's description and ")".
std::string printerLabel(const scrivcfg::Printer& p);
// The grey threshold: output.threshold, else the style's, else 150.
int64_t threshold(Opts& o, const style::Style* st);
// "%.1f m" of a length in dots.
std::string metres(int64_t dots);
// A warning for a page longer than 1000 mm.
std::optional<blocks::Error> lengthWarning(int64_t dots);
// Raises ExitError 1 for a page longer than 3000 mm without --force.
void tooLong(int64_t dots, bool force);
// The ESC/POS job of the pages with the configured cut, feed and band height.
std::string job(Opts& o, const std::vector<pil::Image>& pages);
// Opens, writes and always closes. Raises ExitError 3.
void send(const scrivcfg::Printer& p, std::string_view data);

// ---- The road ----

// Loads the source; plain text becomes the text template.
Source loadOrPlain(Opts& o, const std::string& src, const Words& words);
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

void renderSource(Opts& o, const std::string& command, Source& s);

struct Page {
    pil::Image image;
    std::vector<blocks::Error> warnings;
};
Page renderDoc(Opts& o, const blocks::Document& doc, const blocks::Options& opts);

// "png" or "bin" for an -o target; raises ExitError 1 for anything else.
std::string outFormat(const Opts& o, const std::string& target);
// Writes the page as PNG or job bytes to the target ("-" is standard output).
void write(Opts& o, const std::string& target, const pil::Image& page);

// "/", "\" and spaces as "-"; "scrivlet" for nothing.
std::string safeName(const std::string& name);

// The size text of a result line.
std::string sizeText(int64_t w, int64_t h, bool screen, int64_t lengthDots);

}  // namespace cli
