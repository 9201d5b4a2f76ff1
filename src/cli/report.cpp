#include "cli/report.h"

#include "blocks/template.h"

#include "cli/errors.h"
#include "cli/process.h"
#include "json/write.h"

namespace cli {

void writeJSON(const json::Value& v) {
    try {
        proc().writeOut(json::Write(v));
    } catch (const std::exception&) {
        // Output failures change neither the exit code nor anything else.
    }
}

void result(const Opts& o, const json::Value& fields, const std::string& line) {
    if (o.json) {
        writeJSON(fields);
        return;
    }
    try {
        proc().writeErr(line + "\n");
    } catch (const std::exception&) {
    }
}

std::vector<blocks::Error> asErrors(const std::exception_ptr& err) {
    if (const auto* list = text::As<blocks::Errors>(err)) return list->List;
    if (const auto* one = text::As<blocks::Error>(err)) return {*one};
    if (const auto* t = text::As<blocks::TemplateError>(err); t != nullptr && !t->List.empty()) return t->List.List;
    if (const auto* inv = text::As<InvalidError>(err)) return {blocks::Error("", 0, text::Message(inv->Cause()))};
    return {blocks::Error("", 0, text::Message(err))};
}

json::Value errList(const std::vector<blocks::Error>& errs) {
    json::Value list = json::Array();
    for (const blocks::Error& e : errs) {
        json::Value item = json::Object({{"message", e.Msg}});
        if (!e.Path.empty()) item.Set("path", e.Path);
        if (e.Line > 0) item.Set("line", e.Line);
        if (!e.Hint.empty()) item.Set("hint", e.Hint);
        list.Push(std::move(item));
    }
    return list;
}

void report(const Opts& o, const std::exception_ptr& err, int code) {
    if (text::Is<Quiet>(err)) return;
    if (o.json) {
        writeJSON(json::Object({{"ok", false}, {"exit", code}, {"errors", errList(asErrors(err))}}));
        return;
    }
    try {
        proc().writeErr("scrivlet: " + text::Message(err) + "\n");
    } catch (const std::exception&) {
    }
}

}  // namespace cli
