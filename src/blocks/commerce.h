#pragma once
// The commerce group: chips and line-items, with their chips and line items. Each record
// describes its fields once (Describe) and names its defaults once (the k constants), for the
// decoder, the reference and its painter alike.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "blocks/document.h"
#include "blocks/fields.h"

namespace blocks {

struct Chip {
    static constexpr std::string_view kTypeName = "blocks.Chip";
    std::string Text;
    std::optional<bool> Inverted;
    std::string Icon;
    static void Describe(Fields<Chip>& f);
    void decodeNode(decoder& d, const yaml::Node* node, const std::string& path);
    static json::Value jsonSchema();  // what the value accepts, for the document schema
};

struct LineItem {
    static constexpr std::string_view kTypeName = "blocks.LineItem";
    // Defaults of fields left out.
    static constexpr int64_t kQty = 1;
    std::string Name, Meta, Variant, Badge;
    std::vector<std::string> Chips;
    std::optional<int64_t> Qty;  // left out counts as 1, and so does anything below 1 (warned)
    std::optional<double> Price;
    static void Describe(Fields<LineItem>& f);
    void decodeNode(decoder& d, const yaml::Node* node, const std::string& path);
    static json::Value jsonSchema();  // what the value accepts, for the document schema
};

struct Chips : Record {
    static constexpr std::string_view kTypeName = "blocks.Chips";
    // Defaults of fields left out.
    static constexpr std::string_view kStyle = "outline";
    static constexpr std::string_view kSize = "17";
    std::vector<Chip> Items;
    std::string Style, Size;
    static void Describe(Fields<Chips>& f);
    void Paint(Ctx& ctx, render::Canvas& canvas) override;
};

struct LineItems : Record {
    static constexpr std::string_view kTypeName = "blocks.LineItems";
    // Defaults of fields left out.
    static constexpr std::string_view kCurrency = "$";
    static constexpr bool kHeader = true;
    static constexpr bool kCheck = true;
    static constexpr bool kTotals = true;
    std::vector<LineItem> Items;
    std::string Currency;
    std::optional<bool> Header, Check;
    std::optional<double> Shipping, Discount, Tax, Total;
    std::optional<bool> Totals;
    static void Describe(Fields<LineItems>& f);
    void Paint(Ctx& ctx, render::Canvas& canvas) override;
};

}  // namespace blocks
