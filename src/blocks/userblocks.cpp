// User blocks: an x- block is a template from the user's blocks/ folders, expanded with the
// block's own keys and decoded in its place.
#include <mutex>

#include "blocks/decoder.h"
#include "blocks/files.h"
#include "blocks/template_internal.h"
#include "sys/error.h"
#include "sys/file.h"
#include "text/format.h"

namespace blocks {

namespace {

std::mutex hookMu;

// A function-local static is built on first use, so a loader can be set even while other globals
// are still being constructed. Callers hold hookMu around each access.
CompositeLoader& hook() {
    static CompositeLoader h;
    return h;
}

}  // namespace

void SetLoadComposite(CompositeLoader loader) {
    std::lock_guard<std::mutex> lock(hookMu);
    hook() = std::move(loader);
}

// Returns a copy, so the caller runs the loader after hookMu is released and a slow template read
// doesn't block SetLoadComposite.
CompositeLoader LoadComposite() {
    std::lock_guard<std::mutex> lock(hookMu);
    return hook();
}

// Builds a loader that parses a file again only when its stamp changes. It returns null when find
// knows no such name and throws when the file is found but can't be read or parsed; composite
// reports the two differently.
CompositeLoader NewCompositeLoader(std::function<std::optional<std::string>(const std::string& name)> find,
                                   std::function<std::string(const std::string& path)> display) {
    struct Entry {
        sys::FileInfo stamp;
        std::shared_ptr<const Template> t;
        std::exception_ptr err;
    };
    struct Cache {
        std::mutex mu;
        std::map<std::string, Entry> byPath;
    };
    // Shared because std::function needs a copyable callable and a mutex can't be copied; copies
    // of the loader therefore use one cache.
    auto cache = std::make_shared<Cache>();
    return [cache, find = std::move(find), display = std::move(display)](
               const std::string& name) -> std::shared_ptr<const Template> {
        const std::optional<std::string> path = find(name);
        if (!path) return nullptr;
        std::lock_guard<std::mutex> lock(cache->mu);
        // Stamped before the read: if the file changes in between, the entry keeps the older stamp
        // and the next call reads it again.
        const std::optional<sys::FileInfo> stamp = sys::StampOf(*path);
        auto it = cache->byPath.find(*path);
        // A file that can't be stamped is read again on each call, since nothing shows whether its
        // entry is still current.
        if (it == cache->byPath.end() || !stamp || !sys::SameFile(it->second.stamp, *stamp)) {
            Entry e;
            if (stamp) e.stamp = *stamp;
            try {
                const std::string bytes = sys::ReadFile(*path, kMaxTemplateFile);
                std::shared_ptr<Template> t = ParseTemplate(bytes, display ? display(*path) : *path);
                t->Dir = AbsDir(*path);
                e.t = std::move(t);
            } catch (...) {
                // Failures are cached too, so a broken template used many times is parsed once and
                // rethrows the same error until its stamp changes.
                e.err = std::current_exception();
            }
            it = cache->byPath.insert_or_assign(*path, std::move(e)).first;
        }
        if (it->second.err) std::rethrow_exception(it->second.err);
        return it->second.t;
    };
}

// Past kMaxProblems an error is only counted in dropped, which bounds the list.
void decoder::addError(Error e) {
    if (errs.size() >= kMaxProblems) {
        ++dropped;
        return;
    }
    errs.List.push_back(std::move(e));
}

std::vector<std::unique_ptr<Block>> decoder::composite(const yaml::Node* mapping, const yaml::Node* typeNode,
                                                      const std::string& typeName, const std::string& path) {
    std::vector<std::unique_ptr<Block>> out;
    const std::string typePath = joinPath(path, "type");
    std::shared_ptr<const Template> t;
    if (CompositeLoader load = LoadComposite()) {
        try {
            t = load(typeName);
        } catch (const std::exception& e) {
            fail(typeNode, typePath, "", "%v", e);
            return out;
        }
    }
    if (t == nullptr) {
        fail(typeNode, typePath,
             text::Format("x- blocks live in blocks/%s.yaml in .scrivlet/ or the global config folder",
                          typeName.substr(2)),
             "no composite block %q", typeName);
        return out;
    }
    // nest counts the x- blocks being decoded around this one, so a template that uses itself ends
    // here instead of recursing without limit.
    if (nest >= kMaxNest) {
        fail(typeNode, typePath, "an x- block can use others, but not itself", "%s nests more than %d deep", typeName,
             kMaxNest);
        return out;
    }
    // Counts across the whole decoder, not per level. Only the first block past the limit adds a
    // problem; later ones return empty silently.
    if (++expansions > kMaxExpansions) {
        // Kept even past the problem bound: it explains why the rest is missing.
        if (expansions == kMaxExpansions + 1) {
            errs.List.emplace_back(typePath, typeNode->Line,
                                   text::Format("more than %d x- blocks in one document", kMaxExpansions),
                                   "an x- block used many times inside others multiplies; use fewer");
        }
        return out;
    }

    // The block's own keys become the template's parameters, without type, which only chose the
    // template.
    yaml::NodePtr params = yaml::NewMapping();
    for (const auto& [k, v] : yaml::Pairs(*mapping)) {
        if (k->Value == "type") continue;
        params->Content.push_back(k);
        params->Content.push_back(v);
    }
    yaml::NodePtr doc;
    ExpandBudget b;
    b.block = true;
    // The budget is what earlier x- blocks left over: with 300 nodes spent and 50 used here,
    // expandedNodes becomes 350 below.
    b.nodes = kMaxExpandNodes - expandedNodes;
    b.bytes = kMaxExpandBytes - expandedBytes;
    try {
        doc = expandTemplate(*t, params, TemplateFinder(), b, 0);
    } catch (const Errors& errs) {
        for (Error e : errs.List) {
            // Template errors are placed under the block: at blocks[2], an error on title becomes
            // blocks[2].title, and one without a path becomes blocks[2].
            if (!path.empty()) e.Path = e.Path.empty() ? path : path + "." + e.Path;
            if (e.Line == 0) e.Line = mapping->Line;
            addError(std::move(e));
        }
        return out;
    } catch (const BudgetExceeded& e) {
        // Marks the node budget as spent, so later x- blocks in this document start with none.
        expandedNodes = kMaxExpandNodes;
        fail(mapping, path, "use fewer or shorter values", "%s: %s", typeName, e.what());
        return out;
    } catch (const std::exception& e) {
        fail(mapping, path, "", "%s: %v", typeName, e);
        return out;
    }
    expandedNodes = kMaxExpandNodes - b.nodes;
    expandedBytes = kMaxExpandBytes - b.bytes;

    const yaml::Node* list = deref(yaml::Lookup(*doc, "blocks").get());
    if (list == nullptr) return out;
    std::vector<const yaml::Node*> items;
    if (list->Kind == yaml::SequenceNode) {
        for (const auto& c : list->Content) items.push_back(c.get());
    } else {
        // A template may give a single block instead of a list.
        items.push_back(list);
    }

    // Restored however this scope is left.
    struct Scope {
        decoder& d;
        std::vector<std::string> saved;
        ~Scope() {
            --d.nest;
            d.dirs = std::move(saved);
        }
    } scope{*this, dirs};
    ++nest;
    // The template's folder goes ahead of the enclosing ones, only while its blocks are decoded.
    if (!t->Dir.empty()) dirs.insert(dirs.begin(), t->Dir);
    for (size_t i = 0; i < items.size(); ++i) {
        // Names both the use and the item inside the template, as in blocks[2](x-foo)[0].
        const std::string p = text::Format("%s(%s)[%d]", path, typeName, i);
        for (auto& blk : decodeBlocks(*this, deref(items[i]), p)) out.push_back(std::move(blk));
    }
    return out;
}

}  // namespace blocks
