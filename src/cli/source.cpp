#include "cli/errors.h"
#include "cli/road.h"
#include "scrivcfg/settle.h"

namespace cli {

void useLayers(Opts& o) {
    if (o.layersOn) return;
    scrivcfg::conf(o);
    o.layersOn = true;
}

bool userTemplate(Opts& o, const std::string& word) {
    try {
        useLayers(o);
    } catch (const std::exception&) {
        return false;
    }
    return false;
}

std::vector<std::string> templateNames() { return {}; }

bool lookupTemplate(Opts& o, const std::string& src, const Words& words, Source& out) { return false; }

Source fromTemplateSource(Opts& o, const std::string& src, const Words& words, const std::string& bytes,
                          const std::string& name) {
    throw fail(1, "templates are not built yet");
}

Source plainSource(Opts& o, const std::string& text) { throw fail(1, "plain text needs the text template, which is not built yet"); }

}  // namespace cli
