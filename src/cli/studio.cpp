// The studio command: the studio module below serves; the front end gives it the command
// line's choices, standard error and the configuration.
#include "cli/commands.h"
#include "cli/errors.h"
#include "cli/process.h"
#include "road/settle.h"
#include "studio/studio.h"

namespace cli {

namespace {

class StudioFrontEnd : public studio::FrontEnd {
public:
    explicit StudioFrontEnd(Opts& o) : o_(o) {}
    void writeErr(std::string_view text) override { proc().writeErr(text); }
    void connectLayers() override {
        // The studio's style and paper are its own; the documents' settings and the
        // configuration files decide the rest.
        o_.style.clear();
        o_.lang.clear();
        o_.paper = 0;
        o_.cfg.reset();
        o_.layersOn = false;
        useLayers(o_);
    }
    const scrivcfg::Config& config() override { return road::conf(o_); }
    road::Run& run() override { return o_; }

private:
    Opts& o_;
};

}  // namespace

void cmdStudio(Opts& o, const Words& args) {
    studio::Options so;
    so.style = o.style;
    so.paper = o.paper;
    so.port = o.port;
    so.lan = o.lan;
    so.noOpen = o.noOpen;
    so.newStudio = o.newStudio;
    so.version = buildInfo().first;
    StudioFrontEnd fe(o);
    studio::Command(so, args, fe);
}

}  // namespace cli
