// The vocabulary of config.yaml: known settings, printer fields and the environment
// variables that set settings. Built once, never changed.
#include "scrivcfg/internal.h"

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
