// The inspector's data: each block's fields as written (no defaults, aliases or labels
// applied), mappings in the order of the text, and the document settings.
#include <cmath>

#include "studio/doc.h"
#include "text/error.h"
#include "text/format.h"
#include "text/strings.h"

namespace studio {

namespace {

constexpr int kMaxWalk = 2 * yaml::kMaxDepth;

// A scalar by its resolved tag. A float JSON cannot hold (.inf, .nan) stays the text it was
// written as, and so does a scalar its explicit tag does not fit (!!int abc): the inspector
// shows any document the reader took.
json::Value scalarValue(const yaml::Node& n) {
    yaml::Value v;
    try {
        v = yaml::Decode(n);
    } catch (const yaml::Error&) {
        return json::Value(n.Value);
    }
    switch (v.T) {
    case yaml::Value::Type::Null: return json::Value();
    case yaml::Value::Type::Bool: return json::Value(v.B);
    case yaml::Value::Type::Int: return json::Value(v.I);
    case yaml::Value::Type::Float: return std::isfinite(v.F) ? json::Value(v.F) : json::Value(n.Value);
    case yaml::Value::Type::String: return json::Value(v.S);
    default: return json::Value(n.Value);
    }
}

// The text form of a mapping key's value: 1, 2.5, true, null, or the text itself.
std::string keyText(const yaml::Node& k0) {
    const yaml::Node* k = &k0;
    for (int hops = 0; k->Kind == yaml::AliasNode && k->Alias && hops <= kMaxWalk; ++hops) k = k->Alias.get();
    if (k->Kind != yaml::ScalarNode) {
        try {
            return std::string(text::TrimSpace(yaml::Emit(*k, 2)));
        } catch (const yaml::Error&) {
            return k->Value;
        }
    }
    const json::Value v = scalarValue(*k);
    switch (v.kind()) {
    case json::Value::Kind::Null: return "null";
    case json::Value::Kind::Bool: return v.AsBool() ? "true" : "false";
    case json::Value::Kind::Int: return std::to_string(v.AsInt());
    case json::Value::Kind::Float: return text::Format("%v", v.AsFloat());
    case json::Value::Kind::String: return v.AsString();
    default: return k->Value;
    }
}

json::Value valueAt(const yaml::Node& n, bool ordered, int depth) {
    if (depth > kMaxWalk) throw text::Error(text::Format("the document is nested deeper than %d", kMaxWalk));
    switch (n.Kind) {
    case yaml::DocumentNode:
        return n.Content.empty() || !n.Content[0] ? json::Value() : valueAt(*n.Content[0], ordered, depth + 1);
    case yaml::AliasNode: return n.Alias ? valueAt(*n.Alias, ordered, depth + 1) : json::Value();
    case yaml::SequenceNode: {
        json::Value a = json::Array();
        for (const yaml::NodePtr& c : n.Content) a.Push(c ? valueAt(*c, ordered, depth + 1) : json::Value());
        return a;
    }
    case yaml::MappingNode: {
        json::Value m = ordered ? json::Record() : json::Object();
        for (const auto& [k, v] : yaml::Pairs(n)) {
            json::Value val = v ? valueAt(*v, ordered, depth + 1) : json::Value();
            if (ordered)
                m.Members().push_back({k ? k->Value : std::string(), std::move(val)});
            else
                m.Set(k ? keyText(*k) : "null", std::move(val));
        }
        return m;
    }
    case yaml::ScalarNode: return scalarValue(n);
    default: return json::Value();
    }
}

// A field's value as a YAML text of its own, its top level always in block form.
std::string fieldText(const yaml::Node& v) {
    yaml::NodePtr copy = yaml::DeepCopy(v);
    yaml::ClearPositions(*copy);
    tidyAt(*copy, 0, 0);
    copy->Style &= ~yaml::FlowStyle;
    try {
        return yaml::Emit(*copy, 2);
    } catch (const yaml::Error&) {
        return {};
    }
}

}  // namespace

json::Value orderedValue(const yaml::Node& n) { return valueAt(n, true, 0); }

json::Value jsonable(const yaml::Node& n) { return valueAt(n, false, 0); }

json::Value BlockInfo::JSON() const {
    json::Value v = json::Record({{"type", Type}});
    if (Short) v.Set("short", true);
    v.Set("line", Line);
    v.Set("end", End);
    v.Set("fields", Fields);
    v.Set("yaml", YAML);
    return v;
}

std::vector<BlockInfo> StudioDoc::info() const {
    std::vector<BlockInfo> out;
    const auto& list = blocks->Content;
    out.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        BlockInfo b;
        const yaml::Node& n = *list[i];
        b.Line = n.Line;
        b.End = i + 1 < list.size() ? list[i + 1]->Line - 1 : 0;
        if (n.Kind == yaml::ScalarNode) {
            b.Type = "text";
            b.Short = true;
            b.Fields.Set("text", n.Value);
        } else if (n.Kind == yaml::MappingNode) {
            for (const auto& [k, v] : yaml::Pairs(n)) {
                const std::string key = k ? k->Value : std::string();
                if (key == "type") {
                    b.Type = v && v->Kind == yaml::ScalarNode ? v->Value : "";
                    continue;
                }
                b.Fields.Set(key, v ? orderedValue(*v) : json::Value());
                // The later of two pairs with one key holds in both maps.
                if (v && v->Kind != yaml::ScalarNode)
                    b.YAML.Set(key, fieldText(*v));
                else
                    b.YAML.Remove(key);
            }
            if (b.Type.empty()) b.Type = "text";
        }
        out.push_back(std::move(b));
    }
    return out;
}

json::Value StudioDoc::settings() const {
    json::Value s = json::Object();
    for (std::string_view key : kSettingKeys)
        if (yaml::NodePtr v = yaml::Lookup(*top, key)) s.Set(key, jsonable(*v));
    return s;
}

}  // namespace studio
