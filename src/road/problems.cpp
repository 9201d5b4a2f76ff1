/*
 * Turns a caught exception into a list of problems and that list into JSON; an exception of no
 * listed kind still yields one problem through its message text.
 */
#include "road/problems.h"

#include "blocks/template.h"
#include "text/error.h"

namespace road {

std::optional<std::vector<blocks::Error>> Listed(const std::exception_ptr& err) {
    if (const auto* list = text::As<blocks::Errors>(err)) return list->List;
    if (const auto* one = text::As<blocks::Error>(err)) return std::vector<blocks::Error>{*one};
    // A template error with an empty list falls through to nullopt, so Problems reports its
    // message instead of returning no problems.
    if (const auto* t = text::As<blocks::TemplateError>(err); t != nullptr && !t->List.empty()) return t->List.List;
    return std::nullopt;
}

std::vector<blocks::Error> Problems(const std::exception_ptr& err) {
    if (auto list = Listed(err)) return std::move(*list);
    return {blocks::Error("", 0, text::Message(err))};
}

json::Value ProblemsJSON(const std::vector<blocks::Error>& errs) {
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

}  // namespace road
