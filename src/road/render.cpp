// The render step of the road.
#include "road/render.h"

#include "blocks/render.h"
#include "render/canvas.h"
#include "render/chain.h"
#include "road/errors.h"
#include "road/fonts.h"
#include "road/settle.h"
#include "text/strings.h"

namespace road {

Page renderDoc(Run& run, const blocks::Document& doc, const blocks::Options& opts) {
    std::vector<std::string> unusable;
    try {
        const scrivcfg::Config& cfg = conf(run);
        const sys::Env& env = run.env ? *run.env : sys::ProcessEnv();
        render::SetChain(fontChain(cfg, env));
        unusable = fontFileWarnings(cfg, env);
    } catch (const std::exception&) {
        // Without a configuration the chain stays as it was.
    }
    // Characters missed before this render are not this render's business.
    (void)glyphWarnings();
    blocks::Rendered r;
    try {
        r = blocks::Render(doc, opts);
    } catch (const render::PageTooLong& e) {
        // The document is fine; the page it makes is too long to hold.
        throw fail(1, "%s", e.what());
    }
    Page page{std::move(r.Page), std::move(r.Warnings)};
    const std::vector<std::string> missing = glyphWarnings();
    if (run.strict && !missing.empty()) throw fail(5, "--strict: %s", text::Join(missing, "\n"));
    for (const std::string& m : missing) page.warnings.push_back(blocks::Error("", 0, m));
    for (std::string& u : unusable) page.warnings.push_back(blocks::Error("", 0, std::move(u)));
    return page;
}

}  // namespace road
