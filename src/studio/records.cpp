/*
 * Copies a JSON object into C++ variables through a table of names and typed pointers.
 * decodeRecord matches each member to a field and hands it to fill, which picks the conversion by
 * the pointer's type and comes back to decodeRecord for the entries of an edit list. A mismatch
 * throws an error worded for the sender. Fields filled before the throw keep their new values, so
 * a caller should drop the whole record on failure.
 */
#include "studio/records.h"

#include "text/error.h"
#include "text/format.h"

namespace studio {

namespace {

using Kind = json::Value::Kind;

// Folds A to Z only; other bytes, those of UTF-8 letters included, must match exactly, whatever
// the locale.
bool sameLetters(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

const char* kindName(const json::Value& v) {
    switch (v.kind()) {
        case Kind::Null: return "null";
        case Kind::Bool: return "true or false";
        case Kind::Int:
        case Kind::Float: return "a number";
        case Kind::String: return "a text";
        case Kind::Array: return "a list";
        case Kind::Object: return "an object";
    }
    return "a value";
}

// Marked noreturn because fill goes straight on to read the value after its kind checks.
[[noreturn]] void wrong(std::string_view key, std::string_view want, const json::Value& v) {
    throw text::Error(text::Format("%s must be %s, not %s", key, want, kindName(v)));
}

void fill(std::string_view key, const json::Value& v, const Field& f) {
    std::visit(
        [&](auto* to) {
            using T = std::remove_pointer_t<decltype(to)>;
            // Null resets this type, while for the plain types below it leaves the variable as it
            // was. Both optional cases must therefore come before the general null test.
            if constexpr (std::is_same_v<T, std::optional<std::string>>) {
                if (v.IsNull()) to->reset();
                else if (v.kind() == Kind::String) *to = v.AsString();
                else wrong(key, "a text", v);
                return;
            }
            if constexpr (std::is_same_v<T, std::optional<json::Value>>) {
                *to = v;  // kept as it is, null included
                return;
            }
            if (v.IsNull()) return;
            if constexpr (std::is_same_v<T, std::string>) {
                if (v.kind() != Kind::String) wrong(key, "a text", v);
                *to = v.AsString();
            } else if constexpr (std::is_same_v<T, bool>) {
                if (v.kind() != Kind::Bool) wrong(key, "true or false", v);
                *to = v.AsBool();
            } else if constexpr (std::is_same_v<T, int64_t>) {
                // A number of kind Float is refused, not rounded.
                if (v.kind() != Kind::Int) wrong(key, "a whole number", v);
                *to = v.AsInt();
            } else if constexpr (std::is_same_v<T, std::vector<EditOp>>) {
                if (v.kind() != Kind::Array) wrong(key, "a list", v);
                // The list gets its full size before any pointers into it are taken, since growing
                // it later would move the entries that fields() points to. Whatever it held before
                // is dropped.
                to->assign(v.Items().size(), EditOp{});
                for (std::size_t i = 0; i < v.Items().size(); ++i) {
                    const json::Value& item = v.Items()[i];
                    // A null entry is let through and leaves a default EditOp in its place, so the
                    // later entries keep their positions.
                    if (!item.IsNull() && item.kind() != Kind::Object)
                        wrong(text::Format("%s[%d]", key, i), "an object", item);
                    const std::vector<Field> fs = (*to)[i].fields();
                    decodeRecord(v.Items()[i], fs);
                }
            }
        },
        f.to);
}

}  // namespace

// Null counts as an empty record and changes nothing. Keys that match no field are ignored, so
// newer senders may add some.
void decodeRecord(const json::Value& v, std::span<const Field> fields) {
    if (v.IsNull()) return;
    if (v.kind() != Kind::Object) throw text::Error(text::Format("a request must be an object, not %s", kindName(v)));
    // Keys in other letter cases fill one field: two of them are a key given twice.
    std::vector<std::string_view> filled(fields.size());
    for (const json::Member& m : v.Members()) {
        const Field* to = nullptr;
        // An exact name wins over one that differs in letter case, whatever the order of the
        // table; the looser search runs only when this one finds nothing.
        for (const Field& f : fields)
            if (f.name == m.key) to = &f;
        if (to == nullptr)
            for (const Field& f : fields)
                if (to == nullptr && sameLetters(f.name, m.key)) to = &f;
        if (to == nullptr) continue;
        // The slot is found by the field's position in the table. With "port" and "Port" in one
        // object, both lead to the same slot, and the second finds it taken.
        std::string_view& first = filled[size_t(to - fields.data())];
        if (!first.empty())
            throw text::Error(text::Format("%q and %q are one key given twice", first, m.key));
        first = m.key;
        fill(m.key, m.value, *to);
    }
}

}  // namespace studio
