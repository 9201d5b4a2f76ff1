// The print route: the receipt the editor shows, printed on a printer entry the request
// names, only when the user confirmed it, painted exactly as the editor's picture.
#include <optional>

#include "blocks/document.h"
#include "blocks/render.h"
#include "road/print.h"
#include "road/run.h"
#include "scrivcfg/printer.h"
#include "scrivcfg/scrivcfg.h"
#include "studio/doc.h"
#include "studio/render.h"
#include "studio/server.h"
#include "style/paper.h"
#include "sys/file.h"
#include "sys/path.h"
#include "text/format.h"

namespace studio {

namespace {

// The value of the top mapping's first key of that name, when it is a scalar.
std::string topText(const StudioDoc& d, std::string_view key) {
    if (!d.top || d.top->Kind != yaml::MappingNode) return "";
    const yaml::NodePtr v = yaml::Lookup(*d.top, key);
    return v && v->Kind == yaml::ScalarNode ? v->Value : "";
}

}  // namespace

json::Value Server::print(const DocFile& f, const PrintReq& r) {
    if (!r.Confirm || r.Printer.empty()) throw HttpErr(428, "printing needs confirm: true and the printer's name");
    const scrivcfg::Config& cfg = fe->config();
    const std::vector<std::string> names = cfg.PrinterNames();
    // Only the entry the user saw in the dialog: never a default.
    if (std::find(names.begin(), names.end(), r.Printer) == names.end())
        throw text::Errorf("no printer named %q", r.Printer);
    const scrivcfg::Printer entry = cfg.Printer(r.Printer);

    const StudioDoc d = parseStudioDoc(r.YAML);
    if (topText(d, "kind") == "template") {
        std::string name = topText(d, "name");
        throw text::Errorf("this is a template; save it as a template and print it with scrivlet %s",
                           name.empty() ? "NAME" : name);
    }
    blocks::Document doc = blocks::FromNode(d.root);
    doc.Dir = f.path.empty() ? root : sys::Dir(f.path);
    road::Run& run = fe->run();
    const sys::ReadLog reads;  // the pictures the render reads: a file printer must not replace them
    std::string job;
    int64_t h = 0, w = 0;
    {
        // This receipt's cut choice replaces the command line's for this job only.
        const bool noCut = run.noCut;
        run.noCut = r.NoCut;
        try {
            std::optional<road::JobRows> rows;
            const Painted painted = paint(doc, entry.Paper, [&](int64_t threshold) -> blocks::RowSink& {
                return rows.emplace(run, threshold);
            });
            h = painted.h;
            w = painted.w;
            job = rows->Finish();
        } catch (...) {
            run.noCut = noCut;
            throw;
        }
        run.noCut = noCut;
    }
    // A receipt longer than print sends without force needs the request's force: a runaway
    // document must not empty a roll.
    if (!r.Force && road::overSendLimit(h))
        throw HttpErr(428, text::Format("this receipt is about %s long; printing more than %d m needs force: true",
                                        road::overMetres(h), road::kSendLimitMM / 1000));
    // A receipt wider than the entry's paper is refused as print refuses it; force sends it.
    // The way out is the editor's: its Paper switch (the print dialog offers force only for
    // a receipt too long).
    (void)road::paperFits(entry, "this receipt", w, r.Force, false,
                          text::Format("Choose %d mm under Paper and print again", style::MMFromPaper(entry.Paper)));
    // Nor the file this receipt is saved in.
    road::RefuseInputTarget(entry, f.path.empty() ? std::vector<std::string>{} : std::vector<std::string>{f.path});
    const road::Sent sent = road::send(entry, job);
    json::Value reply = json::Object({{"ok", true},
                                      {"printer", entry.Name},
                                      {"where", entry.Describe()},
                                      {"bytes", static_cast<int64_t>(job.size())},
                                      {"mm", style::MMOfDots(h)}});
    // The studio stopped while this job went out whole (a print queue took it meanwhile):
    // the page is told where it went, as the terminal is.
    if (!sent.Stopped.empty()) reply.Set("note", sent.Stopped);
    return reply;
}

}  // namespace studio
