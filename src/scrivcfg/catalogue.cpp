// The vocabulary of config.yaml: known settings, printer fields and the environment
// variables that set settings. Built once, never changed.
#include "scrivcfg/internal.h"
#include "text/format.h"

namespace scrivcfg {

const std::vector<knownSetting>& knownSettings() {
    static const std::vector<knownSetting> table = {
        {"style", {}},
        {"lang", {}},
        {"paper", {}},
        {"brand", {}},
        {"printer", {}},
        {"printers", {}},
        {"mascot", {}},
        {"update_check", {}},
        {"output", {"cut", "feed_after", "cut_feed", "band_height", "threshold"}},
        {"fonts", {"fallback", "scripts", "system", "dir", "mirror", "offline"}},
    };
    return table;
}

const std::vector<NumberRange>& OutputNumbers() {
    static const std::vector<NumberRange> table = {
        // ESC d feeds at most 255 lines in one command, already about a metre of paper; a
        // larger count only makes a job of gigabytes.
        {"output.feed_after", 0, 255, 0},
        // The n of GS V B is one byte.
        {"output.cut_feed", 0, 255, 0},
        // GS v 0 carries a band's height in two bytes; 0 means the default of 256 rows.
        {"output.band_height", 0, 65535, 256},
        // A grey level: 256 or more would ink every pixel, 0 or less none.
        {"output.threshold", 1, 255, std::nullopt},
    };
    return table;
}

const std::vector<ChunkLimit>& ChunkLimits() {
    static const std::vector<ChunkLimit> table = {
        // A USB packet is 64 bytes; smaller pieces only multiply the transfers, and with a
        // pause between them a receipt took an hour.
        {"chunk_size", 64, 1 << 20, "bytes"},
        // A printer that needs a rest between pieces needs a fraction of a second; a longer
        // pause held the job for hours.
        {"chunk_delay", 0, 1, "seconds"},
    };
    return table;
}

const ChunkLimit& chunkLimit(std::string_view key) {
    for (const ChunkLimit& c : ChunkLimits())
        if (c.Key == key) return c;
    throw Error(text::Format("no limits for %s", key));
}

const NumberRange* OutputNumber(std::string_view key) {
    for (const NumberRange& r : OutputNumbers())
        if (r.Key == key) return &r;
    return nullptr;
}

std::vector<std::string> SettingNames() {
    std::vector<std::string> names;
    for (const knownSetting& s : knownSettings()) {
        names.emplace_back(s.key);
        for (std::string_view sub : s.sub) names.push_back(std::string(s.key) + "." + std::string(sub));
    }
    return names;
}

const std::map<std::string, std::vector<std::string>, std::less<>>& printerFields() {
    static const std::map<std::string, std::vector<std::string>, std::less<>> table = {
        {"usb", {"vendor_id", "product_id"}},
        {"network", {"host", "port"}},
        {"serial", {"port", "baudrate"}},
        {"cups", {"queue"}},
        {"file", {"path"}},
        {"windows", {"name"}},
    };
    return table;
}

const std::map<std::string, std::vector<std::string>, std::less<>>& requiredFields() {
    static const std::map<std::string, std::vector<std::string>, std::less<>> table = {
        {"usb", {}},
        {"network", {"host"}},
        {"serial", {"port"}},
        {"cups", {"queue"}},
        {"file", {"path"}},
        {"windows", {"name"}},
    };
    return table;
}

std::string flagOf(std::string_view key) {
    // The switch is named for what it does, not for where its setting sits.
    if (key == "fonts.offline") return "--offline";
    return "--" + std::string(key);
}

const std::vector<std::string_view>& switchSettings() {
    static const std::vector<std::string_view> table = {"update_check", "output.cut", "fonts.system", "fonts.offline"};
    return table;
}

const std::map<std::string, std::string, std::less<>>& envSettings() {
    static const std::map<std::string, std::string, std::less<>> table = {
        {"SCRIVLET_STYLE", "style"},
        {"SCRIVLET_LANG", "lang"},
        {"SCRIVLET_PAPER", "paper"},
        {"SCRIVLET_PRINTER", "printer"},
        {"SCRIVLET_MASCOT", "mascot"},
        {"SCRIVLET_OFFLINE", "fonts.offline"},
        {"SCRIVLET_FONTS_MIRROR", "fonts.mirror"},
    };
    return table;
}

}  // namespace scrivcfg
