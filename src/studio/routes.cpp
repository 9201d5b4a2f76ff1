// The table of JSON routes. Each entry fixes the path, whether the tab's file is resolved
// first, the body read before the lock, and the operation.
#include <httplib.h>

#include <set>

#include "studio/doc.h"
#include "studio/http.h"
#include "studio/render.h"
#include "studio/templates.h"

namespace studio {

namespace {

// A route whose work this build does not do yet: its request is still checked and decoded
// in full, so that the page learns what is missing rather than what is wrong.
HttpErr notYet(std::string_view what) { return httpErr(501, "this studio can't %s yet", what); }

template <class Record>
Operation decodedOnly(std::string_view what) {
    return [what](Server&, Call& c) -> json::Value {
        readJSON<Record>(c);
        throw notYet(what);
    };
}

json::Value meta(Server& s, Call& c) { return s.meta(c.doc); }

// The render reply of a text; with the strips the page holds, its picture as strips.
json::Value renderReply(Server& s, const DocFile& f, const std::string& yaml,
                        const std::optional<json::Value>& have) {
    if (!have || have->IsNull()) return s.render(f, yaml).JSON();
    if (have->kind() != json::Value::Kind::Array) throw text::Error("have: a list of picture strips");
    std::set<std::string> held;
    for (const json::Value& v : have->Items()) {
        if (v.kind() != json::Value::Kind::String) throw text::Error("have: a list of picture strips");
        held.insert(v.AsString());
    }
    return s.render(f, yaml, &held).JSON();
}

// A new receipt made from a template, rendered; nothing is written.
json::Value fromTemplate(Server& s, Call& c) {
    const TemplateReq r = readJSON<TemplateReq>(c);
    return renderReply(s, c.doc, s.fromTemplate(r.Name, r.Example), r.Have);
}

json::Value templateCheck(Server& s, Call& c) {
    const TemplateCheckReq r = readJSON<TemplateCheckReq>(c);
    return s.templateTarget(r.Name, r.Where).JSON();
}

json::Value saveTemplate(Server& s, Call& c) { return s.saveTemplate(c.doc, readJSON<SaveTemplateReq>(c)); }

json::Value print(Server& s, Call& c) { return s.print(c.doc, readJSON<PrintReq>(c)); }

json::Value render(Server& s, Call& c) {
    const RenderReq r = readJSON<RenderReq>(c);
    return renderReply(s, c.doc, r.YAML, r.Have);
}

// The browser's text with the edits applied in order, then rendered. The edits apply to a
// tree of this request only: the first that fails fails the request, and nothing of the
// others is kept.
json::Value edit(Server& s, Call& c) {
    const EditReq r = readJSON<EditReq>(c);
    StudioDoc d = parseStudioDoc(r.YAML);
    d.ids = s.handwritten(*d.root);
    return renderReply(s, c.doc, d.edit(r.Ops), r.Have);
}

// The disk state of the tab's file, then its lease: the count of other tabs on the file.
json::Value fileState(Server& s, Call& c) {
    FileStateReq r;
    if (c.req.method == "POST") r = readJSON<FileStateReq>(c);
    json::Value reply = s.fileState(c.doc, r.Have);
    reply.Set("others", s.seen(c.doc.rel, r.Tab, r.Hidden));
    return reply;
}

json::Value save(Server& s, Call& c) {
    const SaveReq r = readJSON<SaveReq>(c);
    return s.save(c.doc, r.YAML, r.Base, r.Force);
}

json::Value saveAs(Server& s, Call& c) {
    const SaveAsReq r = readJSON<SaveAsReq>(c);
    return s.saveAs(c.doc, r.Name, r.YAML, r.Overwrite);
}

json::Value files(Server& s, Call& c) { return s.browse(readJSON<FilesReq>(c).Dir); }

json::Value newFile(Server& s, Call& c) {
    const NewFileReq r = readJSON<NewFileReq>(c);
    return s.newFile(r.Dir, r.Name);
}

json::Value upload(Server& s, Call& c) { return s.upload(c.req, c.body); }

}  // namespace

const std::vector<Route>& jsonRoutes() {
    static const std::vector<Route> routes = {
        {"/api/meta", true, 0, meta},
        {"/api/render", true, kMaxJSONBody, render},
        {"/api/edit", true, kMaxJSONBody, edit},
        {"/api/template", true, kMaxJSONBody, fromTemplate},
        {"/api/save", true, kMaxJSONBody, save},
        {"/api/save-as", true, kMaxJSONBody, saveAs},
        {"/api/file-state", true, kMaxJSONBody, fileState},
        {"/api/files", false, kMaxJSONBody, files},
        {"/api/new-file", false, kMaxJSONBody, newFile},
        {"/api/template-check", false, kMaxJSONBody, templateCheck},
        {"/api/save-template", true, kMaxJSONBody, saveTemplate},
        {"/api/print", true, kMaxJSONBody, print},
        {"/api/upload", false, kMaxUploadBody, upload},
    };
    return routes;
}

}  // namespace studio
