#pragma once
// The text group: header, kicker, heading, text, fit, section, divider, spacer, end,
// signature, callout and quote, with the stamp and count values they hold. Each record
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

// true prints today's date (or the time); any other text is printed as it is.
struct Stamp {
    static constexpr std::string_view kTypeName = "blocks.Stamp";
    std::string Text;
    bool On = false;
    void decodeNode(decoder& d, const yaml::Node* node, const std::string& path);
    static json::Value jsonSchema();  // what the value accepts, for the document schema
    // What to print: nothing when off, the token (a date token such as {today}) for a bare
    // true, else the text.
    std::string value(std::string_view token) const;
};

// A section's count: auto, a text, or {label, n}.
struct Count {
    static constexpr std::string_view kTypeName = "blocks.Count";
    bool auto_ = false;
    std::string text;
    std::string label;
    int64_t n = 0;
    void decodeNode(decoder& d, const yaml::Node* node, const std::string& path);
    static json::Value jsonSchema();  // what the value accepts, for the document schema
};

struct Header : Record, titled {
    static constexpr std::string_view kTypeName = "blocks.Header";
    // Defaults of fields left out.
    static constexpr std::string_view kSize = "xxl";
    static constexpr bool kRule = true;
    std::string Icon, Kicker;
    Stamp Meta;
    std::string Title, Size;
    std::optional<bool> Rule;
    static void Describe(Fields<Header>& f);
    void Paint(Ctx& ctx, render::Canvas& canvas) override;
};

struct Kicker : Record, titled, bleeder {
    static constexpr std::string_view kTypeName = "blocks.Kicker";
    // Defaults of fields left out.
    static constexpr std::string_view kStyle = "mark";
    std::string Text, Icon, Style;
    static void Describe(Fields<Kicker>& f);
    void Paint(Ctx& ctx, render::Canvas& canvas) override;
    double wantBleed(Ctx& ctx) override;
};

struct Heading : Record, titled, checker {
    static constexpr std::string_view kTypeName = "blocks.Heading";
    // Defaults of fields left out.
    static constexpr int64_t kLevel = 1;
    std::string Text;
    int64_t Level = 0;
    std::string Size;
    static void Describe(Fields<Heading>& f);
    void check(decoder& d, const yaml::Node* node) override;
    void Paint(Ctx& ctx, render::Canvas& canvas) override;
};

struct Text : Record {
    static constexpr std::string_view kTypeName = "blocks.Text";
    // Defaults of fields left out.
    static constexpr std::string_view kSize = "m";
    static constexpr std::string_view kWeight = "regular";
    static constexpr double kLH = 1.38;
    std::string text, Size, Weight;
    double LH = 0;
    static void Describe(Fields<Text>& f);
    void Paint(Ctx& ctx, render::Canvas& canvas) override;
};

struct Fit : Record, titled {
    static constexpr std::string_view kTypeName = "blocks.Fit";
    // Defaults of fields left out.
    static constexpr double kMax = 150;
    static constexpr double kMin = 36;
    static constexpr int64_t kLines = 6;
    // The lowest floor a lone max brings down (the styles' smallest step, xs): any smaller
    // size would print a speck.
    static constexpr double kLegible = 16;
    std::string Text;
    double Max = 0, Min = 0;
    int64_t Lines = 0;
    static void Describe(Fields<Fit>& f);
    void Paint(Ctx& ctx, render::Canvas& canvas) override;
};

struct Section : Record, titled {
    static constexpr std::string_view kTypeName = "blocks.Section";
    std::string Text;
    blocks::Count Count;
    std::string Icon;
    // Probe field of the drawn count; empty means "count". No document key: a checklist sets
    // it on the titles of its sections.
    std::string countAt;
    static void Describe(Fields<Section>& f);
    void Paint(Ctx& ctx, render::Canvas& canvas) override;
    // The count as printed; empty for none.
    std::string countText(Ctx& ctx) const;

private:
    void paintTuned(Ctx& ctx, render::Canvas& canvas, std::string_view look);
    std::string countField() const;
};

struct Divider : Record, checker {
    static constexpr std::string_view kTypeName = "blocks.Divider";
    // Defaults of fields left out.
    static constexpr std::string_view kStyle = "solid";
    static constexpr double kWeight = 2;
    static constexpr double kPad = 14;
    std::string Style;
    double Weight = 0, Pad = 0;
    static void Describe(Fields<Divider>& f);
    void check(decoder& d, const yaml::Node* node) override;
    void Paint(Ctx& ctx, render::Canvas& canvas) override;
};

struct Spacer : Record {
    static constexpr std::string_view kTypeName = "blocks.Spacer";
    // Defaults of fields left out.
    static constexpr std::string_view kSize = "m";
    std::string Size;
    static void Describe(Fields<Spacer>& f);
    void Paint(Ctx& ctx, render::Canvas& canvas) override;
};

struct End : Record {
    static constexpr std::string_view kTypeName = "blocks.End";
    // Defaults of fields left out.
    static constexpr bool kMark = true;
    std::string Text, Small;
    std::optional<bool> Mark;
    static void Describe(Fields<End>& f);
    void Paint(Ctx& ctx, render::Canvas& canvas) override;
};

struct Signature : Record {
    static constexpr std::string_view kTypeName = "blocks.Signature";
    // Defaults of fields left out.
    static constexpr std::string_view kPrefix = "— ";
    std::string Name;
    Stamp Time;
    std::optional<std::string> Prefix;
    static void Describe(Fields<Signature>& f);
    void Paint(Ctx& ctx, render::Canvas& canvas) override;
};

struct Callout : Record {
    static constexpr std::string_view kTypeName = "blocks.Callout";
    // Defaults of fields left out.
    static constexpr std::string_view kTone = "note";
    // The icons of the tones that draw one, when icon is left out.
    static constexpr std::string_view kTipIcon = "lightbulb";
    static constexpr std::string_view kAlertIcon = "triangle-alert";
    std::string Text, Tone, Title, Icon;
    static void Describe(Fields<Callout>& f);
    void Paint(Ctx& ctx, render::Canvas& canvas) override;
};

struct Quote : Record {
    static constexpr std::string_view kTypeName = "blocks.Quote";
    // Defaults of fields left out.
    static constexpr bool kMark = true;
    static constexpr int64_t kLines = 7;
    std::string Text, Cite, Source;
    Stamp Date;
    std::optional<bool> Mark;
    int64_t Lines = 0;
    static void Describe(Fields<Quote>& f);
    void Paint(Ctx& ctx, render::Canvas& canvas) override;
};

}  // namespace blocks
