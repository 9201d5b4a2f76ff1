/*
 * Turns the bytes of the release note into a checked Manifest, or raises an error that says what
 * is wrong. ParseManifest first decodes: readText and readFile copy the fields they know, skip
 * unknown keys and leave defaults where a value is null. It then validates the finished result, so
 * a field that was left out meets the same test as one that was badly written. Nothing is returned
 * until both passes succeed.
 */
#include "update/manifest.h"

#include "json/read.h"
#include "sys/ascii.h"
#include "text/format.h"
#include "update/version.h"

namespace update {

namespace {

std::string_view kindName(const json::Value& v) {
    switch (v.kind()) {
        case json::Value::Kind::Null: return "null";
        case json::Value::Kind::Bool: return "a boolean";
        case json::Value::Kind::Int:
        case json::Value::Kind::Float: return "a number";
        case json::Value::Kind::String: return "a string";
        case json::Value::Kind::Array: return "an array";
        case json::Value::Kind::Object: return "an object";
    }
    return "a value";
}

[[noreturn]] void badJSON(const std::string& why) { throw text::Errorf("latest.json isn't valid JSON: %s", why); }

void needObject(const json::Value& v, std::string_view where) {
    if (v.kind() != json::Value::Kind::Object)
        badJSON(text::Format("json: %s is %s, not an object", where, kindName(v)));
}

// A text field; null leaves it as it was.
void readText(const json::Value& v, std::string_view key, std::string& out) {
    if (v.IsNull()) return;
    if (v.kind() != json::Value::Kind::String) badJSON(text::Format("json: %q is %s, not a string", key, kindName(v)));
    out = v.AsString();
}

// Fills f in place. A null entry leaves it at its defaults, and ParseManifest then refuses it for
// its empty digest.
void readFile(const std::string& name, const json::Value& v, File& f) {
    if (v.IsNull()) return;
    needObject(v, text::Format("files[%q]", name));
    for (const json::Member& m : v.Members()) {
        const std::string key = sys::LowerASCII(m.key);
        if (key == "sha256") {
            readText(m.value, "sha256", f.SHA256);
        } else if (key == "size") {
            if (m.value.IsNull()) continue;
            // Whole numbers only: a fraction, an exponent or more than 64 bits read as floats.
            if (m.value.kind() == json::Value::Kind::Float)
                badJSON(text::Format("json: the size of %q isn't a whole number within 64 bits", name));
            if (m.value.kind() != json::Value::Kind::Int)
                badJSON(text::Format("json: the size of %q is %s, not a number", name, kindName(m.value)));
            f.Size = m.value.AsInt();
        }
    }
}

// 2024 and 2000 are leap years; 1900 and 2100 are not.
bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Accepts a real calendar day written as YYYY-MM-DD. For 2026-02-29 the parts are 2026, 2 and 29,
// February allows 28, and the answer is no; 2028-02-29 passes because leap adds a day.
bool isDate(std::string_view s) {
    if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
    int parts[3] = {0, 0, 0};
    // Start and length of the year, month and day within the ten characters.
    const size_t at[3] = {0, 5, 8}, len[3] = {4, 2, 2};
    for (int i = 0; i < 3; ++i)
        for (size_t j = at[i]; j < at[i] + len[i]; ++j) {
            if (s[j] < '0' || s[j] > '9') return false;
            parts[i] = parts[i] * 10 + (s[j] - '0');
        }
    const int y = parts[0], m = parts[1], d = parts[2];
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month has to be in range before it is used as an index into days.
    if (m < 1 || m > 12 || d < 1) return false;
    return d <= days[m - 1] + (m == 2 && leap(y) ? 1 : 0);
}

// Capital letters are refused as well, so an accepted digest has a single spelling.
bool isHex64(std::string_view s) {
    if (s.size() != 64) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

}  // namespace

std::shared_ptr<const Manifest> ParseManifest(std::string_view bytes) {
    json::Value root;
    try {
        root = json::ReadFirst(bytes);
    } catch (const json::Error& e) {
        badJSON(e.what());
    }
    auto m = std::make_shared<Manifest>();
    // A note that is just null skips decoding, and its empty date fails the checks below at the
    // latest.
    if (!root.IsNull()) {
        needObject(root, "the note");
        // Keys match in any letter case; of several, the last in the text counts.
        for (const json::Member& mem : root.Members()) {
            const std::string key = sys::LowerASCII(mem.key);
            // A later null doesn't undo an earlier string: "Version": "1.2" followed by "version":
            // null keeps 1.2. For "files", null empties the list instead.
            if (key == "version") readText(mem.value, "version", m->Version);
            else if (key == "released") readText(mem.value, "released", m->Released);
            else if (key == "notes_url") readText(mem.value, "notes_url", m->NotesURL);
            else if (key == "files") {
                if (mem.value.IsNull()) {
                    m->Files.clear();
                    continue;
                }
                needObject(mem.value, "\"files\"");
                // Built apart and then moved in, so a second "files" object replaces the first
                // instead of adding to it.
                std::map<std::string, File> files;
                // File names keep their letter case, unlike the keys. A name given twice lands in
                // the same entry, where the later fields overwrite the earlier ones and those it
                // leaves out stay.
                for (const json::Member& f : mem.value.Members()) readFile(f.key, f.value, files[f.key]);
                m->Files = std::move(files);
            }
        }
    }

    try {
        // Called for its error alone; the version is kept as it was written.
        ParseVersion(m->Version);
    } catch (const text::Error& e) {
        throw text::Errorf("latest.json: %s", e.what());
    }
    if (!isDate(m->Released)) throw text::Errorf("latest.json: released %q isn't a date like 2026-11-03", m->Released);
    if (!m->NotesURL.empty() && !m->NotesURL.starts_with("https://") && !m->NotesURL.starts_with("http://"))
        throw text::Errorf("latest.json: notes_url %q isn't a web address", m->NotesURL);
    if (m->Files.empty()) throw text::Error("latest.json lists no files");
    // In byte order of name, so one note always gives one message.
    for (const auto& [name, f] : m->Files) {
        // Refuses names such as "..", ".hidden" and "a/b", so an accepted name joined to a folder
        // stays directly inside it.
        if (name.empty() || name[0] == '.' || name.find_first_of("\\/:") != std::string::npos)
            throw text::Errorf("latest.json: %q isn't a file name", name);
        if (!isHex64(f.SHA256)) throw text::Errorf("latest.json: %s has a bad sha256", name);
        // Zero passes, and it is also what an entry without a size holds.
        if (f.Size < 0) throw text::Errorf("latest.json: %s has a bad size", name);
    }
    return m;
}

}  // namespace update
