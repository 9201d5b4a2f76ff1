/*
 * Writes settings files under a temporary root, sets variables in a fake environment, calls Load
 * and inspects the layers it returns. Layers run from the highest precedence to the lowest and are
 * often picked by position, so an index shifts when the optional config or project layer is
 * present. Problems come back in two ways: a --config or --project-dir that can't be used throws,
 * while a broken settings file leaves its error in its layer and the first such error is also
 * returned. Other tests call the project search and the path helpers directly.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "scrivcfg/internal.h"
#include "scrivcfg/scrivcfg.h"
#include "sys/path.h"
#include "testing.h"

namespace {

using namespace scrivcfg_test;
using scrivcfg::Load;
using scrivcfg::Options;

class LoadTest : public TempTree {
protected:
    // Env is a pointer to the fixture's env, so a variable set after this call still reaches Load.
    // Cwd is ROOT/work, beside home and not in it, so a project search from there isn't bounded by
    // the home folder.
    Options opts() {
        Options o;
        o.Env = &env;
        o.Cwd = p("work");
        return o;
    }
    static std::vector<std::string> names(const scrivcfg::Config& c) {
        std::vector<std::string> out;
        for (const auto& l : c.Layers) out.push_back(l.Name);
        return out;
    }
};

TEST_F(LoadTest, BareLayersInOrder) {
    auto [cfg, err] = Load(opts());
    EXPECT_FALSE(err);
    // Without files or options there are still five layers. A config layer comes in when a path is
    // given, a project layer when a folder is found or named, and both go between env and global.
    EXPECT_EQ(names(cfg), (std::vector<std::string>{"flags", "env", "global", "chitwise", "built-in"}));
    // Flags and env come from no file, so they have neither Root nor Dir here. Their Origins map
    // is present but empty, unlike that of the built-in layer, which has none at all.
    for (int i : {0, 1}) {
        const auto& l = cfg.Layers[size_t(i)];
        ASSERT_TRUE(l.Origins.has_value()) << l.Name;
        EXPECT_TRUE(l.Origins->empty());
        EXPECT_FALSE(l.Root);
        EXPECT_TRUE(l.Dir.empty());
        EXPECT_FALSE(l.Exists());
    }
    EXPECT_EQ(cfg.Layers[0].File, "command line");
    EXPECT_EQ(cfg.Layers[1].File, "environment");
    // The paths are filled in although this test wrote no such files, so a layer can say where its
    // settings would go.
    EXPECT_EQ(cfg.Layers[2].Dir, p("home/.config/scrivlet"));
    EXPECT_EQ(cfg.Layers[2].File, p("home/.config/scrivlet/config.yaml"));
    EXPECT_EQ(cfg.Layers[3].File, p("home/.config/chitwise/config.yaml"));
    EXPECT_TRUE(cfg.Layers[3].Dir.empty());
    EXPECT_EQ(cfg.Layers[4].File, "built-in");
    EXPECT_FALSE(cfg.Layers[4].Origins);
    // The built-in text, in its key order.
    ASSERT_TRUE(cfg.Layers[4].Root);
    EXPECT_EQ(yaml::Emit(*cfg.Layers[4].Root, 2),
              "style: modern\nlang: en\npaper: 80\noutput:\n  cut: true\n  feed_after: 0\n"
              "  cut_feed: 64\n  band_height: 256\n");
    EXPECT_EQ(cfg.Get("paper").Node->ShortTag(), "!!int");
}

TEST_F(LoadTest, EveryLayerWithFolders) {
    put("cfgdir/config.yaml", "style: a\n");
    put("work/.scrivlet/config.yaml", "style: b\n");
    put("home/.config/scrivlet/config.yaml", "style: c\n");
    put("home/.config/chitwise/config.yaml", "lang: d\n");
    // Only folders are made here; the project file lies two levels up, in work/.scrivlet.
    mkdir("work/sub/deeper");
    Options o = opts();
    o.Cwd = p("work/sub/deeper");  // the project is found above
    o.Config = p("cfgdir");
    o.Flags = {{"style", "f"}};
    env.Vars["SCRIVLET_STYLE"] = "e";
    auto [cfg, err] = Load(o);
    ASSERT_FALSE(err) << msg(err);
    EXPECT_EQ(names(cfg), (std::vector<std::string>{"flags", "env", "config", "project", "global",
                                                    "chitwise", "built-in"}));
    struct Row {
        const char* name;
        std::string dir, file;
    } rows[] = {
        {"config", p("cfgdir"), p("cfgdir/config.yaml")},
        {"project", p("work/.scrivlet"), p("work/.scrivlet/config.yaml")},
        {"global", p("home/.config/scrivlet"), p("home/.config/scrivlet/config.yaml")},
        {"chitwise", "", p("home/.config/chitwise/config.yaml")},
    };
    // Layers are looked up by name, so the rows don't depend on positions. The ASSERT has to come
    // before the dereference below, as found stays null when no name matches.
    for (const Row& r : rows) {
        const scrivcfg::Layer* found = nullptr;
        for (const auto& l : cfg.Layers)
            if (l.Name == r.name) found = &l;
        ASSERT_NE(found, nullptr) << r.name;
        const auto& l = *found;
        EXPECT_EQ(l.Name, r.name);
        EXPECT_EQ(l.Dir, r.dir) << r.name;
        EXPECT_EQ(l.File, r.file) << r.name;
        EXPECT_TRUE(l.Root) << r.name;
        EXPECT_TRUE(l.Exists()) << r.name;
        EXPECT_FALSE(l.Err) << r.name;
    }
    // Each layer's value, highest first.
    std::vector<std::string> styles;
    // A layer that doesn't set style gives "-". Here that is chitwise alone, whose file has only
    // lang, so the list shows the value of each layer and not just the winning one.
    for (const auto& l : cfg.Layers) {
        auto n = scrivcfg::lookup(l.Root, "style");
        styles.push_back(n ? n->Value : "-");
    }
    EXPECT_EQ(styles, (std::vector<std::string>{"f", "e", "a", "b", "c", "-", "modern"}));
    EXPECT_EQ(cfg.Get("style").Layer->Name, "flags");
}

TEST_F(LoadTest, FlagsAndEnvironmentBecomeTypedTrees) {
    Options o = opts();
    // a is given as a scalar and a.b needs a mapping in the same place. The mapping wins in the
    // tree, so x is gone from the output, yet Origins below still lists both paths.
    o.Flags = {{"paper", "58"}, {"fonts.offline", "true"}, {"a", "x"}, {"a.b", "y"}};
    env.Vars["SCRIVLET_PAPER"] = "";  // empty counts as unset
    env.Vars["SCRIVLET_OFFLINE"] = "1";
    env.Vars["SCRIVLET_FONTS_MIRROR"] = "https://m.example/";
    env.Vars["SCRIVLET_LANG"] = "-12";
    auto [cfg, err] = Load(o);
    ASSERT_FALSE(err);
    const auto& flags = cfg.Layers[0];
    // Keys come out sorted, although paper was given first.
    EXPECT_EQ(yaml::Emit(*flags.Root, 2), "a:\n  b: y\nfonts:\n  offline: true\npaper: 58\n");
    EXPECT_EQ(scrivcfg::lookup(flags.Root, "paper")->Tag, "!!int");
    EXPECT_EQ(scrivcfg::lookup(flags.Root, "fonts.offline")->Tag, "!!bool");
    // Origins maps a dotted path to the spelling the user would know: fonts.offline is reported as
    // --offline, while a.b is reported by its full path.
    EXPECT_EQ(*flags.Origins, (std::map<std::string, std::string>{{"a", "--a"},
                                                                   {"a.b", "--a.b"},
                                                                   {"fonts.offline", "--offline"},
                                                                   {"paper", "--paper"}}));
    const auto& e = cfg.Layers[1];
    // The empty SCRIVLET_PAPER leaves no trace here either, so paper has no origin in this layer.
    EXPECT_EQ(*e.Origins, (std::map<std::string, std::string>{{"fonts.mirror", "SCRIVLET_FONTS_MIRROR"},
                                                               {"fonts.offline", "SCRIVLET_OFFLINE"},
                                                               {"lang", "SCRIVLET_LANG"}}));
    // The tag follows the text and not the setting: "1" is an integer even for a yes or no
    // setting, and "-12" is one even for lang.
    EXPECT_EQ(scrivcfg::lookup(e.Root, "fonts.offline")->Tag, "!!int");
    EXPECT_EQ(scrivcfg::lookup(e.Root, "lang")->Tag, "!!int");
    EXPECT_EQ(scrivcfg::lookup(e.Root, "fonts.mirror")->Tag, "!!str");
    EXPECT_FALSE(scrivcfg::lookup(e.Root, "paper"));
}

// An optional sign followed by digits makes an integer, whatever the length: the twenty nines
// don't fit in 64 bits and are still !!int. A sign alone, a hex number, a fraction and an empty
// text are strings, and so is True, since only the lower-case words are booleans.
TEST_F(LoadTest, ScalarTags) {
    struct Row {
        const char* text;
        const char* tag;
    } rows[] = {{"58", "!!int"},     {"-3", "!!int"},   {"+7", "!!int"},
                {"99999999999999999999", "!!int"},   {"0x10", "!!str"},
                {"true", "!!bool"},  {"false", "!!bool"}, {"True", "!!str"},
                {"", "!!str"},       {"-", "!!str"},    {"1.5", "!!str"}};
    for (const Row& r : rows) EXPECT_EQ(scrivcfg::scalar(r.text)->Tag, r.tag) << r.text;
}

TEST_F(LoadTest, ConfigPath) {
    put("named/settings.yaml", "lang: el\n");
    put("named/templates/t.yaml", "x: 1\n");
    mkdir("empty");
    {
        Options o = opts();
        o.Config = p("empty");  // a folder without config.yaml
        auto [cfg, err] = Load(o);
        EXPECT_FALSE(err);
        EXPECT_EQ(cfg.Layers[2].Name, "config");
        EXPECT_EQ(cfg.Layers[2].Dir, p("empty"));
        // The missing file is no error when the folder exists: the layer stays, with its Dir and
        // without a Root.
        EXPECT_FALSE(cfg.Layers[2].Root);
        EXPECT_FALSE(cfg.Layers[2].Err);
        EXPECT_FALSE(cfg.Layers[2].Exists());
    }
    {
        Options o = opts();
        o.Config = p("named/settings.yaml");  // a file brings no kind folders
        auto [cfg, err] = Load(o);
        EXPECT_FALSE(err);
        EXPECT_TRUE(cfg.Layers[2].Dir.empty());
        EXPECT_EQ(cfg.Get("lang").Node->Value, "el");
        // named/templates/t.yaml lies right beside the settings file, so Find would return it if
        // the layer had taken the file's parent as its Dir.
        EXPECT_TRUE(cfg.Find("templates", "t").empty());
    }
    {
        // The variable stays set for the blocks that follow. They pass o.Config as well and get
        // that path, which shows that the option goes before the variable.
        env.Vars["SCRIVLET_CONFIG"] = p("named/settings.yaml");
        auto [cfg, err] = Load(opts());
        EXPECT_EQ(cfg.Layers[2].Name, "config");
        EXPECT_EQ(cfg.Get("lang").Layer->Name, "config");
        // SCRIVLET_CONFIG is no setting.
        EXPECT_FALSE(cfg.Layers[1].Root);
    }
    {
        put("home/mine/config.yaml", "lang: he\n");
        Options o = opts();
        o.Config = "~/mine";  // the home folder, also without a shell to expand it
        auto [cfg, err] = Load(o);
        EXPECT_EQ(cfg.Layers[2].Dir, p("home/mine"));
        EXPECT_EQ(cfg.Get("lang").Node->Value, "he");
        // A path that doesn't exist throws, unlike the folder without config.yaml above, and the
        // home shorthand makes no difference.
        o.Config = "~/gone.yaml";
        EXPECT_THROW((void)Load(o), scrivcfg::Error);
    }
    {
        Options o = opts();
        o.Config = "nope/missing.yaml";
        try {
            (void)Load(o);
            FAIL() << "no error";
        } catch (const scrivcfg::Error& e) {
            // The message repeats the path as it was typed, relative, and not joined to Cwd.
            EXPECT_STREQ(e.what(), "--config nope/missing.yaml: no such file or directory");
        }
    }
}

TEST_F(LoadTest, ProjectDir) {
    put("site/.scrivlet/config.yaml", "paper: 58\n");
    put("plain/.scrivlet", "a file, not a folder");
    // Both the folder that holds .scrivlet and .scrivlet itself are accepted, and lead to the same
    // Dir.
    for (std::string given : {p("site"), p("site/.scrivlet")}) {
        Options o = opts();
        o.ProjectDir = given;
        auto [cfg, err] = Load(o);
        ASSERT_EQ(cfg.Layers[2].Name, "project") << given;
        EXPECT_EQ(cfg.Layers[2].Dir, p("site/.scrivlet"));
        EXPECT_EQ(cfg.Int("paper", 0), 58);
    }
    put("home/proj/.scrivlet/config.yaml", "paper: 58\n");
    Options h = opts();
    h.ProjectDir = "~/proj";
    // Load returns a struct with the members Config and Err; the other calls mostly unpack it into
    // cfg and err.
    EXPECT_EQ(Load(h).Config.Layers[2].Dir, p("home/proj/.scrivlet"));

    Options o = opts();
    // plain/.scrivlet exists but is a regular file, which counts the same as no folder.
    o.ProjectDir = p("plain");
    try {
        (void)Load(o);
        FAIL() << "no error";
    } catch (const scrivcfg::Error& e) {
        EXPECT_EQ(std::string(e.what()), "--project-dir: no .scrivlet folder at " + p("plain/.scrivlet") +
                                             " (scrivlet init --project makes one)");
    }
    // --no-project silences even a --project-dir that does not exist.
    o.ProjectDir = p("nowhere");
    o.NoProject = true;
    // This folder is in Cwd, where a search would find it. That the names below have no project
    // shows that NoProject turns off the search as well as the check of ProjectDir.
    put("work/.scrivlet/config.yaml", "paper: 58\n");
    auto [cfg, err] = Load(o);
    EXPECT_FALSE(err);
    EXPECT_EQ(names(cfg), (std::vector<std::string>{"flags", "env", "global", "chitwise", "built-in"}));
}

TEST_F(LoadTest, FindProject) {
    mkdir("a/.scrivlet");
    mkdir("a/b/c");
    put("a/b/.scrivlet", "file");  // not a folder: passed over
    EXPECT_EQ(scrivcfg::FindProject(p("a/b/c"), env), p("a/.scrivlet"));
    EXPECT_EQ(scrivcfg::FindProject(p("a"), env), p("a/.scrivlet"));
    // No folder from work upwards has a .scrivlet, and the answer is then an empty string, not an
    // error.
    EXPECT_EQ(scrivcfg::FindProject(p("work"), env), "");
    env.Dir = p("a/b");
    EXPECT_EQ(scrivcfg::FindProject("c", env), p("a/.scrivlet"));  // relative to the working folder
}

TEST_F(LoadTest, FindProjectLooksNoHigherThanHome) {
    // HOME is ROOT/home: a .scrivlet above it serves nobody below it, one in it does.
    mkdir(".scrivlet");
    mkdir("home/site/deep");
    // ROOT/.scrivlet is there, but the way up from site/deep ends at home, before reaching it.
    EXPECT_EQ(scrivcfg::FindProject(p("home/site/deep"), env), "");
    EXPECT_EQ(scrivcfg::FindProject(p("work"), env), p(".scrivlet"));  // outside home: found
    mkdir("home/.scrivlet");
    EXPECT_EQ(scrivcfg::FindProject(p("home/site/deep"), env), p("home/.scrivlet"));
    // Home reached through a link is still home.
    fs::create_directory_symlink(p("home"), p("link"));
    // HOME now names the link while the search starts from the real path. Comparing the two as
    // text would miss the match, and the search would climb on to ROOT/.scrivlet.
    env.Vars["HOME"] = p("link");
    // If this folder stayed, the search would find it in home and never show whether it stops
    // there.
    fs::remove(p("home/.scrivlet"));
    EXPECT_EQ(scrivcfg::FindProject(p("home/site/deep"), env), "");
}

TEST_F(LoadTest, FindProjectStopsAtAnotherUsersFolder) {
    // Made as another user's: a shared parent folder, and a .scrivlet someone else made.
    mkdir("shared/.scrivlet");
    mkdir("shared/mine/sub");
    mkdir("other/.scrivlet");
    // chown changes only the folder it names, so shared/.scrivlet still belongs to the user
    // running the test. It is refused because of its parent, whereas other/.scrivlet is refused
    // because of its own owner.
    if (::chown(p("shared").c_str(), 4242, 4242) != 0 || ::chown(p("other/.scrivlet").c_str(), 4242, 4242) != 0)
        GTEST_SKIP() << "only root can give a folder away";
    EXPECT_EQ(scrivcfg::FindProject(p("shared/mine/sub"), env), "");
    EXPECT_EQ(scrivcfg::FindProject(p("shared"), env), "");
    EXPECT_EQ(scrivcfg::FindProject(p("other"), env), "");
    // Loading then has no project layer; --project-dir still names one outright.
    env.Dir = p("shared/mine/sub");
    scrivcfg::Options o;
    // Cwd is left unset, so the search starts from the working folder of env, set just above.
    o.Env = &env;
    auto [cfg, err] = Load(o);
    EXPECT_EQ(names(cfg), (std::vector<std::string>{"flags", "env", "global", "chitwise", "built-in"}));
    // The same folder that the search refused is accepted when it is named, so ownership limits
    // only the search.
    o.ProjectDir = p("shared");
    EXPECT_EQ(Load(o).Config.Layers[2].Dir, p("shared/.scrivlet"));
}

// What the search passed over, and why: a project folder above the home folder, one of another
// user's or beyond a folder of another user's. Nothing when there is none, or when one is found.
TEST_F(LoadTest, SearchProjectSaysWhatItPassedOver) {
    mkdir("home/site/deep");
    // Joins the three fields into one line, so that an empty one shows as a gap: " |  | " means
    // that nothing was found and nothing passed over.
    auto search = [&](const std::string& from) {
        const scrivcfg::ProjectSearch s = scrivcfg::SearchProject(p(from), env);
        return s.Dir + " | " + s.PassedOver + " | " + s.Why;
    };
    EXPECT_EQ(search("home/site/deep"), " |  | ");
    mkdir(".scrivlet");
    EXPECT_EQ(search("home/site/deep"), " | " + p(".scrivlet") + " | it is above your home folder " + p("home"));
    // The same ROOT/.scrivlet that was passed over from inside home is a plain find from work,
    // which lies outside it.
    EXPECT_EQ(search("work"), p(".scrivlet") + " |  | ");
    mkdir("home/site/.scrivlet");
    // ROOT/.scrivlet still exists above home, but once a project is found it is no longer
    // mentioned.
    EXPECT_EQ(search("home/site/deep"), p("home/site/.scrivlet") + " |  | ");

    mkdir("shared/.scrivlet");
    mkdir("shared/mine/sub");
    mkdir("other/.scrivlet");
    if (::chown(p("shared").c_str(), 4242, 4242) != 0 || ::chown(p("other/.scrivlet").c_str(), 4242, 4242) != 0)
        GTEST_SKIP() << "only root can give a folder away";
    // Why names the folder that ended the search, here the parent shared, while PassedOver names
    // the .scrivlet inside it. In the next case both are the same folder.
    EXPECT_EQ(search("shared/mine/sub"), " | " + p("shared/.scrivlet") + " | " + p("shared") + " belongs to another user");
    // ROOT/.scrivlet, made earlier, lies above other and was good enough from work, yet Dir is
    // empty. So another user's .scrivlet ends the search instead of being skipped.
    EXPECT_EQ(search("other"), " | " + p("other/.scrivlet") + " | " + p("other/.scrivlet") + " belongs to another user");
}

TEST_F(LoadTest, PathFunctions) {
    EXPECT_EQ(scrivcfg::GlobalDir(env), p("home/.config/scrivlet"));
    EXPECT_EQ(scrivcfg::LegacyPath(env), p("home/.config/chitwise/config.yaml"));
    EXPECT_EQ(scrivcfg::FontsDir(env), p("home/.local/share/scrivlet/fonts"));
    env.Vars["XDG_CONFIG_HOME"] = "/x/";
    env.Vars["XDG_DATA_HOME"] = "/d";
    // The trailing slash of "/x/" doesn't end up doubled.
    EXPECT_EQ(scrivcfg::GlobalDir(env), "/x/scrivlet");
    EXPECT_EQ(scrivcfg::FontsDir(env), "/d/scrivlet/fonts");
    // The older tool's path is built from HOME alone and doesn't move with XDG_CONFIG_HOME.
    EXPECT_EQ(scrivcfg::LegacyPath(env), p("home/.config/chitwise/config.yaml"));
    env.Vars["XDG_DATA_HOME"] = "rel";  // a relative XDG folder is ignored
    EXPECT_EQ(scrivcfg::FontsDir(env), p("home/.local/share/scrivlet/fonts"));
    auto [cfg, err] = Load(opts());
    EXPECT_EQ(cfg.Layers[2].File, "/x/scrivlet/config.yaml");
    sys::MapEnv none;
    EXPECT_EQ(sys::Home(none), "");
    // Without HOME the result is a relative path, not an empty one and not one at the filesystem
    // root.
    EXPECT_EQ(scrivcfg::GlobalDir(none), ".config/scrivlet");
}

// An empty file, a lone comment and a null document give no Root and no error. An empty mapping
// does give a Root, so a test for Root tells "no mapping" from "a mapping without keys".
TEST_F(LoadTest, FilesThatSetNothing) {
    struct Row {
        const char* text;
        bool root;
    } rows[] = {{"", false},           {"# only a comment\n", false}, {"~\n", false},
                {"---\n", false},      {"null\n", false},             {"{}\n", true},
                {"a: &x {b: 1}\nc: *x\n", true}};
    for (const Row& r : rows) {
        put("home/.config/scrivlet/config.yaml", r.text);
        auto [cfg, err] = Load(opts());
        EXPECT_FALSE(err) << r.text << ": " << msg(err);
        EXPECT_FALSE(cfg.Layers[2].Err) << r.text;
        EXPECT_EQ(bool(cfg.Layers[2].Root), r.root) << r.text;
    }
    // This reads the file left by the last row, where c is an alias of {b: 1}. That row has to
    // stay last for c.b to be 1.
    auto [cfg, err] = Load(opts());
    EXPECT_EQ(cfg.Int("c.b", 0), 1);  // aliases are followed
}

TEST_F(LoadTest, ParseProblemsPerLayer) {
    std::string global = put("home/.config/scrivlet/config.yaml", "style: x\n  bad: y\n");
    std::string project = put("work/.scrivlet/config.yaml", "- a\n- b\n");
    std::string legacy = put("home/.config/chitwise/config.yaml", "a: [\n");
    auto [cfg, err] = Load(opts());
    // The first problem in layer order is returned; every layer keeps its own.
    EXPECT_EQ(msg(err), project + ": expected key: value settings");
    // With a project file there are six layers: project is at 2, global at 3 and chitwise at 4.
    ASSERT_EQ(cfg.Layers.size(), 6u);
    EXPECT_EQ(msg(cfg.Layers[2].Err), project + ": expected key: value settings");
    EXPECT_EQ(msg(cfg.Layers[3].Err),
              global + ": line 2: mapping values are not allowed in this context (check the indentation of line 2)");
    EXPECT_EQ(msg(cfg.Layers[4].Err), legacy + ": line 2: did not find expected node content");
    for (int i : {2, 3, 4}) EXPECT_FALSE(cfg.Layers[size_t(i)].Root);
    // Lookups go on with what did load.
    EXPECT_EQ(cfg.Default("style", ""), "modern");

    // With the project file mended, the next problem in layer order, that of the global file, is
    // the one returned.
    put("work/.scrivlet/config.yaml", "style: fine\n");
    auto [cfg2, err2] = Load(opts());
    EXPECT_EQ(msg(err2),
              global + ": line 2: mapping values are not allowed in this context (check the indentation of line 2)");
}

// A settings file that is there but can't be read is the same error as one that doesn't parse:
// kept in its layer, returned when it is the first, naming the file. Its settings are not taken,
// not even the first line of a file too large.
TEST_F(LoadTest, AFileThatCantBeReadIsAnError) {
    const std::string g = p("home/.config/scrivlet/config.yaml"), pr = p("work/.scrivlet/config.yaml");
    struct Row {
        std::string name;
        std::function<void()> make;
        std::string error;
    };
    // The filler of 8 << 20 bytes, 8388608, is a YAML comment, so a read cut short would still
    // parse and would give paper 58 or the printer p. The checks for 80 and for no printer names
    // below rule that out.
    std::vector<Row> rows = {
        {"a folder", [&] { mkdir("home/.config/scrivlet/config.yaml"); }, "read " + g + ": is a directory"},
        {"too large",
         [&] { put("home/.config/scrivlet/config.yaml", "paper: 58\n" + std::string(8 << 20, '#')); },
         "read " + g + ": file too large"},
        {"a project file too large",
         [&] {
             put("work/.scrivlet/config.yaml", "printers: {p: {type: file, path: x.bin}}\n#" + std::string(8 << 20, ' '));
         },
         "read " + pr + ": file too large"},
    };
    // Root can read a file whatever its mode, so this row would load without an error there.
    if (geteuid() != 0)
        rows.push_back({"no permission",
                        [&] { chmod(put("home/.config/scrivlet/config.yaml", "style: x\n").c_str(), 0); },
                        "open " + g + ": permission denied"});
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Rows share the tree, so what the last one made has to go first: the folder named
        // config.yaml would otherwise be in the way of a file of that name.
        fs::remove_all(p("home/.config"));
        fs::remove_all(p("work/.scrivlet"));
        r.make();
        auto [cfg, err] = Load(opts());
        // Global is third from the end, before chitwise and built-in. A project layer, when there
        // is one, comes right after flags and env, at 2.
        const scrivcfg::Layer& l = cfg.Layers[r.error.find(pr) != std::string::npos ? 2 : cfg.Layers.size() - 3];
        EXPECT_EQ(msg(err), r.error);
        EXPECT_EQ(msg(l.Err), r.error);
        EXPECT_FALSE(l.Root);
        // Exists tells whether something is at the path, not whether it could be used, so it holds
        // here although Root is empty.
        EXPECT_TRUE(l.Exists());
        EXPECT_EQ(cfg.Default("paper", ""), "80");
        EXPECT_TRUE(cfg.PrinterNames().empty());
    }
}

// A key given twice leaves it unclear which counts (a lookup takes the first, a merge the last),
// and a key made by an alias gets past that check: either way the file is refused as a broken
// one is, naming the lines, the printer entries included.
TEST_F(LoadTest, AKeyGivenTwice) {
    struct Row {
        std::string text;
        std::string refused;  // the problem after "FILE: "
    };
    const std::string alias = " is an alias used as a mapping key; write the key itself (an alias stands only for a value)";
    const std::vector<Row> rows = {
        {"paper: 58\nstyle: modern\npaper: 80\n", "paper is given twice, at lines 1 and 3; keep one of them"},
        {"output:\n  cut: true\n  cut: false\n", "output.cut is given twice, at lines 2 and 3; keep one of them"},
        {"fonts: {dir: a, mirror: m, dir: b}\n", "fonts.dir is given twice on line 1; keep one of them"},
        {"fonts:\n  dir: a\nfonts:\n  dir: b\n", "fonts is given twice, at lines 1 and 3; keep one of them"},
        // Told apart as every reader tells keys apart: by their text, however they are quoted.
        {"lang: en\n\"lang\": de\n", "lang is given twice, at lines 1 and 2; keep one of them"},
        {"fonts:\n  fallback:\n    - {a: 1, a: 2}\n", "fonts.fallback[0].a is given twice on line 3; keep one of them"},
        // A mapping given twice through an alias is walked where it is written.
        {"x: &m {a: 1, a: 2}\nprinters: {p: *m}\n", "x.a is given twice on line 1; keep one of them"},
        {"style: \"a\\0b\"\n\"a\\0b\": 1\n\"a\\0b\": 2\n", "\"a\\x00b\" is given twice, at lines 2 and 3; keep one of them"},
        // The printer entries are settings like any other.
        {"printers:\n  p: {type: file, path: a.bin, path: b.bin}\n", "printers.p.path is given twice on line 2; keep one of them"},
        {"printers:\n  p: {host: a}\n  p: {host: b}\n", "printers.p is given twice, at lines 2 and 3; keep one of them"},
        {"printer:\n  type: usb\n  type: file\n", "printer.type is given twice, at lines 2 and 3; keep one of them"},
        {"printers: {}\nprinters: {}\n", "printers is given twice, at lines 1 and 2; keep one of them"},
        // Three times is said at the second.
        {"printer: {path: a, path: b, path: c}\n", "printer.path is given twice on line 1; keep one of them"},
        {"&k paper: 80\n*k : 58\n", "line 2: *k" + alias},
        {"printers:\n  &k a: {type: file, path: x.bin}\n  *k : {type: file, path: y.bin}\n", "line 3: *k" + alias},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        const std::string f = put("work/.scrivlet/config.yaml", r.text);
        auto [cfg, err] = Load(opts());
        const scrivcfg::Layer& l = cfg.Layers[2];
        ASSERT_EQ(l.Name, "project");
        EXPECT_EQ(msg(err), f + ": " + r.refused);
        EXPECT_EQ(msg(l.Err), f + ": " + r.refused);
        // The whole file is dropped, not just the repeated key, so its other settings don't count
        // either.
        EXPECT_FALSE(l.Root);
    }
    // Keys alike in other mappings are no repeat.
    put("work/.scrivlet/config.yaml", "printers: {a: {host: x}, b: {host: y}}\n");
    EXPECT_FALSE(Load(opts()).Err);
    // The older tool's file is refused alike.
    const std::string legacy = put("home/.config/chitwise/config.yaml", "printer:\n  type: usb\n  type: file\n");
    fs::remove(p("work/.scrivlet/config.yaml"));
    auto [cfg, err] = Load(opts());
    // The path is in the older layout, printer.type and not printers.default.type, so it matches
    // what the user finds in that file.
    EXPECT_EQ(msg(err), legacy + ": printer.type is given twice, at lines 2 and 3; keep one of them");
}

// A file made to cost: a key of a megabyte, nesting near the deepest the reader takes, and
// thousands of mappings each with a key given twice. The refusal names the first, its place
// shortened.
TEST_F(LoadTest, KeysGivenTwiceInAHostileFile) {
    constexpr int kDepth = 900, kSiblings = 9000;
    // A key that long is written as an explicit one.
    std::string text = "printers:\n  ? " + std::string(1 << 20, 'k') + "\n  : ";
    for (int i = 0; i < kDepth; ++i) text += "{a: ";
    text += "{";
    for (int i = 0; i < kSiblings; ++i) text += (i ? ", " : "") + std::string("s") + std::to_string(i) + ": {d: 1, d: 2}";
    text += "}" + std::string(kDepth, '}') + "\n";
    const std::string f = put("work/.scrivlet/config.yaml", text);
    auto [cfg, err] = Load(opts());
    // Written in full, the path would be over a megabyte. The long key is cut to 40 characters and
    // an ellipsis, a second ellipsis stands for 897 of the 900 levels, and the last three come
    // before s0.d.
    EXPECT_EQ(msg(err), f + ": printers." + std::string(40, 'k') + "….…" + ".a.a.a.s0.d is given twice on line 3; keep one of them");
}

TEST_F(LoadTest, LegacyLayerIsConverted) {
    std::string f = put("home/.config/chitwise/config.yaml",
                        "printer:\n  type: usb\n  vendor_id: 0x0483\nwidth: 384\ncut: false\n");
    auto [cfg, err] = Load(opts());
    ASSERT_FALSE(err);
    // The older printer mapping has moved to printers.default, and printer now holds just the name
    // of that entry.
    EXPECT_EQ(cfg.Get("printer").Node->Value, "default");
    EXPECT_EQ(cfg.Get("printer").Layer->Name, "chitwise");
    EXPECT_EQ(cfg.Int("paper", 0), 58);  // the older width of 384 dots, above the built-in 80
    EXPECT_FALSE(cfg.Bool("output.cut", true));
    EXPECT_EQ(scrivcfg::Config::where(*cfg.Get("output.cut").Layer, "output.cut", *cfg.Get("output.cut").Node),
              f + ":5");
}

}  // namespace
