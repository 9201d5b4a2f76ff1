// The studio command: the studio module below serves; the front end gives it the command
// line's choices, standard error and the configuration. The studio is carried inside the
// program as a shared object of its own (it alone needs cpp-httplib and the TLS and compression
// libraries that come with it) and opened from memory when the command starts, so the program
// stays one file that an update replaces whole.
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "cli/commands.h"
#include "cli/errors.h"
#include "cli/process.h"
#include "road/settle.h"
#include "studio/module.h"
#include "studio/studio.h"
#include "sys/error.h"
#include "sys/fd.h"
#include "sys/file.h"
#include "sys/library.h"

// The module's bytes, placed in the program by the build.
extern "C" const unsigned char scrivlet_studio_module[], scrivlet_studio_module_end[];

namespace cli {

namespace {

// Opens the module once, from an in-memory file, and finds its entry point; raises sys::Error
// saying why the studio can't start. The module stays open for the life of the process.
StudioEntry studioEntry() {
    static const StudioEntry entry = [] {
        try {
            // Once opened, the mapping keeps the bytes: the file is closed on every path.
            const sys::Fd file(memfd_create("scrivlet-studio", MFD_CLOEXEC));
            if (!file) throw sys::Error("memfd_create", "", errno);
            const int fd = file.get();
            sys::WriteAll(fd,
                          std::string_view(reinterpret_cast<const char*>(scrivlet_studio_module),
                                           size_t(scrivlet_studio_module_end - scrivlet_studio_module)),
                          "the studio module");
            static const std::string path = "/proc/self/fd/" + std::to_string(fd);
            static sys::Library module(path.c_str());
            const auto f = sys::Function<StudioEntry>(module, kStudioEntry);
            if (f == nullptr)
                throw sys::Error(!module.Error().empty() ? module.Error() : std::string("no ") + kStudioEntry);
            return f;
        } catch (const sys::Error& e) {
            throw sys::Error("the studio can't be loaded: " + e.Msg());
        }
    }();
    return entry;
}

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
    for (const Command& c : commands()) {
        so.commands.push_back(c.Name);
        for (const std::string& a : c.Aliases)
            if (!a.starts_with("-")) so.commands.push_back(a);
    }
    StudioFrontEnd fe(o);
    studioEntry()(&so, &args, &fe);
}

}  // namespace cli
