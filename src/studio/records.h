#pragma once
// The request records of the JSON routes and the decoder that fills them. A body key fills
// the field whose name it equals, else the one it equals ignoring letter case; other keys
// are ignored; a missing key or null leaves the field as it is.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "json/value.h"

namespace studio {

struct EditOp;

// One field of a record: its name and where its value goes.
struct Field {
    std::string_view name;
    std::variant<std::string*, bool*, int64_t*, std::optional<std::string>*, std::optional<json::Value>*,
                 std::vector<EditOp>*>
        to;
};

// Fills the fields from a JSON object (null fills nothing). Raises text::Error naming the
// field and the kinds on a value of the wrong kind, on a body that is not an object, and on
// two keys that fill one field ("yaml" and "YAML").
void decodeRecord(const json::Value& v, std::span<const Field> fields);

// One edit of an edit request; value keeps its JSON undecoded (none when the key is missing).
struct EditOp {
    std::string Op;
    int64_t At = 0, Index = 0, From = 0, To = 0;
    std::string Path, YAML, Key;
    std::optional<json::Value> Value;
    std::vector<Field> fields() {
        return {{"op", &Op},     {"at", &At},     {"index", &Index}, {"from", &From}, {"to", &To},
                {"path", &Path}, {"yaml", &YAML}, {"key", &Key},     {"value", &Value}};
    }
};

// Have, in the requests that render: the names of the picture strips the page holds; present
// (a list, empty or not), the reply carries the picture as strips.
struct RenderReq {
    std::string YAML;
    std::optional<json::Value> Have;
    std::vector<Field> fields() { return {{"YAML", &YAML}, {"Have", &Have}}; }
};
struct EditReq {
    std::string YAML;
    std::vector<EditOp> Ops;
    std::optional<json::Value> Have;
    std::vector<Field> fields() { return {{"YAML", &YAML}, {"Ops", &Ops}, {"Have", &Have}}; }
};
struct TemplateReq {
    std::string Name, Example;
    std::optional<json::Value> Have;
    std::vector<Field> fields() { return {{"Name", &Name}, {"Example", &Example}, {"Have", &Have}}; }
};
struct SaveReq {
    std::string YAML;
    std::optional<std::string> Base;  // absent when the key is missing or null
    bool Force = false;
    std::vector<Field> fields() { return {{"YAML", &YAML}, {"Base", &Base}, {"Force", &Force}}; }
};
struct SaveAsReq {
    std::string Name, YAML;
    bool Overwrite = false;
    std::vector<Field> fields() { return {{"Name", &Name}, {"YAML", &YAML}, {"Overwrite", &Overwrite}}; }
};
struct FileStateReq {
    std::string Have, Tab;
    bool Hidden = false;
    std::vector<Field> fields() { return {{"Have", &Have}, {"Tab", &Tab}, {"Hidden", &Hidden}}; }
};
struct FilesReq {
    std::string Dir;
    std::vector<Field> fields() { return {{"Dir", &Dir}}; }
};
struct NewFileReq {
    std::string Dir, Name;
    std::vector<Field> fields() { return {{"Dir", &Dir}, {"Name", &Name}}; }
};
struct TemplateCheckReq {
    std::string Name, Where;
    std::vector<Field> fields() { return {{"Name", &Name}, {"Where", &Where}}; }
};
struct SaveTemplateReq {
    std::string Name, Where, Description, YAML;
    bool Force = false;
    std::vector<Field> fields() {
        return {{"Name", &Name}, {"Where", &Where}, {"Description", &Description}, {"YAML", &YAML}, {"Force", &Force}};
    }
};
struct PrintReq {
    std::string YAML, Printer;
    bool Confirm = false, Force = false, NoCut = false;
    std::vector<Field> fields() {
        return {{"YAML", &YAML}, {"Printer", &Printer}, {"Confirm", &Confirm}, {"Force", &Force}, {"noCut", &NoCut}};
    }
};
struct ByeReq {
    std::string Tab;
    std::vector<Field> fields() { return {{"Tab", &Tab}}; }
};

}  // namespace studio
