// Templates from the studio on the running program: a receipt started from a template, the
// check of a name and its place, and a save that is at once a template of the program.
#include <unistd.h>

#include <gtest/gtest.h>

#include "harness.h"
#include "json/write.h"

namespace {

using namespace studiotest;

// Sends template requests to a running studio and checks both the JSON replies and the files left
// in a temporary home. Each test calls start() before its first request, then uses the small
// request builders below. A saved template lands either in the project folder under work or in the
// global one under config, and later requests and new processes find it there. The tests therefore
// compare whole files and folder listings as well as replies.
class Templates : public StudioTest {
protected:
    Reply fromTemplate(const std::string& name, const std::string& example = "") {
        return s.call("POST", "/api/template", "{\"name\": " + quoted(name) + ", \"example\": " + quoted(example) + "}");
    }
    Reply check(const std::string& name, const std::string& where = "") {
        return s.call("POST", "/api/template-check", "{\"name\": " + quoted(name) + ", \"where\": " + quoted(where) + "}");
    }
    // The text in more goes in as raw JSON just before the closing brace, so it has to begin with
    // a comma, as in ", \"force\": true". The name and the YAML are quoted here. The pairs in
    // extra travel as request headers.
    Reply save(const std::string& name, const std::string& yaml, const std::string& more = "",
               const std::vector<std::pair<std::string, std::string>>& extra = {}) {
        return s.call("POST", "/api/save-template",
                      "{\"name\": " + quoted(name) + ", \"yaml\": " + quoted(yaml) + more + "}", extra);
    }
    // Gives the absolute path, the form that replies and ::stat use. h.t.read takes the same place
    // relative to the home.
    std::string global(const std::string& name) const { return h.p("config/scrivlet/templates/" + name + ".yaml"); }
};

TEST_F(Templates, StartingFromATemplate) {
    start();
    const Reply r = fromTemplate("message", "message");
    ASSERT_EQ(r.status, 200) << r.body;
    const json::Value v = r.json();
    EXPECT_TRUE(v.At("ok").AsBool()) << compact(v.At("errors"));
    const std::string yaml = v.At("yaml").AsString();
    EXPECT_TRUE(yaml.starts_with("version: 1\n")) << yaml;
    EXPECT_NE(yaml.find("Welcome home!"), std::string::npos) << yaml;
    EXPECT_GT(v.At("boxes").Size(), 0u);
    // The text reads back and renders the same by itself; nothing was written.
    const Reply again = s.call("POST", "/api/render", "{\"yaml\": " + quoted(yaml) + "}");
    // An equal picture shows that the returned text carries all the template put in, with no link
    // back to the template itself.
    EXPECT_EQ(again.json().At("png").AsString(), v.At("png").AsString());
    // The listing holds the line of the work folder itself and nothing below it.
    EXPECT_EQ(h.tree("work"), " 0755 dir\n");

    struct Case {
        std::string name, example;
        // Left empty when only the start of the message is checked. The message for note goes on
        // to say what data is needed, and that must mention text.
        std::string error;
    } cases[] = {
        {"zzz", "", "no template \"zzz\""},
        {"message", "nope", "template message has no example \"nope\""},
        {"note", "", ""},  // "note needs some data: ..."
    };
    for (const Case& c : cases) {
        const Reply f = fromTemplate(c.name, c.example);
        EXPECT_EQ(f.status, 400) << c.name << " " << f.body;
        const std::string error = f.json().At("error").AsString();
        if (!c.error.empty()) {
            EXPECT_EQ(error, c.error);
        } else {
            EXPECT_TRUE(error.starts_with("note needs some data: ")) << error;
            EXPECT_NE(error.find("text"), std::string::npos) << error;
        }
    }
    // A preset starts from its template with its values.
    EXPECT_EQ(fromTemplate("todo").status, 200);
}

TEST_F(Templates, CheckingANameAndItsPlace) {
    start();
    const std::string rule = "a template name is lower-case letters, digits, - and _ (like standup or shop_receipt)";
    // The two sides of the length limit: 48 letters pass and 49 break the rule.
    const std::string n48(48, 'a'), n49(49, 'a');
    struct Case {
        // Empty for a name that is accepted. Spaces around a name are trimmed before the other
        // checks, so " printers " is refused as the command printers, and a name of three spaces
        // is refused like an empty one.
        std::string name, error;
    } cases[] = {
        {"", rule},
        {"   ", rule},
        {"Standup", rule},
        {"-x", rule},
        {"_x", rule},
        {"a b", rule},
        {"caf\xC3\xA9", rule},
        {n49, rule},
        {"x-card", "x- names are blocks, not templates; pick another name"},
        {"studio", "studio is a scrivlet command; pick another name"},
        {"version", "version is a scrivlet command; pick another name"},
        {"update", "update is a scrivlet command; pick another name"},
        {"font", "font is a scrivlet command; pick another name"},
        {"licences", "licences is a scrivlet command; pick another name"},
        {"demos", "demos is a scrivlet command; pick another name"},
        {"agents", "agents is a scrivlet command; pick another name"},
        {" printers ", "printers is a scrivlet command; pick another name"},
        {n48, ""},
        {"  standup  ", ""},
        {"shop_receipt-2", ""},
    };
    for (const Case& c : cases) {
        const Reply r = check(c.name);
        const json::Value v = r.json();
        if (c.error.empty()) {
            EXPECT_EQ(r.status, 200) << c.name << " " << r.body;
            // The reply gives the trimmed name. Only one accepted case has spaces around it, hence
            // the single exception here.
            EXPECT_EQ(v.At("name").AsString(), std::string(c.name == "  standup  " ? "standup" : c.name));
        } else {
            EXPECT_EQ(r.status, 400) << c.name;
            // The whole object is compared, so a refusal may carry no field beyond ok and error.
            EXPECT_EQ(compact(v), compact(json::Object({{"ok", false}, {"error", c.error}}))) << c.name;
        }
    }

    // The project folder need not exist; "global" picks the global one.
    const json::Value project = check("standup", "project").json();
    EXPECT_EQ(compact(project), compact(json::Object({{"ok", true},
                                                      {"name", "standup"},
                                                      {"where", "project"},
                                                      {"file", h.p("work/.scrivlet/templates/standup.yaml")},
                                                      {"shown", h.p("work/.scrivlet/templates/standup.yaml")},
                                                      {"exists", false},
                                                      {"notes", json::Array()}})));
    // Only the exact word "global" picks the global folder. Anything else, even "GLOBAL", means
    // the project.
    for (const char* where : {"", "elsewhere", "GLOBAL"})
        EXPECT_EQ(check("standup", where).json().At("where").AsString(), "project") << where;
    const json::Value g = check("standup", "global").json();
    EXPECT_EQ(g.At("where").AsString(), "global");
    EXPECT_EQ(g.At("file").AsString(), global("standup"));

    // A built-in name says so first; a copy in the other place is named.
    h.put("config/scrivlet/templates/note.yaml", "version: 1\nkind: template\nname: note\nblocks: []\n");
    // The question is about the project, so the global file just written is the copy in the other
    // place. Its note comes second, after the one about the built-in template.
    const json::Value note = check("note", "project").json();
    EXPECT_EQ(compact(note.At("notes")),
              compact(json::Array({"note is a built-in template; yours will be used instead of it (scrivlet templates "
                                   "reset note goes back)",
                                   "you also have " + global("note")})));
    const json::Value there = check("note", "global").json();
    // Asked about the global place, the same file is the target itself. It shows up as exists and
    // no longer as a note, which leaves only the note about the built-in name.
    EXPECT_TRUE(there.At("exists").AsBool());
    EXPECT_EQ(there.At("notes").Size(), 1u);
    // This test puts no file under list or packing-slip, yet each still gets one note.
    EXPECT_EQ(check("list", "global").json().At("notes").Size(), 1u);
    EXPECT_EQ(check("packing-slip", "global").json().At("notes").Size(), 1u);
}

TEST_F(Templates, SavingAReceipt) {
    h.put("work/pics/keep", "");
    h.put("work/pics/dot.png", std::string("\x89PNG", 4));  // only its place matters here
    start();
    const std::string doc =
        "version: 1\ntitle: Stand-up\npaper: 58\nlang: es\nblocks:\n  - {type: heading, text: Hoy}\n"
        "  # the picture\n  - {type: image, src: ../pics/dot.png}\n  - {type: image, src: missing.png}\n";
    // The header puts the document in work/notes, so its ../pics/dot.png means work/pics/dot.png.
    // The name is sent with spaces and comes back trimmed.
    const Reply r = save("  standup ", doc, ", \"where\": \"global\"", {{"X-Studio-File", "notes/today.yaml"}});
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(compact(r.json()), compact(json::Object({{"ok", true},
                                                        {"name", "standup"},
                                                        {"file", global("standup")},
                                                        {"shown", global("standup")},
                                                        {"command", "scrivlet standup"}})));
    // The saved file sits in config/scrivlet/templates: three steps up reach the home, and
    // work/pics/dot.png leads down from there. Without this rewrite the saved template would look
    // for the picture beside its own folder.
    const std::string rel = "../../../work/pics/dot.png";
    // The title is dropped, while paper and lang move into an example called studio. The comment
    // between the blocks stays. The src of missing.png, which names no file here, is left as it
    // was written.
    EXPECT_EQ(h.t.read("config/scrivlet/templates/standup.yaml"),
              "version: 1\nkind: template\nname: standup\ndescription: Made in scrivlet studio.\nblocks:\n"
              "  - {type: heading, text: Hoy}\n  # the picture\n  - type: image\n    src: " + rel + "\n"
              "  - {type: image, src: missing.png}\nexamples:\n  studio:\n    paper: 58\n    lang: es\n");
    struct stat st{};
    ASSERT_EQ(::stat(global("standup").c_str(), &st), 0);
    // A new template gets mode 0644. The mask 07777 would also show a set-user-id, set-group-id or
    // sticky bit.
    EXPECT_EQ(st.st_mode & 07777, 0644u);

    // Again: refused until forced.
    const Reply twice = save("standup", doc, ", \"where\": \"global\"");
    EXPECT_EQ(twice.status, 409);
    EXPECT_EQ(compact(twice.json()),
              compact(json::Object({{"ok", false}, {"error", global("standup") + " already exists; save again to replace it"}})));
    ::chmod(global("standup").c_str(), 0600);
    // The description is trimmed to "Daily". This document sets no paper or language, so the
    // expected file has no examples section.
    const Reply forced = save("standup", "blocks: [Plain]\n", ", \"where\": \"global\", \"force\": true, \"description\": \" Daily \"");
    ASSERT_EQ(forced.status, 200) << forced.body;
    EXPECT_EQ(h.t.read("config/scrivlet/templates/standup.yaml"),
              "version: 1\nkind: template\nname: standup\ndescription: Daily\nblocks:\n  - Plain\n");
    ASSERT_EQ(::stat(global("standup").c_str(), &st), 0);
    // Replacing a file keeps its mode: the 0600 set above stays and does not go back to 0644.
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    // Known at once: listed, started from, and a command of a new process.
    bool listed = false;
    // This asks the same process that made the save, so its list of templates can't be one fixed
    // at start.
    const json::Value meta = s.call("GET", "/api/meta").json();
    for (const json::Value& t : meta.At("templates").Items())
        listed |= t.At("name").AsString() == "standup" && t.At("mine").AsBool();
    EXPECT_TRUE(listed);
    const Reply started = s.call("POST", "/api/template", R"({"name": "standup"})");
    EXPECT_EQ(started.status, 200) << started.body;
    EXPECT_NE(started.json().At("yaml").AsString().find("Plain"), std::string::npos);
    // Changed on disk, it is read again.
    h.put("config/scrivlet/templates/standup.yaml", "version: 1\nkind: template\nname: standup\nblocks: [Changed]\n");
    EXPECT_NE(s.call("POST", "/api/template", R"({"name": "standup"})").json().At("yaml").AsString().find("Changed"),
              std::string::npos);
}

TEST_F(Templates, TheStudioExampleRunsInANewProcess) {
    start();
    // Sets the six values a studio example can be seen to keep here, from style to brand, along
    // with a title, which the expected example leaves out.
    const std::string doc =
        "version: 1\nstyle: handwritten\npaper: 58\nseed: s1\nlang: en\ndir: ltr\nbrand: acme\ntitle: x\n"
        "blocks:\n  - {type: heading, text: Hello}\n";
    // No place is given, so the template goes to the project folder under work.
    const Reply r = save("hello_card", doc);
    ASSERT_EQ(r.status, 200) << r.body;
    const std::string file = h.p("work/.scrivlet/templates/hello_card.yaml");
    EXPECT_EQ(r.json().At("file").AsString(), file);
    // The example is the last thing in the file and keeps the six settings in the document's
    // order.
    EXPECT_TRUE(h.t.read("work/.scrivlet/templates/hello_card.yaml")
                    .ends_with("examples:\n  studio:\n    style: handwritten\n    paper: 58\n    seed: s1\n    lang: en\n"
                               "    dir: ltr\n    brand: acme\n"));
    // The brand is written only now: the save above took a document naming acme before this file
    // was there. It has to be in place before the new processes below print with it.
    h.put("config/scrivlet/brands/acme.yaml", "name: Acme\n");
    // The example is used in both ways the command line offers, through preview and through the
    // template's own name as a command. The output path is relative and ends up in work.
    const studiotest::Ran ran = h.run({"preview", "hello_card", "--example", "studio", "-o", "out.png"});
    EXPECT_EQ(ran.code, 0) << ran.err;
    EXPECT_TRUE(h.t.exists("work/out.png"));
    const studiotest::Ran cmd = h.run({"hello_card", "--example", "studio", "-o", "cmd.png"});
    EXPECT_EQ(cmd.code, 0) << cmd.err;
}

TEST_F(Templates, SavingATemplate) {
    start();
    // This text is already a template, so it is saved as one: its params, description and examples
    // stay, no studio example is added, and only the name changes, from old to fresh.
    const std::string tmpl =
        "version: 1\nkind: template\nname: old\ndescription: Kept.\nparams:\n  who: {type: string, default: you}\n"
        "blocks:\n  - \"Hi {{who}}\"\nexamples:\n  first: {who: Ann}\n";
    ASSERT_EQ(save("fresh", tmpl).status, 200);
    EXPECT_EQ(h.t.read("work/.scrivlet/templates/fresh.yaml"),
              "version: 1\nkind: template\nname: fresh\ndescription: Kept.\nparams:\n  who: {type: string, default: you}\n"
              "blocks:\n  - \"Hi {{who}}\"\nexamples:\n  first: {who: Ann}\n");
    // The sent template has neither a name nor a description, so both are added at its end. Here
    // the description keeps its spaces, and so needs quotes, unlike the one saved with a receipt
    // above, which was trimmed.
    ASSERT_EQ(save("named", "kind: template\nblocks: [a]\n", ", \"description\": \" As sent \"").status, 200);
    EXPECT_EQ(h.t.read("work/.scrivlet/templates/named.yaml"),
              "kind: template\nblocks:\n  - a\nname: named\ndescription: ' As sent '\n");
}

TEST_F(Templates, RefusedSavesWriteNothing) {
    start();
    // A link where the file would go: the check sees no file, the rename never replaces it.
    h.put("work/.scrivlet/templates/keep", "");
    // The target elsewhere.yaml is never made, so the link leads nowhere. The keep file above is
    // there to create the folder that holds the link.
    ASSERT_EQ(::symlink("elsewhere.yaml", h.p("work/.scrivlet/templates/taken.yaml").c_str()), 0);
    // Taken after the start and after the link is made, so that any later difference comes from
    // the saves.
    const std::string before = h.tree("");
    struct Case {
        std::string name, yaml;
        int status;
        // Empty where only the opening words are checked, for the template that parses as YAML but
        // does not load.
        std::string error;
    } cases[] = {
        {"taken", "blocks: [a]\n", 409, h.p("work/.scrivlet/templates/taken.yaml") + " already exists; save again to replace it"},
        {"fine", "blocks: [a\n", 400, "not saved: not valid YAML: line 2: did not find expected ',' or ']'"},
        {"fine", "kind: template\nbogus: 1\nblocks: []\n", 400, ""},
        {"Bad", "blocks: []\n", 400, "a template name is lower-case letters, digits, - and _ (like standup or shop_receipt)"},
        {"update", "blocks: []\n", 400, "update is a scrivlet command; pick another name"},
    };
    for (const Case& c : cases) {
        const Reply r = save(c.name, c.yaml);
        EXPECT_EQ(r.status, c.status) << c.name << " " << r.body;
        const std::string error = r.json().At("error").AsString();
        if (!c.error.empty()) {
            EXPECT_EQ(error, c.error) << c.name;
        } else {
            EXPECT_TRUE(error.starts_with("not saved, the template wouldn't load: ")) << error;
        }
    }
    // One comparison of the whole home after the loop covers all the refused saves, including the
    // link, which must still be a link.
    EXPECT_EQ(h.tree(""), before);
    // The path exists but answers only to other methods, so a GET is 405.
    EXPECT_EQ(s.call("GET", "/api/save-template").status, 405);
}

}  // namespace
