#pragma once
// The lists group: list, checklist, kv, table, tracker and timeline, with their items.
// Each record describes its fields once (Describe) and names its defaults once (the k
// constants), for the decoder, the reference and its painter alike.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "blocks/document.h"
#include "blocks/fields.h"

namespace blocks {

struct Item {
    static constexpr std::string_view kTypeName = "blocks.Item";
    std::string Text, Icon, Qty, Note;
    bool Done = false;
    bool Priority = false;
    static void Describe(Fields<Item>& f);
    void decodeNode(decoder& d, const yaml::Node* node, const std::string& path);
    static json::Value jsonSchema();  // what the value accepts, for the document schema
};

struct ChecklistSection {
    static constexpr std::string_view kTypeName = "blocks.ChecklistSection";
    std::string Title;
    std::vector<Item> Items;
    static void Describe(Fields<ChecklistSection>& f);
};

struct Column {
    static constexpr std::string_view kTypeName = "blocks.Column";
    std::string Text, Align;
    static void Describe(Fields<Column>& f);
    void decodeNode(decoder& d, const yaml::Node* node, const std::string& path);
    static json::Value jsonSchema();  // what the value accepts, for the document schema
};

// Key and value rows, in the order written.
struct Rows {
    static constexpr std::string_view kTypeName = "blocks.Rows";
    std::vector<std::pair<std::string, std::string>> Pairs;
    void decodeNode(decoder& d, const yaml::Node* node, const std::string& path);
    static json::Value jsonSchema();  // what the value accepts, for the document schema
};

struct TrackItem {
    static constexpr std::string_view kTypeName = "blocks.TrackItem";
    std::string Text, Detail, Note, Sets, Reps, Time, Weight, Rest;
    int64_t Count = 0;
    int64_t Done = 0;
    static void Describe(Fields<TrackItem>& f);
    void decodeNode(decoder& d, const yaml::Node* node, const std::string& path);
    static json::Value jsonSchema();  // what the value accepts, for the document schema
    // The line under the row's name: detail as written, else built from sets, reps, time,
    // weight and rest.
    std::string detail(Ctx& ctx) const;
};

struct Step {
    static constexpr std::string_view kTypeName = "blocks.Step";
    std::string Title, Text, Note, Time;
    static void Describe(Fields<Step>& f);
    void decodeNode(decoder& d, const yaml::Node* node, const std::string& path);
    static json::Value jsonSchema();  // what the value accepts, for the document schema
};

struct List : Record {
    static constexpr std::string_view kTypeName = "blocks.List";
    // Defaults of fields left out.
    static constexpr std::string_view kMarker = "bullet";
    static constexpr std::string_view kTrailing = "none";
    static constexpr std::string_view kSize = "m";
    static constexpr int64_t kStart = 1;
    std::vector<Item> Items;
    std::string Marker, Trailing, Size;
    int64_t Start = 0;
    static void Describe(Fields<List>& f);
    void Paint(Ctx& ctx, render::Canvas& canvas) override;
};

struct Checklist : Record, checker {
    static constexpr std::string_view kTypeName = "blocks.Checklist";
    // Defaults of fields left out.
    static constexpr bool kRules = true;
    static constexpr bool kCount = true;
    static constexpr std::string_view kSize = "27";
    std::vector<Item> Items;
    std::vector<ChecklistSection> Sections;
    std::optional<bool> Rules, Count;
    std::string Size;
    static void Describe(Fields<Checklist>& f);
    void check(decoder& d, const yaml::Node* node) override;
    void Paint(Ctx& ctx, render::Canvas& canvas) override;

private:
    // One item; path is its field path within the block (items[2], sections[1].items[0]).
    void item(Ctx& ctx, render::Canvas& canvas, const std::string& path, Item it);
};

struct KV : Record {
    static constexpr std::string_view kTypeName = "blocks.KV";
    // Defaults of fields left out.
    static constexpr bool kLeader = true;
    static constexpr std::string_view kSize = "21";
    blocks::Rows Rows;
    std::optional<bool> Leader;
    bool Mono = false;
    std::string Size;
    static void Describe(Fields<KV>& f);
    void Paint(Ctx& ctx, render::Canvas& canvas) override;
};

struct Table : Record, checker {
    static constexpr std::string_view kTypeName = "blocks.Table";
    // Defaults of fields left out.
    static constexpr std::string_view kSize = "20";
    static constexpr bool kLines = true;
    std::vector<Column> Columns;
    std::vector<std::vector<std::string>> Rows;
    std::vector<std::string> Total;
    std::string Size;
    std::optional<bool> Lines;
    static void Describe(Fields<Table>& f);
    void Paint(Ctx& ctx, render::Canvas& canvas) override;
    void check(decoder& d, const yaml::Node* node) override;
    // A row too long to decode as a list still gets its cells counted.
    void checkBroken(decoder& d, const yaml::Node* node) override;

private:
    void checkCells(decoder& d, const yaml::Node* node, size_t least);
};

struct Tracker : Record {
    static constexpr std::string_view kTypeName = "blocks.Tracker";
    // Defaults of fields left out.
    static constexpr std::string_view kMarks = "circle";
    static constexpr bool kRules = true;
    static constexpr std::string_view kSize = "25";
    std::vector<TrackItem> Items;
    std::string Marks;
    int64_t Count = 0;
    std::optional<bool> Rules;
    std::string Size;
    static void Describe(Fields<Tracker>& f);
    void Paint(Ctx& ctx, render::Canvas& canvas) override;
};

struct Timeline : Record {
    static constexpr std::string_view kTypeName = "blocks.Timeline";
    // Defaults of fields left out.
    static constexpr std::string_view kMarker = "number";
    static constexpr int64_t kStart = 1;
    static constexpr bool kLine = true;
    std::vector<Step> Items;
    std::string Marker;
    int64_t Start = 0;
    std::optional<bool> Line;
    static void Describe(Fields<Timeline>& f);
    void Paint(Ctx& ctx, render::Canvas& canvas) override;
};

}  // namespace blocks
