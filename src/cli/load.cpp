#include <algorithm>
#include <optional>

#include "blocks/document.h"
#include "cli/errors.h"
#include "cli/process.h"
#include "cli/source.h"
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

Loaded loadAny(Opts& o, const std::string& src, const Words& words) {
    useLayers(o);
    std::string bytes, name, folder;
    if (src == "-") {
        try {
            bytes = proc().readStdin(kMaxSource);
        } catch (const std::exception& e) {
            throw fail(4, "reading stdin: %v", e.what());
        }
        name = "stdin";
        folder = ".";
    } else if (fileExists(src)) {
        try {
            bytes = readInput(src);
        } catch (const std::exception& e) {
            throw fail(4, "%v", e.what());
        }
        o.inputs.push_back(src);
        name = stemOf(src);
        folder = sys::Dir(src);
    } else {
        Source s;
        if (lookupTemplate(o, src, words, s)) return {s, ""};
        if (src.find_first_of("./\\") != std::string::npos) throw fail(4, "no such file: %s", src);
        throw fail(1, "no template or file named %q%s (scrivlet templates lists them)", src,
                   text::DidYouMean(src, std::span<const std::string>(templateNames())));
    }

    yaml::NodePtr tree;
    std::string parseErr;
    try {
        tree = yaml::Parse(bytes);
    } catch (const yaml::Error& e) {
        parseErr = yamlMessage(e.what());
    }
    // The source's words, to print through the text template.
    const auto plain = [&bytes] {
        std::string t = bytes;
        while (!t.empty() && t.back() == '\n') t.pop_back();
        if (text::TrimSpace(t).empty()) throw fail(4, "stdin is empty");
        return Loaded{std::nullopt, t};
    };
    if (!parseErr.empty()) {
        if (src == "-") return plain();
        invalid(std::make_exception_ptr(blocks::Errors({blocks::Error("", 0, "not valid YAML or JSON: " + parseErr)})),
                name);
    }
    const yaml::Node* root = rootOf(tree);
    if (root != nullptr && root->Kind == yaml::ScalarNode && !(root->Style & yaml::DoubleQuotedStyle)) return plain();
    for (const std::string& w : words)
        if (isDocPath(w))
            throw fail(1, "one file at a time, please: run scrivlet once for %s and again for %s", src, w);
    if (topKey(tree, "kind") == "template") return {fromTemplateSource(o, src, words, bytes, name), ""};
    if (!words.empty()) throw fail(1, "%s is a document, so it takes no params (%s)", name, text::Join(words, " "));
    auto doc = std::make_shared<blocks::Document>();
    try {
        *doc = blocks::FromNode(tree);
    } catch (...) {
        invalid(std::current_exception(), name);
    }
    doc->Dir = folder;
    return {Source{name, doc}, ""};
}

}  // namespace

Source load(Opts& o, const std::string& src, const Words& words) {
    Loaded l = loadAny(o, src, words);
    if (l.source) return *l.source;
    return plainSource(o, l.plain);
}

}  // namespace cli
