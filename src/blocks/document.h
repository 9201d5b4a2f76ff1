#pragma once
// The document model: a document's settings and its list of typed blocks, the fields every
// block takes, the abstract block with its optional capabilities, document errors, and the
// registry of block kinds and their aliases.
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "blocks/fields.h"
#include "text/error.h"
#include "yaml/yaml.h"

namespace render {
class Canvas;
}

namespace blocks {

class Ctx;
class decoder;

// One document problem or warning; also the failure a painter raises.
class Error : public text::Error {
public:
    std::string Path;  // field path such as blocks[1].items[1].text; may be empty
    int Line = 0;      // 1-based; 0 when there is none
    std::string Msg;
    std::string Hint;  // may be empty

    Error() : text::Error("") {}
    Error(std::string path, int line, std::string msg, std::string hint = {})
        : text::Error(msg), Path(std::move(path)), Line(line), Msg(std::move(msg)), Hint(std::move(hint)) {}

    // "path: message (hint) [line N]", each part only when present.
    std::string Text() const;
    const char* what() const noexcept override;

private:
    mutable std::string what_;
};

// Every problem of one decoding, in the order found.
class Errors : public text::Error {
public:
    std::vector<blocks::Error> List;

    Errors() : text::Error("") {}
    explicit Errors(std::vector<blocks::Error> list) : text::Error(""), List(std::move(list)) {}
    // The texts of the errors, one to a line.
    std::string Text() const;
    const char* what() const noexcept override;
    bool empty() const { return List.empty(); }
    size_t size() const { return List.size(); }

private:
    mutable std::string what_;
};

// The fields every block takes, embedded first in every kind's record.
struct Common {
    static constexpr std::string_view kTypeName = "blocks.Common";
    std::string id;
    std::string align;
    std::string space;
    bool upper = false;
    std::string face;
    yaml::Value if_;  // acted on only by template expansion
    // Set by the decoder; not part of the format.
    std::string kind;  // the registered kind, also when written with an alias
    std::string path;  // the block's field path, e.g. blocks[2]
    int line = 0;      // where the block's node starts; 0 for a made node

    static void Describe(Fields<Common>& f);
};

// The abstract block.
class Block {
public:
    virtual ~Block() = default;
    // Draws the block onto its own canvas through the render context.
    virtual void Paint(Ctx& ctx, render::Canvas& canvas) = 0;
    // The block's common fields, for reading and writing.
    virtual Common& common() = 0;
};

// Optional capabilities, found with dynamic_cast.
class checker {  // decode-time checks of a whole block that decoded cleanly
public:
    virtual ~checker() = default;
    virtual void check(decoder& d, const yaml::Node* node) = 0;
    // Runs in place of check on a block with problems: the part of the check still sound then.
    virtual void checkBroken(decoder&, const yaml::Node*) {}
};
class bleeder {  // how many dots the block may paint into the side margin
public:
    // A request for all the side margin the engine will grant: more than any margin.
    static constexpr double kAll = 1 << 20;
    virtual ~bleeder() = default;
    virtual double wantBleed(Ctx& ctx) = 0;
};
class fileBlock {  // search folders for relative file fields
public:
    virtual ~fileBlock() = default;
    virtual void addDirs(const std::vector<std::string>& dirs) = 0;
};
class Blocks;
class container {  // the block's child block lists
public:
    virtual ~container() = default;
    virtual std::vector<Blocks*> stacks() = 0;
};
class titled {  // heading-like; a marker only
public:
    virtual ~titled() = default;
    virtual void titleStyle() {}
};

// A list of blocks, owned. Decodes itself.
class Blocks {
public:
    static constexpr std::string_view kTypeName = "blocks.Blocks";
    std::vector<std::unique_ptr<Block>> Items;

    size_t size() const { return Items.size(); }
    bool empty() const { return Items.empty(); }
    Block& operator[](size_t i) const { return *Items[i]; }
    auto begin() const { return Items.begin(); }
    auto end() const { return Items.end(); }

    void decodeNode(decoder& d, const yaml::Node* node, const std::string& path);
    static json::Value jsonSchema();  // what the value accepts, for the document schema
};

// Every kind's record derives from this: the common fields first, and their accessor.
class Record : public Block, public Common {
public:
    Common& common() override { return *this; }
    // Kinds without a painter yet raise an error for the block rather than draw nothing.
    void Paint(Ctx& ctx, render::Canvas& canvas) override;
};

// The decoded document.
struct Document {
    static constexpr std::string_view kTypeName = "blocks.Document";
    // Defaults of fields left out.
    static constexpr int64_t kVersion = 1;
    static constexpr std::string_view kStyle = "modern";
    static constexpr std::string_view kLang = "en";
    static constexpr int64_t kPaper = 80;
    static constexpr std::string_view kDirection = "auto";
    int64_t version = 0;
    std::string Style;
    std::string lang;
    int64_t Paper = 0;
    std::string Direction;
    std::map<std::string, std::string> labels;
    std::string title;
    std::string brand;
    std::map<std::string, std::string> tune;
    std::string seed;
    blocks::Blocks Blocks;
    // Not part of the format; filled outside the decoder.
    std::string Dir;                // the folder of the document's file
    std::vector<std::string> Also;  // further folders for relative file fields
    std::vector<Error> Warnings;    // decoding warnings
    // The image blocks naming each src, aliases counted (the decoder's count): a picture
    // named more than once is decoded once for all its sizes.
    std::map<std::string, int64_t> pictureUses;
    // Values and bytes of text the decoder read, aliases followed (its count): what the
    // document amounts to once written out, which its render pays for first.
    int64_t read = 0;

    static void Describe(Fields<Document>& f);
};

// One registered block kind.
struct Kind {
    std::string Name;
    std::string Tier;  // base or data
    std::string Desc;
    std::string Example;
    // The field the block's drawn texts belong to unless its painter says otherwise (the ink
    // probe's attribution); empty for none.
    std::string MainField;
    // Whether a right-to-left document paints the block mirrored (its texts redrawn upright);
    // off for kinds whose pictures must never come out mirror-written.
    bool Mirror = true;
    std::unique_ptr<Block> (*New)() = nullptr;
    // The field table of the kind's record, and the record as a value type.
    const FieldTable* (*Table)() = nullptr;
    const TypeDesc* (*Type)() = nullptr;

    const FieldTable& fieldTable() const { return *Table(); }
    // The reference of the kind's fields: its own fields in table order, then the fields every
    // block takes (info.cpp).
    std::vector<FieldInfo> Fields() const;
    // The aliases that stand for this kind, sorted.
    std::vector<std::string> Aliases() const;
};

// An alias: the kind it stands for and field values it adds when the block lacks them.
struct alias {
    std::string to;
    std::map<std::string, std::string> set;  // field key to YAML text
};

// Fills the kind registry and the alias table, once, in a fixed order. Every lookup calls
// it, so the tables are never seen half-built; calling it at start-up keeps the cost there.
void Init();

// Every kind, sorted by name.
std::vector<const Kind*> Kinds();
// The kind of that name (not an alias), or null.
const Kind* FindKind(std::string_view name);
// The alias of that name, or null.
const alias* FindAlias(std::string_view name);
// The names of all kinds and aliases, sorted.
std::vector<std::string> kindNames();

// Reads a YAML or JSON document; raises Errors with every problem found.
Document Parse(std::string_view bytes);
// Decodes a node tree (from a template, say); raises Errors.
Document FromNode(const yaml::NodePtr& node);

}  // namespace blocks
