// Document decoding: from YAML or JSON text, or a node tree, to a document with every
// problem collected; block kinds, aliases, bare strings, checks and automatic counts.
#include <cstdlib>

#include "blocks/decoder.h"
#include "blocks/records.h"
#include "blocks/registry.h"
#include "blocks/template_internal.h"
#include "text/strings.h"

namespace blocks {

// Parse turns text into a node tree and hands it to FromNode, which fills the Document through one
// decoder. Block lists go through Blocks::decodeNode, which calls decodeBlocks for each entry, and
// that calls decodeBlock unless the type starts with x-. The decoder carries the problems, the
// block count and the picture uses through the whole walk, so one mistake does not stop it.
// Problems are thrown together at the end, and link fills section counts only once there are none.
Errors yamlError(const std::string& readerMsg) {
    std::string msg = readerMsg;
    if (msg.starts_with("yaml: ")) msg.erase(0, 6);
    int line = 0;
    if (msg.starts_with("line ")) {
        size_t i = 5, digits = 0;
        int64_t n = 0;
        while (i < msg.size() && msg[i] >= '0' && msg[i] <= '9' && digits < 9) {
            n = n * 10 + (msg[i] - '0');
            ++i;
            ++digits;
        }
        if (digits > 0) {
            line = int(n);
            if (i < msg.size() && msg[i] == ':') msg = std::string(text::TrimSpace(msg.substr(msg.find(':') + 1)));
        }
    }
    return Errors({Error("", line, "not valid YAML or JSON: " + msg)});
}

namespace {

std::string suggestType(std::string_view name) {
    if (auto c = closest(name, kindNames())) return "did you mean " + *c + "?";
    return "run `scrivlet blocks` for the list";
}

// A copy of the mapping with each default the block lacks added, in key order, as if written.
yaml::Node withDefaults(const yaml::Node& mapping, const std::map<std::string, std::string>& defaults) {
    yaml::Node out = mapping;
    for (const auto& [key, value] : defaults) {
        // Only the key's presence counts, so one the block wrote itself wins over the alias's
        // default.
        if (yaml::KeyIndex(mapping, key) >= 0) continue;
        out.Content.push_back(yaml::NewScalar(key, "!!str"));
        yaml::NodePtr v = yaml::NewScalar(value, "");
        // A problem with an added default then points at the block's own line.
        v->Line = mapping.Line;
        out.Content.push_back(v);
    }
    return out;
}

// The block bound: one problem at the first block past it, then nothing more is made.
bool roomForBlock(decoder& d, const yaml::Node* node, const std::string& path) {
    // The count rises for refused blocks too, so the equality below holds only once and the
    // problem is reported a single time.
    if (++d.blocks <= kMaxBlocks) return true;
    if (d.blocks == kMaxBlocks + 1) d.fail(node, path, "split the document", "more than %d blocks", kMaxBlocks);
    return false;
}

// Expects a node already dereferenced, since it tests Kind directly. Null means no block: an empty
// node gives it without a problem, a faulty one after recording its problem.
std::unique_ptr<Block> decodeBlock(decoder& d, const yaml::Node* node, const std::string& path) {
    if (node == nullptr || isNull(node)) return nullptr;
    // A bare string skips decodeStruct, so its kind, path and line are filled in by hand.
    if (node->Kind == yaml::ScalarNode) {
        if (!roomForBlock(d, node, path)) return nullptr;
        auto t = std::make_unique<Text>();
        t->text = node->Value;
        t->kind = "text";
        t->path = path;
        t->line = node->Line;
        return t;
    }
    if (node->Kind != yaml::MappingNode) {
        d.fail(node, path, "write a block as {type: text, text: ...} or a plain string", "expected a block, got a list");
        return nullptr;
    }
    // An unquoted {{name}} reads as a mapping; caught here, it gets a hint about quotes instead of
    // a complaint about a missing type.
    if (d.unquoted(node, path)) return nullptr;
    std::string typeName;
    const yaml::Node* typeNode = nullptr;
    bool hasType = false;
    for (const auto& [k, v] : yaml::Pairs(*node)) {
        if (k->Value != "type") continue;
        hasType = true;
        typeNode = deref(v.get());
        typeName = typeNode != nullptr ? typeNode->Value : std::string();
    }
    if (!hasType) {
        // {text: Hi} without a type is taken as a text block.
        if (yaml::KeyIndex(*node, "text") < 0) {
            d.fail(node, joinPath(path, "type"), "every block needs a type, e.g. type: heading", "required");
            return nullptr;
        }
        typeName = "text";
    }
    std::string kindName = typeName;
    const alias* al = FindAlias(typeName);
    if (al != nullptr) kindName = al->to;
    const Kind* kind = FindKind(kindName);
    if (kind == nullptr) {
        d.fail(typeNode, joinPath(path, "type"), suggestType(typeName), "unknown block type %q", typeName);
        return nullptr;
    }
    // Asked only once the kind is known, so unknown types don't use up room.
    if (!roomForBlock(d, node, path)) return nullptr;
    std::unique_ptr<Block> b = kind->New();
    // Declared outside the if because node may point to it until the end of the function.
    yaml::Node withAlias;
    if (al != nullptr && !al->set.empty()) {
        withAlias = withDefaults(*node, al->set);
        node = &withAlias;
    }
    const size_t before = d.count();
    // The field table works on a bare address, so it needs the start of the whole object; a Block
    // pointer may point at a base part inside it. The type key was handled above and would
    // otherwise be an unknown field.
    d.decodeStruct(node, dynamic_cast<void*>(b.get()), kind->fieldTable(), path, {"type"});
    // Set before the checks below, so they can rely on kind, path and line.
    Common& c = b->common();
    c.kind = kind->Name;
    c.path = path;
    c.line = node->Line;
    if (auto* ch = dynamic_cast<checker*>(b.get())) {
        // An unchanged count means this block's fields decoded without a problem; otherwise
        // checkBroken runs in place of check.
        if (d.count() == before) ch->check(d, node);
        else ch->checkBroken(d, node);
    }
    if (const auto* im = dynamic_cast<const Image*>(b.get())) d.pictures[im->Src]++;
    return b;
}

}  // namespace

std::vector<std::unique_ptr<Block>> decodeBlocks(decoder& d, const yaml::Node* node, const std::string& path) {
    std::vector<std::unique_ptr<Block>> out;
    if (node != nullptr && node->Kind == yaml::MappingNode) {
        // A bare "x-" has nothing after the prefix and goes on to decodeBlock like any other type
        // name.
        if (const yaml::Node* t = deref(yaml::Lookup(*node, "type").get());
            t != nullptr && t->Kind == yaml::ScalarNode && t->Value.size() > 2 && t->Value.starts_with("x-")) {
            return d.composite(node, t, t->Value, path);
        }
    }
    std::unique_ptr<Block> b = decodeBlock(d, node, path);
    if (b == nullptr) return out;
    if (!d.dirs.empty()) {
        if (auto* fb = dynamic_cast<fileBlock*>(b.get())) fb->addDirs(d.dirs);
    }
    out.push_back(std::move(b));
    return out;
}

namespace {

// An empty result means the block can't be counted and link looks further; an empty list still
// gives "0" and ends the search.
std::string countOf(Block& b) {
    if (auto* c = dynamic_cast<Checklist*>(&b)) {
        // The entries of its sections count as its own.
        size_t left = 0, total = 0;
        auto add = [&](const std::vector<Item>& items) {
            for (const Item& it : items) left += it.Done ? 0 : 1;
            total += items.size();
        };
        add(c->Items);
        for (const ChecklistSection& s : c->Sections) add(s.Items);
        // Five entries with two done give "3/5"; with none done, just "5".
        if (left == total) return std::to_string(left);
        return std::to_string(left) + "/" + std::to_string(total);
    }
    if (auto* l = dynamic_cast<List*>(&b)) return std::to_string(l->Items.size());
    if (auto* t = dynamic_cast<Tracker*>(&b)) return std::to_string(t->Items.size());
    if (auto* t = dynamic_cast<Timeline*>(&b)) return std::to_string(t->Items.size());
    if (auto* l = dynamic_cast<LineItems*>(&b)) return std::to_string(l->Items.size());
    return {};
}

// Fills automatic section counts from the first countable block before the next section.
void link(Blocks& list) {
    for (size_t i = 0; i < list.size(); ++i) {
        if (auto* s = dynamic_cast<Section*>(&list[i]); s != nullptr && s->Count.auto_) {
            for (size_t j = i + 1; j < list.size(); ++j) {
                // A section with nothing countable before the next one keeps its count text as it
                // was.
                if (dynamic_cast<Section*>(&list[j]) != nullptr) break;
                std::string n = countOf(list[j]);
                if (!n.empty()) {
                    s->Count.text = n;
                    break;
                }
            }
        }
        // Lists inside a container are linked on their own, so a section there counts only blocks
        // of its own list.
        if (auto* c = dynamic_cast<container*>(&list[i])) {
            for (Blocks* child : c->stacks()) link(*child);
        }
    }
}

}  // namespace

void Blocks::decodeNode(decoder& d, const yaml::Node* node, const std::string& path) {
    if (node == nullptr || isNull(node)) return;
    std::vector<const yaml::Node*> items;
    if (node->Kind == yaml::SequenceNode) {
        for (const auto& c : node->Content) items.push_back(c.get());
    } else {
        // A single block may stand without a list; its path still ends in [0].
        items.push_back(node);
    }
    for (size_t i = 0; i < items.size(); ++i) {
        // The index is the place in the source, not in Items, as an entry may yield no block or
        // several.
        for (auto& b : decodeBlocks(d, deref(items[i]), indexPath(path, i))) Items.push_back(std::move(b));
    }
}

Document FromNode(const yaml::NodePtr& node) {
    Init();
    yaml::NodePtr root = yaml::Follow(node);
    if (root == nullptr || root->Kind == yaml::NoKind || isNull(root.get()) ||
        (root->Kind == yaml::DocumentNode && root->Content.empty())) {
        throw Errors({Error("", 0, "the document is empty", "start with version: 1 and blocks:")});
    }
    // A top-level list is read as the value of blocks:, so [a, b] means {blocks: [a, b]}.
    if (root->Kind == yaml::SequenceNode) {
        yaml::NodePtr m = yaml::NewMapping();
        m->Content.push_back(yaml::NewScalar("blocks"));
        m->Content.push_back(root);
        root = m;
    }
    if (root->Kind == yaml::ScalarNode) {
        throw Errors({Error("", root->Line, "expected a document (an object with blocks:), got plain text",
                            "pass plain text to `scrivlet text`")});
    }
    Document doc;
    decoder d;
    d.decodeStruct(root.get(), doc, "", {"$schema"});
    if (doc.version == 0) {
        doc.version = 1;
        doc.Warnings.emplace_back("version", 0, "missing; assuming version: 1");
    } else if (doc.version > 1) {
        // Thrown ahead of the collected problems, so only the version message is shown.
        throw Errors({Error("version", 0,
                            text::Format("version %d needs a newer scrivlet (this one reads version 1)", doc.version))});
    }
    // 0 means no paper width was given.
    if (doc.Paper != 0 && doc.Paper != 80 && doc.Paper != 58) {
        d.failAt(doc, root.get(), "paper", "use 80 or 58", "%d mm paper isn't supported", doc.Paper);
    }
    if (d.count() > 0) throw std::move(d).finish();
    link(doc.Blocks);
    doc.pictureUses = std::move(d.pictures);
    doc.read = d.read;
    return doc;
}

Document Parse(std::string_view bytes) {
    yaml::NodePtr root;
    try {
        root = yaml::Parse(bytes);
    } catch (const yaml::Error& e) {
        // Syntax errors leave as Errors too, so a caller handles them like those FromNode throws.
        throw yamlError(e.Msg());
    }
    return FromNode(root);
}

}  // namespace blocks
