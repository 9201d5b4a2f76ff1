#include "cli/report.h"

#include "blocks/template.h"

#include "cli/errors.h"
#include "cli/process.h"
#include "json/write.h"
#include "road/problems.h"
#include "sys/error.h"

namespace cli {

void writeJSON(const json::Value& v, bool oneLine) {
    json::WriteOptions w;
    if (oneLine) w.indent = 0;
    // A failed write is raised where it happens; the run ends with it as an output error.
    proc().writeOut(json::Write(v, w));
}

void result(const Opts& o, const json::Value& fields, const std::string& line) {
    if (o.json) {
        writeJSON(fields, o.jsonLines);
        return;
    }
    try {
        proc().writeErr(line + "\n");
    } catch (const sys::Error& e) {
        throw fail(Exit::IO, "%v", e.what());
    }
}

std::vector<blocks::Error> asErrors(const std::exception_ptr& err) {
    if (auto list = road::Listed(err)) return std::move(*list);
    if (const auto* inv = text::As<InvalidError>(err)) return {blocks::Error("", 0, text::Message(inv->Cause()))};
    return road::Problems(err);
}

json::Value errList(const std::vector<blocks::Error>& errs) { return road::ProblemsJSON(errs); }

void report(const Opts& o, const std::exception_ptr& err, int code) {
    if (text::Is<Quiet>(err)) return;
    if (o.json) {
        try {
            json::WriteOptions w;
            if (o.jsonLines) w.indent = 0;
            proc().writeOut(json::Write(
                json::Object({{"ok", false}, {"exit", code}, {"errors", errList(asErrors(err))}}), w));
            return;
        } catch (const std::exception&) {
            // Standard output is what failed: the reason goes where it can still be read.
        }
    }
    try {
        proc().writeErr("scrivlet: " + text::Message(err) + "\n");
    } catch (const std::exception&) {
    }
}

}  // namespace cli
