#include <algorithm>
#include <optional>

#include "blocks/document.h"
#include "cli/errors.h"
#include "cli/process.h"
#include "cli/source.h"
#include "road/problems.h"
#include "sys/ascii.h"
#include "sys/error.h"
#include "sys/path.h"
#include "text/strings.h"
#include "text/suggest.h"
#include "yaml/yaml.h"

namespace cli {

namespace {

// What a source turned out to be: a document or template, or words to print through the text
// template.
struct Loaded {
    std::optional<Source> source;
    std::string plain;
};

// The base name without its last extension.
std::string stemOf(const std::string& path) {
    const std::string base = sys::Base(path);
    return base.substr(0, base.size() - sys::Ext(base).size());
}

// A file whose name says it holds words (a Markdown note, a .txt): printed through the text
// template, whatever YAML its lines happen to make ("Remember: milk", "- eggs").
bool wordsFile(const std::string& path) {
    const std::string e = sys::LowerASCII(sys::Ext(path));
    return e == ".md" || e == ".markdown" || e == ".txt" || e == ".text";
}

}  // namespace

bool pictureBytes(std::string_view b) {
    // A BMP's "BM" is followed by its size and four reserved zero bytes, unlike words that
    // begin with BM.
    const bool bmp = b.size() >= 14 && b.starts_with("BM") && b.substr(6, 4) == std::string_view("\0\0\0\0", 4);
    return b.starts_with("\x89PNG\r\n\x1a\n") || b.starts_with("\xff\xd8\xff") || b.starts_with("GIF87a") ||
           b.starts_with("GIF89a") || bmp || b.starts_with(std::string_view("II*\0", 4)) ||
           b.starts_with(std::string_view("MM\0*", 4)) || (b.starts_with("RIFF") && b.substr(8, 4) == "WEBP");
}

std::string pictureAdvice(const std::string& file) {
    return text::Format("print it from a document's image block, like\n  version: 1\n  blocks:\n    - {type: image, src: %s}",
                        file);
}

namespace {

// A picture where a document goes: say how a picture is printed.
[[noreturn]] void pictureSource(const std::string& src) {
    const std::string name = src == "-" ? "stdin" : src;
    throw fail(Exit::Invalid, "%s is a picture, not a document: %s", name, pictureAdvice(src == "-" ? "PICTURE" : src));
}

}  // namespace

std::string yamlMessage(const std::string& msg) { return msg.starts_with("yaml: ") ? msg.substr(6) : msg; }

const yaml::Node* rootOf(const yaml::NodePtr& tree) {
    const yaml::Node* n = tree.get();
    while (n != nullptr && n->Kind == yaml::DocumentNode && n->Content.size() == 1) n = n->Content[0].get();
    return n;
}

bool isDocPath(const std::string& word) {
    if (word.find('=') != std::string::npos) return false;
    const std::string e = sys::LowerASCII(sys::Ext(word));
    return e == ".yaml" || e == ".yml" || e == ".json";
}

std::string topKey(const yaml::NodePtr& tree, const std::string& key) {
    const yaml::Node* root = rootOf(tree);
    if (root == nullptr || root->Kind != yaml::MappingNode) return "";
    for (const auto& [k, v] : yaml::Pairs(*root))
        if (k->Kind == yaml::ScalarNode && k->Value == key) return v->Kind == yaml::ScalarNode ? v->Value : "";
    return "";
}

namespace {

// Whether a tree that did not decode was meant as a document: it has a blocks or version key.
bool looksLikeDocument(const yaml::NodePtr& tree) {
    const yaml::Node* root = rootOf(tree);
    if (root == nullptr || root->Kind != yaml::MappingNode) return false;
    for (const auto& [k, v] : yaml::Pairs(*root))
        if (k->Kind == yaml::ScalarNode && (k->Value == "blocks" || k->Value == "version")) return true;
    return false;
}

// Whether text that doesn't parse was begun as a document: a top-level version: or blocks: line
// (or, in JSON, an object that opens with one of them). Such text is the document's error to
// report, not words to print.
bool startsAsDocument(std::string_view bytes) {
    const auto key = [](std::string_view line) {
        return line.starts_with("version:") || line.starts_with("blocks:");
    };
    bool first = true;
    for (std::string_view line : text::Split(bytes, "\n")) {
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const std::string_view t = text::TrimSpace(line);
        if (t.empty() || t.starts_with("#") || t == "---" || t.starts_with("%")) continue;
        if (key(line)) return true;
        if (first && t.starts_with("{")) {
            std::string_view in = text::TrimSpace(t.substr(1));
            if (in.starts_with("\"")) in.remove_prefix(1);
            if (key(in) || in.starts_with("version\":") || in.starts_with("blocks\":")) return true;
        }
        first = false;
    }
    return false;
}

// The decoding problems of standard input that was plain words after all, with the way to
// print words as they are after them.
std::exception_ptr plainHint(const std::exception_ptr& err) {
    std::vector<blocks::Error> out = road::Problems(err);
    out.push_back(blocks::Error("", 0, "to print it as plain text: scrivlet text -"));
    return std::make_exception_ptr(blocks::Errors(std::move(out)));
}

Loaded loadAny(Opts& o, const std::string& src, const Words& words) {
    useLayers(o);
    std::string bytes, name, folder;
    if (src == "-") {
        try {
            bytes = proc().readStdin(kMaxSource);
        } catch (const std::exception& e) {
            throw fail(Exit::IO, "reading stdin: %v", e.what());
        }
        name = "stdin";
        folder = ".";
    } else if (fileExists(src)) {
        try {
            bytes = readInput(src);
        } catch (const std::exception& e) {
            throw fail(Exit::IO, "%v", e.what());
        }
        o.inputs.push_back(src);
        name = stemOf(src);
        folder = sys::Dir(src);
    } else {
        Source s;
        if (lookupTemplate(o, src, words, s)) return {s, ""};
        if (isFolder(src)) throw folderError(src);
        if (src.find_first_of("./\\") != std::string::npos) throw fail(Exit::IO, "no such file: %s", src);
        throw fail(Exit::Usage, "no template or file named %q%s (scrivlet templates lists them)", src,
                   text::DidYouMean(src, std::span<const std::string>(templateNames())));
    }

    // The source's words, to print through the text template.
    const auto plain = [&bytes, &src] {
        std::string t = bytes;
        while (!t.empty() && t.back() == '\n') t.pop_back();
        if (text::TrimSpace(t).empty()) throw fail(Exit::IO, "%s is empty", src == "-" ? std::string("stdin") : src);
        return Loaded{std::nullopt, t};
    };
    if (pictureBytes(bytes)) pictureSource(src);
    if (src != "-" && wordsFile(src)) return plain();
    yaml::NodePtr tree;
    std::string parseErr;
    try {
        tree = yaml::Parse(bytes);
    } catch (const yaml::Error& e) {
        parseErr = yamlMessage(e.what());
    }
    if (!parseErr.empty()) {
        if (src == "-" && !startsAsDocument(bytes)) return plain();
        invalid(std::make_exception_ptr(blocks::Errors({blocks::Error("", 0, "not valid YAML or JSON: " + parseErr)})),
                name);
    }
    const yaml::Node* root = rootOf(tree);
    if (root != nullptr && root->Kind == yaml::ScalarNode && !(root->Style & yaml::DoubleQuotedStyle)) return plain();
    for (const std::string& w : words)
        if (isDocPath(w))
            throw fail(Exit::Usage, "one file at a time, please: run scrivlet once for %s and again for %s", src, w);
    if (topKey(tree, "kind") == "template") return {fromTemplateSource(o, src, words, bytes, name), ""};
    // A document has no params to fill: a flag mistyped is said as one, and params given
    // any way (words, -d, --example) are refused alike rather than dropped.
    for (const std::string& w : words) {
        if (w == "--") break;
        if (w.starts_with("--") && w.find('=') == std::string::npos && !flagHint(w).empty())
            throw fail(Exit::Usage, "unknown flag %s%s", w, flagHint(w));
    }
    Words given = words;
    if (!o.data.empty()) given.push_back("-d " + o.data);
    if (!o.example.empty()) given.push_back("--example " + o.example);
    if (!given.empty())
        throw fail(Exit::Usage, "%s is a document, so it takes no params (%s)", name, text::Join(given, " "));
    auto doc = std::make_shared<blocks::Document>();
    try {
        *doc = blocks::FromNode(tree);
    } catch (...) {
        // Input with nothing in it is no text either: scrivlet text - would refuse it too.
        if (src == "-" && root != nullptr && root->Kind != yaml::NoKind && !looksLikeDocument(tree))
            invalid(plainHint(std::current_exception()), name);
        invalid(std::current_exception(), name);
    }
    doc->Dir = folder;
    return {Source{name, doc}, ""};
}

}  // namespace

Source load(Opts& o, const std::string& src, const Words& words) {
    Loaded l = loadAny(o, src, words);
    if (l.source) return *l.source;
    Source s = plainSource(o, l.plain);
    if (src != "-") s.fileStem = stemOf(src);
    return s;
}

}  // namespace cli
