#pragma once
// Helpers shared by the files of the configuration module; not for other modules.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "scrivcfg/scrivcfg.h"
#include "yaml/yaml.h"

namespace scrivcfg {

// The project rule: what a project's settings may name.
const sys::Env& envOf(const Config& cfg);
// The path made absolute against the working folder; as it stands when that can't be told.
std::string absolute(const Config& cfg, const std::string& path);
// The file a path leads to, every link and ".." followed, for a path that may not exist yet:
// the longest part that exists resolved and the rest added. None when that can't be told (a
// link to nothing would make its file wherever it points).
std::optional<std::string> resolved(const std::string& path);
// The folder that holds the project layer's .scrivlet/, absolute.
std::string projectFolder(const Config& cfg, const Layer& project);
// Whether an absolute path leads inside the folder, links and ".." followed; the folder
// itself counts only when itself is set.
bool within(const std::string& path, const std::string& folder, bool itself);
// The user's own settings file, for messages that say how to allow something.
std::string ownSettingsFile(const Config& cfg);

// Reading trees.
// The value of key in node (documents and aliases passed through), or null.
yaml::NodePtr child(const yaml::NodePtr& node, std::string_view key);
// child for each part of a dotted key.
yaml::NodePtr lookup(const yaml::NodePtr& tree, std::string_view key);
// The text of the key's scalar value; empty when missing, null or not a scalar.
std::string scalarAt(const yaml::NodePtr& mapping, std::string_view key);
bool isNull(const yaml::Node& n);
// The text as it stands when all of it prints, else quoted as %q quotes it, so that a message
// shows a NUL, a line break or an escape sequence rather than ending or acting on it.
std::string readable(std::string_view s);
// A value in a message: a scalar's text quoted, else "a list" or "a mapping".
std::string shownValue(const yaml::Node& n);
// What a switch's text says: 1, on, yes, true or 0, no, off, false in any case; none for
// any other text.
std::optional<bool> switchValue(std::string_view s);
// A decimal integer with an optional sign, of any length.
bool isDecimal(std::string_view s);

// Building trees.
// A scalar tagged "!!int" for a decimal integer, "!!bool" for true or false, else "!!str".
yaml::NodePtr scalar(std::string text);
// Places value at the key path inside mapping, making mappings on the way.
void set(yaml::Node& mapping, const std::vector<std::string>& path, yaml::NodePtr value);
// A tree of the dotted keys (null for none); origins[key] = origin(key).
yaml::NodePtr fromKeys(const std::map<std::string, std::string>& keys,
                       std::map<std::string, std::string>& origins,
                       const std::function<std::string(const std::string&)>& origin);
// A new mapping: second laid over first, nested mappings merged; neither input changes.
yaml::NodePtr merge(const yaml::NodePtr& first, const yaml::NodePtr& second);
// A value as `config which` shows it: a scalar's text, else one line of flow YAML.
std::string show(const yaml::Node& value);
// Calls visit with the dotted key of every leaf (a value that is not a mapping).
void leaves(const yaml::NodePtr& node, const std::string& prefix,
            const std::function<void(const std::string&)>& visit);
// BASE.yaml, else BASE.yml, when it is there and not a folder; else empty.
std::string yamlFile(const std::string& base);

// A whole-number setting of the print job and the values a printer takes for it.
struct NumberRange {
    std::string_view Key;
    int64_t Min = 0;
    int64_t Max = 0;
    // The value used for one below Min; none: the reader's default.
    std::optional<int64_t> Below;
};

// output.feed_after, output.cut_feed, output.band_height and output.threshold with their ranges.
const std::vector<NumberRange>& OutputNumbers();
// The row of OutputNumbers for the key; null for any other key.
const NumberRange* OutputNumber(std::string_view key);

// How a written whole-number setting of OutputNumbers is taken: its value within the range
// and, when the text is not taken as it stands, the reason ("300 is outside 1 to 255, so 255
// is used", "\"abc\" isn't a whole number, so it is not used"), without the key or place.
// def is the reader's default; none names it "the default".
struct rangedNumber {
    std::optional<int64_t> Value;  // none: not a whole number
    std::string Why;
};
rangedNumber ranged(const NumberRange& r, const yaml::Node& value, std::optional<int64_t> def);

// The pacing settings of a printer entry and the values a printer takes for them: the USB and
// file connections send a job chunk_size bytes at a time, chunk_delay seconds apart.
struct ChunkLimit {
    std::string_view Key;
    double Min = 0;
    double Max = 0;
    std::string_view Unit;  // for messages: "bytes", "seconds"
};
// chunk_size and chunk_delay with their ranges; a chunk_size of 0 or less stays the
// connection's own (4096 bytes on USB, a file's job in one piece).
const std::vector<ChunkLimit>& ChunkLimits();
const ChunkLimit& chunkLimit(std::string_view key);
// No receipt printer prints slower than this, some 7 mm of a full-width picture a second: a
// pause longer than its chunk takes at this speed only makes the job slower, so the pause is
// bounded by it too.
inline constexpr double kSlowestBytesPerSecond = 4096;
// The chunk size a pause is measured against when the entry leaves it to the connection.
inline constexpr int64_t kUsualChunk = 4096;

// chunk_size and chunk_delay as the connection takes them (read by its own number rules), and
// for each brought within ChunkLimits the reason ("1 is outside 64 to 1048576 bytes, so 64 is
// used"), without the key or place. A value that isn't a number is left alone: the connection
// refuses it.
struct pacedChunks {
    std::optional<int64_t> Size;  // set when changed
    std::optional<double> Delay;  // set when changed
    std::vector<std::pair<std::string, std::string>> Why;  // key and reason
};
pacedChunks paced(const yaml::NodePtr& entry);

// The entry of the merged printers: mapping by that name, its path placed as a print places it;
// null when there is none.
yaml::NodePtr mergedEntry(const Config& cfg, std::string_view name);
// Why a file printer's job can't be written where its path says, seen before trying: the folder
// is missing or no folder, or the path is a folder. None for other types, standard output and
// devices (a device comes and goes with its printer).
std::optional<std::string> fileTargetProblem(const Config& cfg, const Printer& p);

// The doctor's findings on the top level of one file layer's settings: unknown keys and
// sub-keys, and a paper that is neither 80 nor 58.
std::vector<Finding> unknownKeys(const Layer& layer);

// The older tool's settings tree in this program's keys.
yaml::NodePtr fromLegacy(const yaml::NodePtr& root);

// The start-up tables.
struct knownSetting {
    std::string_view key;
    std::vector<std::string_view> sub;  // allowed sub-keys, in the order messages name them
};
const std::vector<knownSetting>& knownSettings();
// Printer type to the fields of that type, and to the fields an entry must have.
const std::map<std::string, std::vector<std::string>, std::less<>>& printerFields();
const std::map<std::string, std::vector<std::string>, std::less<>>& requiredFields();
// The flag that sets a setting from the command line ("--offline" for fonts.offline, else
// "--" and the key), for saying where a value came from.
std::string flagOf(std::string_view key);
// The settings that are switches (true or false), as their readers take them.
const std::vector<std::string_view>& switchSettings();
// Environment variable to the setting it sets.
const std::map<std::string, std::string, std::less<>>& envSettings();

}  // namespace scrivcfg
