#pragma once
// The front end's bridge to the configuration: loading it once per run from the command
// line's options, and settling the render options of each render out of the command line,
// the environment, the settings files and the document. Also the path rules of
// path-valued settings.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "blocks/options.h"
#include "locale/locale.h"
#include "scrivcfg/scrivcfg.h"

namespace scrivcfg {

// An error that carries the process exit code; its text is the inner error's.
class ExitError : public text::Error {
public:
    ExitError(int code, const std::string& msg, std::exception_ptr cause = nullptr)
        : text::Error(msg, std::move(cause)), Code(code) {}
    int Code;
};

// The fields of the command line's options record that the configuration reads, and the
// configuration once loaded.
struct Run {
    std::string style, lang, printer;  // empty when not given
    int64_t paper = 0;                 // 0 when not given
    bool offline = false;
    std::string config, projectDir;
    bool noProject = false;
    std::string mascot, dir, seed;
    std::map<std::string, std::string> tune;  // --tune pairs

    // Set by conf: the configuration of this run and the existing assets/ folders of its
    // layers (absolute, highest layer first), which the front end installs as the
    // process-wide asset folders of the document engine.
    std::optional<Config> cfg;
    std::vector<std::string> assetDirs;
    bool layersOn = false;

    // The environment and the clock; null and empty mean the process's and the system's.
    const sys::Env* env = nullptr;
    std::function<std::chrono::system_clock::time_point()> now;
};

// The settings a document may leave unset and settle fills in.
struct DocSettings {
    std::string& style;
    std::string& lang;
    int64_t& paper;
};

// The configuration of this run, loaded on the first call. Raises ExitError 1 when it
// cannot be loaded and 2 when a settings file does not parse (then nothing is kept).
const Config& conf(Run& run);

// The render options of one render; fills in the document's missing style, language and
// paper. printerPaper is the chosen printer entry's paper, 0 when not printing.
blocks::Options settle(Run& run, DocSettings doc, int64_t printerPaper);

// The built-in locale files with each layer's locales/ folder added, lowest layer first.
std::shared_ptr<const locale::Set> locales(const Config& cfg);

// The assets/ folder of each layer that has one, absolute, highest layer first.
std::vector<std::string> assetDirs(const Config& cfg, const sys::Env& env = sys::ProcessEnv());

// The brand kit finder bound to this configuration: brands/NAME.yaml of the highest layer
// (NAME.yaml before NAME.yml), read on every call. Names holding "/", "\" or ".." are
// refused, so a document cannot reach outside the brands/ folders.
blocks::BrandFinder brands(const Config& cfg, std::vector<std::string> assets);

// The mascot picture: --mascot, else the mascot setting relative to the file that set it;
// absolute; empty when none.
std::string mascot(const Run& run, const Config& cfg);

// A path from a setting: "~/" expanded; a relative path from a settings file joined to
// that file's folder; from the command line or environment (or no layer) left relative
// to the working folder.
std::string relTo(std::string_view path, const Layer* layer,
                  const sys::Env& env = sys::ProcessEnv());
// "~/..." in the home folder; anything else unchanged.
std::string expandHome(std::string_view path, const sys::Env& env = sys::ProcessEnv());
// For display: a path inside the home folder with "~" in its place.
std::string home(std::string_view path, const sys::Env& env = sys::ProcessEnv());

}  // namespace scrivcfg
