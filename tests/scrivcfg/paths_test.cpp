// The path rules of path-valued settings.
#include <gtest/gtest.h>

#include <filesystem>

#include "scrivcfg/scrivcfg.h"
#include "sys/path.h"
#include "testing.h"

namespace {

using namespace scrivcfg_test;

// Adds nothing to TempTree: the name only groups these tests, and the helpers used below (p, put,
// mkdir, env) act on the fixture's own tree and environment.
class Paths : public TempTree {};

TEST_F(Paths, PathRules) {
    scrivcfg::Layer file;
    file.Name = "project";
    file.File = "/p/.scrivlet/config.yaml";
    scrivcfg::Layer flags;
    flags.Name = "flags";
    flags.File = "command line";
    // Engages the optional with an empty map, so this layer has an Origins map with no entries.
    // Its File is not empty, yet the rows below expect a relative path to stay as typed, so
    // "command line" must not be taken for a file whose folder is joined on.
    flags.Origins.emplace();
    scrivcfg::Layer nofile;
    nofile.Name = "chitwise";
    std::string h = p("home");
    // A relative path is joined to the folder of the layer's File and then cleaned: "../up/m.png"
    // in /p/.scrivlet/config.yaml becomes /p/up/m.png. With no File, or no layer at all, it stays
    // as written. Home expansion needs the two characters "~/", so a lone "~" is an ordinary file
    // name and "~user" is left alone.
    struct Row {
        const char* path;
        const scrivcfg::Layer* layer;
        std::string want;
    } rows[] = {
        {"pics/m.png", &file, "/p/.scrivlet/pics/m.png"},
        {"../up/m.png", &file, "/p/up/m.png"},
        {"/abs/m.png", &file, "/abs/m.png"},
        {"~/m.png", &file, h + "/m.png"},
        {"~/m.png", &flags, h + "/m.png"},
        {"pics/m.png", &flags, "pics/m.png"},
        {"pics/m.png", &nofile, "pics/m.png"},
        {"pics/m.png", nullptr, "pics/m.png"},
        {"~", &file, "/p/.scrivlet/~"},
        {"~user/m.png", nullptr, "~user/m.png"},
    };
    for (const Row& r : rows) EXPECT_EQ(scrivcfg::relTo(r.path, r.layer, env), r.want) << r.path;

    // The home folder is replaced only at a path separator. h + "x/a" starts with the same text
    // but lies in a sibling folder, so a plain prefix test would wrongly give "~x/a". The bare
    // home folder keeps its full spelling.
    EXPECT_EQ(sys::ShortenHome(h + "/notes/a.yaml", env), "~/notes/a.yaml");
    EXPECT_EQ(sys::ShortenHome(h, env), h);
    EXPECT_EQ(sys::ShortenHome(h + "x/a", env), h + "x/a");
    // A home of "/" is a prefix of every absolute path, so shortening is left off for it.
    sys::MapEnv rootHome{{"HOME", "/"}};
    EXPECT_EQ(sys::ShortenHome("/a/b", rootHome), "/a/b");
    // Without HOME there is nothing to put in or take out, and both functions return the text
    // unchanged.
    sys::MapEnv none;
    EXPECT_EQ(sys::ExpandHome("~/a", none), "~/a");
    EXPECT_EQ(sys::ShortenHome("/a/b", none), "/a/b");
}

// A project's font folders lead inside it however they are spelled, or they are refused saying
// how to allow them; the user's own settings may name any folder.
TEST_F(Paths, AProjectsFontFoldersStayInside) {
    mkdir("work/.scrivlet/fonts");
    mkdir("home/fonts");
    // This link is spelled inside the project but leads to the home folder, so the rows that go
    // through it fail if only the text of a path is compared.
    std::filesystem::create_directory_symlink(p("home"), p("work/homelink"));
    const std::string cfgFile = p("work/.scrivlet/config.yaml");
    // Reads the settings files anew on each call, so a put() or remove() before it takes effect.
    auto load = [&] {
        scrivcfg::Options o;
        o.Env = &env;
        o.Cwd = p("work");
        auto [cfg, err] = scrivcfg::Load(o);
        EXPECT_FALSE(err) << msg(err);
        return cfg;
    };
    struct Row {
        std::string settings;  // under fonts: in the project's file
        std::string dir, mirror;  // as used; empty dir: refused
        bool mirrorOK = true;
    };
    const std::string def = p("home/.local/share/scrivlet/fonts");
    // The two settings start from different folders. A relative dir belongs to the config file's
    // folder, so ".." is work and "../.." is already outside. A relative mirror belongs to the
    // working folder, so "../m" leaves work, and an accepted mirror comes back as written, not
    // made absolute.
    const std::vector<Row> rows = {
        {"dir: fonts", p("work/.scrivlet/fonts"), ""},
        {"dir: ../packs", p("work/packs"), ""},  // not there yet
        {"dir: ..", p("work"), ""},              // the folder itself holds the packs
        {"dir: " + p("work/x"), p("work/x"), ""},
        {"dir: ~/fonts", "", ""},
        {"dir: ../..", "", ""},
        {"dir: " + p("home/fonts"), "", ""},
        {"dir: ../homelink/fonts", "", ""},  // through a linked folder
        {"dir: /tmp", "", ""},
        {"mirror: mirror", def, "mirror"},  // the working folder's, inside the project
        {"mirror: .scrivlet/m", def, ".scrivlet/m"},
        {"mirror: file://" + p("work/m"), def, "file://" + p("work/m")},
        {"mirror: ../m", def, "", false},
        {"mirror: ~/m", def, "", false},
        {"mirror: file:///srv", def, "", false},
        {"mirror: https://fonts.test/", def, "", false},
        {"mirror: homelink/m", def, "", false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.settings);
        put("work/.scrivlet/config.yaml", "fonts:\n  " + r.settings + "\n");
        const scrivcfg::Config cfg = load();
        if (r.dir.empty()) {
            // The exception is caught by hand because EXPECT_THROW would not let its text be read.
            try {
                (void)scrivcfg::FontsFolder(cfg, env);
                ADD_FAILURE() << "taken";
            } catch (const scrivcfg::OutsideProjectError& e) {
                EXPECT_TRUE(std::string(e.what()).starts_with("fonts.dir: ")) << e.what();
                // Searches for a part of the message, since the value quoted before it differs
                // from row to row.
                EXPECT_NE(std::string(e.what()).find(" (" + cfgFile + ":2) is outside the project folder " + p("work") +
                                                     ", so this project can't keep font packs there: a project's "
                                                     "settings may name a folder inside it. To allow it, give fonts.dir "
                                                     "the same folder in your own settings file "
                                                     "~/.config/scrivlet/config.yaml"),
                          std::string::npos)
                    << e.what();
            }
        } else {
            EXPECT_EQ(scrivcfg::FontsFolder(cfg, env), r.dir);
        }
        // Rows about dir run this too: with no mirror set the result must be an empty string, not
        // an error, even when the folder was refused.
        if (r.mirrorOK) {
            EXPECT_EQ(scrivcfg::FontsMirror(cfg, env), r.mirror);
        } else {
            EXPECT_THROW((void)scrivcfg::FontsMirror(cfg, env), scrivcfg::OutsideProjectError);
        }
    }
    // The messages of a mirror.
    struct Said {
        std::string mirror, msg;
    };
    // A server address is refused with other words than a folder outside the project, so both
    // texts are compared whole.
    const std::vector<Said> said = {
        {"https://fonts.test/", "fonts.mirror: \"https://fonts.test/\" (" + cfgFile + ":2) is a server, so this project "
                                "can't fetch fonts from it: a project's settings may name a mirror folder inside the "
                                "project folder " + p("work") + ". To allow it, give fonts.mirror the same value in "
                                "your own settings file ~/.config/scrivlet/config.yaml"},
        {"~/m", "fonts.mirror: \"~/m\" (" + cfgFile + ":2) is outside the project folder " + p("work") +
                    ", so this project can't fetch fonts from there: a project's settings may name a mirror folder "
                    "inside it. To allow it, give fonts.mirror the same value in your own settings file "
                    "~/.config/scrivlet/config.yaml"},
    };
    for (const Said& m : said) {
        put("work/.scrivlet/config.yaml", "fonts:\n  mirror: " + m.mirror + "\n");
        try {
            (void)scrivcfg::FontsMirror(load(), env);
            ADD_FAILURE() << "taken";
        } catch (const scrivcfg::OutsideProjectError& e) {
            EXPECT_EQ(std::string(e.what()), m.msg);
        }
    }

    // The user's own file naming the same place allows it, however it spells it; another does not.
    put("work/.scrivlet/config.yaml", "fonts:\n  dir: ~/fonts\n  mirror: https://fonts.test/\n");
    // Counted from home/.config/scrivlet, "../../fonts/./" cleans to home/fonts, the same place as
    // the project's "~/fonts". The permission therefore compares resolved folders, not spellings.
    put("home/.config/scrivlet/config.yaml", "fonts:\n  dir: ../../fonts/./\n  mirror: https://fonts.test/\n");
    EXPECT_EQ(scrivcfg::FontsFolder(load(), env), p("home/fonts"));
    EXPECT_EQ(scrivcfg::FontsMirror(load(), env), "https://fonts.test/");
    put("home/.config/scrivlet/config.yaml", "fonts:\n  dir: ~/other\n  mirror: https://fonts.test/x\n");
    // The project's file still holds "~/fonts" and wins as the higher layer. The user's "~/other"
    // is a different folder and gives no permission, and neither does a mirror address that is
    // longer by "x".
    EXPECT_THROW((void)scrivcfg::FontsFolder(load(), env), scrivcfg::OutsideProjectError);
    EXPECT_THROW((void)scrivcfg::FontsMirror(load(), env), scrivcfg::OutsideProjectError);
    // Set in the user's own file alone, anything goes.
    std::filesystem::remove(cfgFile);
    // These are the values the user's file was last given above, now read without a project file
    // over them.
    EXPECT_EQ(scrivcfg::FontsFolder(load(), env), p("home/other"));
    EXPECT_EQ(scrivcfg::FontsMirror(load(), env), "https://fonts.test/x");
}

}  // namespace
