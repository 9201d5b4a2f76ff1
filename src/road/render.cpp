// The render step of the road.
#include "road/render.h"

#include "blocks/render.h"
#include "pil/budget.h"
#include "render/chain.h"
#include "road/errors.h"
#include "road/fonts.h"
#include "road/settle.h"
#include "text/strings.h"

namespace road {

namespace {

// The warnings of a screen page with its solid-fill warnings judged on paper instead: the
// screen shows pictures in smooth grey, which the print dithers, so the page at print scale
// is rendered to say what the print holds.
std::vector<blocks::Error> printedFills(const blocks::Document& doc, const blocks::Options& opts,
                                        std::vector<blocks::Error> screen) {
    blocks::Options print = opts;
    print.Screen = 0;
    print.Probe = nullptr;
    std::vector<blocks::Error> out;
    for (blocks::Error& w : screen)
        if (!blocks::SolidFillWarning(w)) out.push_back(std::move(w));
    // Only its warnings are wanted: its rows go nowhere.
    blocks::NoRows none;
    for (blocks::Error& w : blocks::RenderTo(doc, print, none).Warnings)
        if (blocks::SolidFillWarning(w)) out.push_back(std::move(w));
    return out;
}

// The font chain installed, the render, and the missing characters and unusable font files
// added to its warnings.
template <class Result, class RenderFn>
Result withFonts(Run& run, RenderFn render) {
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
    Result out = render();
    const std::vector<std::string> missing = glyphWarnings(run.strict);
    if (run.strict && !missing.empty()) throw fail(Exit::MissingCharacters, "--strict: %s", text::Join(missing, "\n"));
    for (const std::string& m : missing) out.warnings.push_back(blocks::Error("", 0, m));
    for (std::string& u : unusable) out.warnings.push_back(blocks::Error("", 0, std::move(u)));
    return out;
}

// A screen page is rendered twice (its warnings judged on paper): both renders spend one
// work budget, the page's.
blocks::Options withBudget(const blocks::Options& opts, pil::Budget& own) {
    blocks::Options o = opts;
    if (o.Work == nullptr) o.Work = &own;
    return o;
}

}  // namespace

Page renderDoc(Run& run, const blocks::Document& doc, const blocks::Options& given) {
    pil::Budget own;
    const blocks::Options opts = withBudget(given, own);
    return withFonts<Page>(run, [&] {
        blocks::Rendered r = blocks::Render(doc, opts);
        if (opts.Screen > 1) r.Warnings = printedFills(doc, opts, std::move(r.Warnings));
        return Page{std::move(r.Page), std::move(r.Warnings)};
    });
}

PageRows renderRows(Run& run, const blocks::Document& doc, const blocks::Options& given, blocks::RowSink& sink) {
    pil::Budget own;
    const blocks::Options opts = withBudget(given, own);
    return withFonts<PageRows>(run, [&] {
        blocks::RenderedRows r = blocks::RenderTo(doc, opts, sink);
        if (opts.Screen > 1) r.Warnings = printedFills(doc, opts, std::move(r.Warnings));
        return PageRows{r.W, r.H, std::move(r.Warnings)};
    });
}

}  // namespace road
