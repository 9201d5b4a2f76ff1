// Templates from the studio: a new receipt made from any template the program knows, and
// the receipt being edited saved as a template of the user's own, which is at once a command
// of the program and a starting point here.
#include <re2/re2.h>

#include <algorithm>

#include "blocks/files.h"
#include "blocks/template.h"
#include "road/run.h"
#include "scrivcfg/scrivcfg.h"
#include "scrivtmpl/scrivtmpl.h"
#include "studio/doc.h"
#include "studio/server.h"
#include "studio/templates.h"
#include "sys/error.h"
#include "sys/file.h"
#include "sys/path.h"
#include "text/format.h"
#include "text/strings.h"

namespace studio {

namespace {

// Counts a name as built in if it is a template, a preset or a shortcut; templateTarget adds a
// note for such a name and doesn't refuse it.
bool builtinName(const std::string& name) {
    return scrivtmpl::Builtin(name) != nullptr || scrivtmpl::Presets().contains(name) ||
           std::ranges::find(scrivtmpl::kShortcuts, name) != scrivtmpl::kShortcuts.end();
}

// One to 48 characters, the first a letter or digit: shop_receipt passes, _shop doesn't. With no
// dot or slash allowed, templateTarget can make a file name of it that stays in the templates
// folder. Compiled once, at the first call.
const re2::RE2& nameRule() {
    static const re2::RE2 re("^[a-z0-9][a-z0-9_-]{0,47}$");
    return re;
}

yaml::NodePtr text(std::string s) { return yaml::NewScalar(std::move(s), "!!str"); }

// Sets the key of the mapping to a text: the existing pair's value replaced, else added last.
void setText(yaml::Node& m, std::string_view key, const std::string& value) {
    // Content holds keys and values in turn, so a value sits one past its key: key at 2, value at
    // 3.
    const int i = yaml::KeyIndex(m, key);
    if (i >= 0) {
        m.Content[std::size_t(i) + 1] = text(value);
        return;
    }
    m.Content.push_back(text(std::string(key)));
    m.Content.push_back(text(value));
}

}  // namespace

// Gives the text of a new receipt: the template is expanded with the named example's data, or with
// an empty mapping, and the result is wrapped in a StudioDoc to be written out.
std::string Server::fromTemplate(const std::string& name, const std::string& example) {
    const scrivtmpl::Found found = scrivtmpl::Lookup(name);
    if (!found.Template) throw text::Errorf("no template %q", name);
    yaml::NodePtr params = yaml::NewMapping();
    if (!example.empty()) {
        const std::optional<yaml::NodePtr> data = scrivtmpl::Example(name, example);
        // No value means there is no such example; a null node inside means one without data, and
        // the empty mapping stays.
        if (!data) throw text::Errorf("template %s has no example %q", name, example);
        if (*data) params = *data;
    }
    yaml::NodePtr expanded;
    try {
        expanded = scrivtmpl::Expand(name, params);
    } catch (const std::exception& e) {
        throw text::Errorf("%s needs some data: %v", name, e.what());
    }
    expanded = yaml::Follow(expanded);
    yaml::ClearPositions(*expanded);
    StudioDoc d;
    d.root = yaml::NewDocument(expanded);
    d.top = expanded;
    d.blocks = yaml::NewSequence();  // not the document's: no rule of the block list applies
    return d.String();
}

// Checks the name and works out where its file goes, writing nothing itself. A bad name raises
// before the configuration is asked for; a file already there or a built-in of the same name is
// only reported, in exists and notes.
TemplateTarget Server::templateTarget(const std::string& rawName, const std::string& where) {
    TemplateTarget t;
    t.name = std::string(text::TrimSpace(rawName));
    if (!re2::RE2::FullMatch(t.name, nameRule()))
        throw text::Error("a template name is lower-case letters, digits, - and _ (like standup or shop_receipt)");
    if (t.name.starts_with("x-")) throw text::Error("x- names are blocks, not templates; pick another name");
    // A template named as a command could never run.
    if (std::find(commands.begin(), commands.end(), t.name) != commands.end())
        throw text::Errorf("%s is a scrivlet command; pick another name", t.name);

    const scrivcfg::Config& cfg = fe->config();
    const road::Run& run = fe->run();
    const sys::Env& env = run.env != nullptr ? *run.env : sys::ProcessEnv();
    // Whatever isn't exactly global, an empty string too, means project.
    t.where = where == "global" ? "global" : "project";
    std::string dir;
    bool found = false;
    for (const scrivcfg::Layer& l : cfg.Layers) {
        if (l.Name != t.where) continue;
        dir = l.Dir;
        found = true;
        break;
    }
    // A project without a layer gets .scrivlet under its folder, or under the current one; a
    // missing global layer leaves dir empty and is refused below.
    if (!found && t.where == "project")
        dir = sys::Join(run.projectDir.empty() ? env.Cwd() : run.projectDir, ".scrivlet");
    if (dir.empty()) throw text::Errorf("no %s config folder to save to", t.where);

    t.file = sys::Join({dir, "templates", t.name + ".yaml"});
    t.shown = sys::ShortenHome(t.file, env);
    // True for this moment only, so saveTemplate has the write check again.
    t.exists = sys::StatIfExists(t.file).has_value();
    if (builtinName(t.name))
        t.notes.push_back(text::Format(
            "%s is a built-in template; yours will be used instead of it (scrivlet templates reset %s goes back)", t.name,
            t.name));
    std::vector<std::string> others;
    for (const scrivcfg::Found& f : cfg.Find("templates", t.name))
        if (f.Path != t.file) others.push_back(sys::ShortenHome(f.Path, env));
    if (!others.empty()) t.notes.push_back("you also have " + text::Join(others, ", "));
    return t;
}

json::Value TemplateTarget::JSON() const {
    return json::Object({{"ok", true},
                         {"name", name},
                         {"where", where},
                         {"file", file},
                         {"shown", shown},
                         {"exists", exists},
                         {"notes", json::Array(notes)}});
}

// Nothing is written until the target, the receipt's text and the finished template have each been
// checked, so a failed check leaves an existing file as it was.
json::Value Server::saveTemplate(const DocFile& f, const SaveTemplateReq& r) {
    const TemplateTarget t = templateTarget(r.Name, r.Where);
    if (t.exists && !r.Force) throw HttpErr(409, text::Format("%s already exists; save again to replace it", t.shown));
    StudioDoc d;
    try {
        d = parseStudioDoc(r.YAML);
    } catch (const std::exception& e) {
        throw text::Errorf("not saved: %v", e.what());
    }
    // Paths count from the receipt's own folder, or from root while it has no file, and have to be
    // moved to the template's folder before the text is made below.
    blocks::RebasePaths(d.blocks, f.path.empty() ? root : sys::Dir(f.path), sys::Dir(t.file));

    std::string out;
    // A receipt that is a template already has just its name and a given description set. Anything
    // else becomes the blocks of a new template.
    const yaml::NodePtr kind = yaml::Lookup(*d.top, "kind");
    if (kind && kind->Kind == yaml::ScalarNode && kind->Value == "template") {
        setText(*d.top, "name", t.name);
        if (!r.Description.empty()) setText(*d.top, "description", r.Description);
        out = d.String();
    } else {
        yaml::NodePtr top = yaml::NewMapping();
        const std::string desc(text::TrimSpace(r.Description));
        top->Content = {text("version"), yaml::NewScalar("1", "!!int"),
                        text("kind"),    text("template"),
                        text("name"),    text(t.name),
                        text("description"), text(desc.empty() ? "Made in scrivlet studio." : desc),
                        text("blocks"),  d.blocks};
        yaml::NodePtr settings = yaml::NewMapping();
        // Settings from the top of the receipt go into an example named studio, in the order of
        // kSettingKeys; when none is set, no examples key is written.
        for (std::string_view key : kSettingKeys) {
            if (const yaml::NodePtr v = yaml::Lookup(*d.top, key)) {
                settings->Content.push_back(text(std::string(key)));
                settings->Content.push_back(v);
            }
        }
        if (!settings->Content.empty()) {
            yaml::NodePtr examples = yaml::NewMapping();
            examples->Content = {text("studio"), settings};
            top->Content.push_back(text("examples"));
            top->Content.push_back(examples);
        }
        StudioDoc made;
        made.root = yaml::NewDocument(top);
        made.top = top;
        made.blocks = d.blocks;
        out = made.String();
    }

    // Loads the very text about to be written, so that a template that doesn't load never replaces
    // one that does.
    try {
        blocks::ParseTemplate(out, t.name);
    } catch (const std::exception& e) {
        throw text::Errorf("not saved, the template wouldn't load: %v", e.what());
    }
    sys::WriteOptions w;
    w.KeepMode = true;
    w.MakeDirs = true;
    // Without force a file that appeared since the check is never replaced.
    w.NoReplace = !r.Force;
    try {
        sys::WriteAtomic(t.file, out, w);
    } catch (const sys::Error& e) {
        // The file appeared after templateTarget looked; the answer is the same 409 as above, so
        // the caller can save again with Force.
        if (w.NoReplace && e.Exists())
            throw HttpErr(409, text::Format("%s already exists; save again to replace it", t.shown));
        throw;
    }
    // The new template is known to the very next request, and to the command line.
    fe->connectLayers();
    return json::Object({{"ok", true},
                         {"name", t.name},
                         {"file", t.file},
                         {"shown", t.shown},
                         {"command", "scrivlet " + t.name}});
}

}  // namespace studio
