// The path rules of path-valued settings.
#include <gtest/gtest.h>

#include "scrivcfg/scrivcfg.h"
#include "sys/path.h"
#include "testing.h"

namespace {

using namespace scrivcfg_test;

class Paths : public TempTree {};

TEST_F(Paths, PathRules) {
    scrivcfg::Layer file;
    file.Name = "project";
    file.File = "/p/.scrivlet/config.yaml";
    scrivcfg::Layer flags;
    flags.Name = "flags";
    flags.File = "command line";
    flags.Origins.emplace();
    scrivcfg::Layer nofile;
    nofile.Name = "chitwise";
    std::string h = p("home");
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

    EXPECT_EQ(sys::ShortenHome(h + "/notes/a.yaml", env), "~/notes/a.yaml");
    EXPECT_EQ(sys::ShortenHome(h, env), h);
    EXPECT_EQ(sys::ShortenHome(h + "x/a", env), h + "x/a");
    sys::MapEnv rootHome{{"HOME", "/"}};
    EXPECT_EQ(sys::ShortenHome("/a/b", rootHome), "/a/b");
    sys::MapEnv none;
    EXPECT_EQ(sys::ExpandHome("~/a", none), "~/a");
    EXPECT_EQ(sys::ShortenHome("/a/b", none), "/a/b");
}

}  // namespace
