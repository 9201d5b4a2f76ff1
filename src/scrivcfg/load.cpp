// Finding, reading and parsing the configuration layers.
#include <algorithm>
#include <cerrno>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "scrivcfg/internal.h"
#include "sys/error.h"
#include "sys/file.h"
#include "sys/number.h"
#include "sys/path.h"
#include "text/format.h"

namespace scrivcfg {

namespace {

// Settings files are a few hundred bytes; anything near this is not one.
constexpr std::size_t kMaxSettings = std::size_t(8) << 20;

constexpr std::string_view kBuiltIn =
    "style: modern\n"
    "lang: en\n"
    "paper: 80\n"
    "output:\n"
    "  cut: true\n"
    "  feed_after: 0\n"
    "  cut_feed: 64\n"
    "  band_height: 256\n";

std::string stripYAML(std::string msg) {
    if (msg.rfind("yaml: ", 0) == 0) msg.erase(0, 6);
    return msg;
}

// The top mapping of a parsed file; null for nothing. Raises for a list or a scalar.
yaml::NodePtr topMapping(const yaml::NodePtr& doc, const std::string& file) {
    yaml::NodePtr top = yaml::Follow(doc);
    if (!top || top->Kind == yaml::NoKind) return nullptr;
    if (top->Kind == yaml::DocumentNode && top->Content.empty()) return nullptr;
    if (top->Kind == yaml::MappingNode) return top;
    if (top->Kind == yaml::ScalarNode && top->ShortTag() == "!!null") return nullptr;
    throw Error(file + ": expected key: value settings");
}

yaml::NodePtr builtIn() {
    static const yaml::NodePtr root = yaml::Follow(yaml::Parse(kBuiltIn));
    // Each configuration gets its own copy, so no two share mutable nodes.
    return yaml::DeepCopy(*root);
}

// One step of a place in a settings tree: a key, or the index of a list item.
struct step {
    std::string_view key;
    int64_t item = -1;
};

// A place for a message: printers.desk.path, fonts.fallback[0]. A key that would not read
// plainly is quoted; a long one is cut, and a deep place loses its middle, so that a hostile
// file can't make a message of megabytes.
std::string placeText(const std::vector<step>& at) {
    constexpr size_t kKeyShown = 40, kHead = 2, kTail = 5;
    std::string out;
    for (size_t i = 0; i < at.size(); ++i) {
        if (at.size() > kHead + kTail + 1 && i == kHead) {
            out += ".…";
            i = at.size() - kTail - 1;
            continue;
        }
        if (at[i].item >= 0) {
            out += text::Format("[%d]", at[i].item);
            continue;
        }
        if (i > 0) out += ".";
        std::string_view k = at[i].key;
        const bool cut = k.size() > kKeyShown;
        if (cut) {
            k = k.substr(0, kKeyShown);
            while (!k.empty() && (static_cast<unsigned char>(k.back()) & 0xC0) == 0x80) k.remove_suffix(1);
            if (!k.empty() && static_cast<unsigned char>(k.back()) >= 0xC0) k.remove_suffix(1);
        }
        out += k.empty() && !cut ? text::Quote(k) : readable(k);
        if (cut) out += "…";
    }
    return out;
}

// Refuses the first key written twice in one mapping of a layer's tree, walking each node where
// it is written (aliases are not followed). Readers would disagree on which of the two counts (a
// lookup takes the first, a merge or a walk the last), so the file is not read, as a broken one.
class twiceWalk {
public:
    explicit twiceWalk(const Layer& l) : l_(l) {}
    void Walk(const yaml::Node& root) {
        at_.clear();
        node(root);
    }

private:
    void node(const yaml::Node& n) {
        if (n.Kind == yaml::SequenceNode) {
            for (size_t i = 0; i < n.Content.size(); ++i) {
                if (!n.Content[i]) continue;
                at_.push_back(step{{}, int64_t(i)});
                node(*n.Content[i]);
                at_.pop_back();
            }
            return;
        }
        if (n.Kind != yaml::MappingNode) return;
        // Keys are told apart by their text, as every reader of settings tells them apart.
        std::unordered_map<std::string_view, int> seen;
        for (const auto& [k, v] : yaml::Pairs(n)) {
            if (!k || k->Kind != yaml::ScalarNode) continue;
            at_.push_back(step{k->Value});
            if (auto [first, fresh] = seen.try_emplace(k->Value, k->Line); !fresh) {
                const std::string key = placeText(at_);
                throw Error(first->second == k->Line
                                ? text::Format("%s: %s is given twice on line %d; keep one of them", l_.File, key,
                                               k->Line)
                                : text::Format("%s: %s is given twice, at lines %d and %d; keep one of them", l_.File,
                                               key, first->second, k->Line));
            }
            if (v) node(*v);
            at_.pop_back();
        }
    }

    const Layer& l_;
    std::vector<step> at_;
};

// Reads one file layer; returns why it can't be read, if it can't. A file that isn't there sets
// nothing; one that is there but can't be read (too large, no permission, a folder), doesn't
// parse, or isn't settings, is one error that names it, whatever reads the settings.
std::exception_ptr readLayer(Layer& l) {
    try {
        std::optional<std::string> data;
        try {
            data = sys::ReadFileIfExists(l.File, kMaxSettings);
        } catch (const sys::Error& e) {
            // A path through a file leads to no file at all, as a missing one doesn't.
            if (e.Code() == ENOTDIR) return nullptr;
            throw Error(e.what(), std::current_exception());
        }
        if (!data) return nullptr;
        yaml::NodePtr doc;
        try {
            doc = yaml::Parse(*data);
        } catch (const yaml::Error& e) {
            throw Error(l.File + ": " + stripYAML(e.what()), std::current_exception());
        }
        l.Root = topMapping(doc, l.File);
        if (l.Root) twiceWalk(l).Walk(*l.Root);
    } catch (const Error&) {
        l.Root = nullptr;
        l.Err = std::current_exception();
        return l.Err;
    }
    if (l.Name == "chitwise" && l.Root) l.Root = fromLegacy(l.Root);
    return nullptr;
}

}  // namespace

std::string GlobalDir(const sys::Env& env) {
    std::string xdg = sys::Getenv("XDG_CONFIG_HOME", env);
    if (!xdg.empty()) return sys::Join(xdg, "scrivlet");
    return sys::Join({sys::Home(env), ".config", "scrivlet"});
}

std::string LegacyPath(const sys::Env& env) {
    return sys::Join({sys::Home(env), ".config", "chitwise", "config.yaml"});
}

std::string FontsDir(const sys::Env& env) {
    // A relative XDG folder is ignored, as the XDG rules ask.
    std::string xdg = sys::Getenv("XDG_DATA_HOME", env);
    if (!xdg.empty() && sys::IsAbs(xdg)) return sys::Join({xdg, "scrivlet", "fonts"});
    return sys::Join({sys::Home(env), ".local", "share", "scrivlet", "fonts"});
}

namespace {

// The first .scrivlet folder at or above dir, of anyone's: what a search that stopped passed over.
std::string anyProjectFrom(std::string cur) {
    for (;;) {
        const std::string path = sys::Join(cur, ".scrivlet");
        try {
            if (std::optional<sys::FileInfo> fi = sys::StatIfExists(path); fi && fi->Type == sys::FileType::Dir)
                return path;
        } catch (const sys::Error&) {
            // can't be looked at: not one to name
        }
        std::string parent = sys::Dir(cur);
        if (parent == cur) return "";
        cur = std::move(parent);
    }
}

// tell: also look for a project folder past where the search stopped, to say why it was passed
// over; a load has no use for that walk.
ProjectSearch searchProject(std::string_view dir, const sys::Env& env, bool tell) {
    std::string cur;
    try {
        cur = sys::Abs(dir, env);
    } catch (const sys::Error&) {
        return {};
    }
    // Settings can point printers at files and fonts at anything, so they are taken only from
    // folders of this user's: the search ends at a folder of someone else's (a shared /tmp,
    // a colleague's tree) and does not go above the home folder.
    const uint32_t me = sys::EffectiveUser();
    std::optional<sys::FileInfo> home;
    const std::string homeDir = sys::Home(env);
    try {
        if (!homeDir.empty()) home = sys::StatIfExists(homeDir);
    } catch (const sys::Error&) {
        home.reset();
    }
    // What lies above a stop, and why it was not taken.
    auto passed = [tell](std::string from, std::string why) {
        ProjectSearch r;
        if (!tell) return r;
        r.PassedOver = anyProjectFrom(std::move(from));
        if (!r.PassedOver.empty()) r.Why = std::move(why);
        return r;
    };
    for (;;) {
        std::optional<sys::FileInfo> here, cand;
        const std::string path = sys::Join(cur, ".scrivlet");
        try {
            here = sys::StatIfExists(cur);
            cand = sys::StatIfExists(path);
        } catch (const sys::Error&) {
            return {};
        }
        if (!here) return {};
        if (here->Uid != me) return passed(cur, cur + " belongs to another user");
        if (cand && cand->Type == sys::FileType::Dir) {
            if (cand->Uid == me) return ProjectSearch{path, "", ""};
            return ProjectSearch{"", path, path + " belongs to another user"};
        }
        std::string parent = sys::Dir(cur);
        if (home && here->Dev == home->Dev && here->Ino == home->Ino)
            return parent == cur ? ProjectSearch{} : passed(parent, "it is above your home folder " + homeDir);
        if (parent == cur) return {};
        cur = std::move(parent);
    }
}

}  // namespace

ProjectSearch SearchProject(std::string_view dir, const sys::Env& env) { return searchProject(dir, env, true); }

std::string FindProject(std::string_view dir, const sys::Env& env) { return searchProject(dir, env, false).Dir; }

bool Layer::Exists() const {
    if (Origins || File.empty()) return false;
    if (Name == "built-in") return false;
    if (sys::Exists(File)) return true;
    try {
        sys::Lstat(File);  // a dangling link is still an entry
        return true;
    } catch (const sys::Error&) {
        return false;
    }
}

bool isDecimal(std::string_view s) {
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) s.remove_prefix(1);
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

yaml::NodePtr scalar(std::string text) {
    std::string tag = "!!str";
    if (isDecimal(text))
        tag = "!!int";
    else if (text == "true" || text == "false")
        tag = "!!bool";
    return yaml::NewScalar(std::move(text), tag);
}

void set(yaml::Node& mapping, const std::vector<std::string>& path, yaml::NodePtr value) {
    yaml::Node* m = &mapping;
    for (size_t i = 0; i < path.size(); ++i) {
        bool last = i + 1 == path.size();
        int k = yaml::KeyIndex(*m, path[i]);
        if (k >= 0) {
            yaml::NodePtr& slot = m->Content[size_t(k) + 1];
            if (last) {
                slot = value;
                return;
            }
            if (!slot || slot->Kind != yaml::MappingNode) slot = yaml::NewMapping();
            m = slot.get();
            continue;
        }
        m->Content.push_back(yaml::NewScalar(path[i]));
        if (last) {
            m->Content.push_back(value);
            return;
        }
        yaml::NodePtr next = yaml::NewMapping();
        m->Content.push_back(next);
        m = next.get();
    }
}

yaml::NodePtr fromKeys(const std::map<std::string, std::string>& keys,
                       std::map<std::string, std::string>& origins,
                       const std::function<std::string(const std::string&)>& origin) {
    if (keys.empty()) return nullptr;
    yaml::NodePtr root = yaml::NewMapping();
    for (const auto& [key, value] : keys) {  // std::map: ascending byte order
        std::vector<std::string> path;
        size_t start = 0;
        for (;;) {
            size_t dot = key.find('.', start);
            path.emplace_back(key.substr(start, dot == std::string::npos ? dot : dot - start));
            if (dot == std::string::npos) break;
            start = dot + 1;
        }
        set(*root, path, scalar(value));
        origins[key] = origin(key);
    }
    return root;
}

Loaded Load(const Options& opt) {
    const sys::Env& env = opt.Env ? *opt.Env : sys::ProcessEnv();
    std::string cwd = opt.Cwd;
    if (cwd.empty()) {
        try {
            cwd = env.Cwd();
        } catch (const sys::Error&) {
            cwd.clear();  // the project search then starts from "."
        }
    }

    Config cfg;
    cfg.Env = opt.Env;
    {
        Layer flags;
        flags.Name = "flags";
        flags.File = "command line";
        flags.Origins.emplace();
        flags.Root = fromKeys(opt.Flags, *flags.Origins, [](const std::string& k) { return flagOf(k); });
        cfg.Layers.push_back(std::move(flags));
    }
    {
        std::map<std::string, std::string> vals, varOf;
        for (const auto& [var, key] : envSettings()) {
            std::string v = sys::Getenv(var, env);
            if (v.empty()) continue;
            vals[key] = v;
            varOf[key] = var;
        }
        Layer el;
        el.Name = "env";
        el.File = "environment";
        el.Origins.emplace();
        el.Root = fromKeys(vals, *el.Origins, [&](const std::string& k) { return varOf[k]; });
        cfg.Layers.push_back(std::move(el));
    }

    std::string cpath = opt.Config.empty() ? sys::Getenv("SCRIVLET_CONFIG", env) : opt.Config;
    if (!cpath.empty()) {
        Layer l;
        l.Name = "config";
        // "~/" is the home folder here too: the variable is often set without a shell.
        const std::string path = sys::ExpandHome(cpath, env);
        std::optional<sys::FileInfo> info;
        try {
            info = sys::Stat(path);
        } catch (const sys::Error& e) {
            throw Error(text::Format("--config %s: %s", cpath, e.Reason()), std::current_exception());
        }
        if (info->Type == sys::FileType::Dir) {
            l.Dir = path;
            l.File = sys::Join(path, "config.yaml");
        } else {
            l.File = path;
        }
        cfg.Layers.push_back(std::move(l));
    }

    if (!opt.NoProject) {
        std::string dir;
        if (!opt.ProjectDir.empty()) {
            const std::string given = sys::ExpandHome(opt.ProjectDir, env);
            dir = sys::Base(given) == ".scrivlet" ? given : sys::Join(given, ".scrivlet");
            if (!sys::IsDir(dir))
                throw Error(text::Format(
                    "--project-dir: no .scrivlet folder at %s (scrivlet init --project makes one)", dir));
        } else {
            dir = FindProject(cwd.empty() ? "." : cwd, env);
        }
        if (!dir.empty()) {
            Layer l;
            l.Name = "project";
            l.Dir = dir;
            l.File = sys::Join(dir, "config.yaml");
            cfg.Layers.push_back(std::move(l));
        }
    }

    {
        Layer l;
        l.Name = "global";
        l.Dir = GlobalDir(env);
        l.File = sys::Join(l.Dir, "config.yaml");
        cfg.Layers.push_back(std::move(l));
    }
    {
        Layer l;
        l.Name = "chitwise";
        l.File = LegacyPath(env);
        cfg.Layers.push_back(std::move(l));
    }
    {
        Layer l;
        l.Name = "built-in";
        l.File = "built-in";
        l.Root = builtIn();
        cfg.Layers.push_back(std::move(l));
    }

    std::exception_ptr first;
    for (Layer& l : cfg.Layers) {
        if (l.Root || l.Origins || l.Name == "built-in") continue;
        std::exception_ptr e = readLayer(l);
        if (e && !first) first = e;
    }
    return Loaded{std::move(cfg), first};
}

}  // namespace scrivcfg
