#pragma once
// The JSON Schema (draft 2020-12) of documents, for editors and agents. It is built from the
// kind registry, the aliases and the same field tables the decoder reads, so the two never
// disagree about names, aliases, allowed words, defaults or required fields; only the value
// types that read their own node say in a few lines what they accept (their jsonSchema).
// The decoder never reads it. Every call builds a new tree.
#include <string>
#include <string_view>

#include "blocks/fields.h"
#include "json/value.h"

namespace blocks {

// The schema of a document: its fields, one entry of $defs per kind, a block and a block list.
json::Value Schema();
// The schema as indented JSON text with sorted keys, "<" and ">" escaped, ending in a newline.
std::string SchemaJSON();

// The object schema of a record: its fields with aliases, no other key, the required ones.
json::Value objectOf(const FieldTable& t);
// The schema of one value of the type.
json::Value typeSchema(const TypeDesc& t);
// A documented default as the schema writes it: a switch, a number, or the text.
json::Value defaultValue(std::string_view def, const TypeDesc& t);

}  // namespace blocks
