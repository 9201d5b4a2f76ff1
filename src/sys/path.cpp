/*
 * Works on paths as text. Clean is what the others build on: Rel cleans both its inputs, while
 * Join, Dir and Abs clean their result. Home finds the home folder, and ExpandHome and ShortenHome
 * put it in or take it out at the front of a path. Symbolic links are not looked at, so
 * "a/link/.." becomes "a" wherever link points.
 */
#include "sys/path.h"

#include <pwd.h>
#include <unistd.h>

#include "sys/error.h"

namespace sys {

std::string Clean(std::string_view path) {
    if (path.empty()) return ".";
    const bool rooted = path[0] == '/';
    const std::size_t n = path.size();
    std::string out;
    out.reserve(n);
    if (rooted) out.push_back('/');
    // dotdot: where in out a ".." may still back up to.
    std::size_t r = rooted ? 1 : 0, dotdot = r;
    while (r < n) {
        if (path[r] == '/') {
            r++;
        } else if (path[r] == '.' && (r + 1 == n || path[r + 1] == '/')) {
            r++;
        } else if (path[r] == '.' && path[r + 1] == '.' && (r + 2 == n || path[r + 2] == '/')) {
            // The test above may read path[r + 1] because a "." at the very end went to the branch
            // before it.
            r += 2;
            // Drops the last part by walking back to its "/", so "a/b" becomes "a". The walk stops
            // at dotdot, which keeps the root and any leading ".." parts; a ".." right at the root
            // adds nothing.
            if (out.size() > dotdot) {
                std::size_t w = out.size() - 1;
                while (w > dotdot && out[w] != '/') w--;
                out.resize(w);
            } else if (!rooted) {
                if (!out.empty()) out.push_back('/');
                out += "..";
                dotdot = out.size();
            }
        } else {
            // A rooted out already begins with "/", so its first part needs no separator.
            if ((rooted && out.size() != 1) || (!rooted && !out.empty())) out.push_back('/');
            for (; r < n && path[r] != '/'; r++) out.push_back(path[r]);
        }
    }
    if (out.empty()) return ".";
    return out;
}

std::string Join(const std::vector<std::string>& parts) {
    std::string s;
    bool any = false;
    for (const auto& p : parts) {
        if (p.empty()) continue;
        if (any) s.push_back('/');
        s += p;
        any = true;
    }
    // Clean would turn an empty text into ".", so having no parts at all is answered here.
    return any ? Clean(s) : "";
}

std::string Join(std::initializer_list<std::string_view> parts) {
    return Join(std::vector<std::string>(parts.begin(), parts.end()));
}

std::string Join(std::string_view a, std::string_view b) { return Join({a, b}); }

std::string Rel(std::string_view basepath, std::string_view targpath) {
    std::string base = Clean(basepath), targ = Clean(targpath);
    if (targ == base) return ".";
    // "." has no part that could match one of the target's; emptied, it lets the whole target come
    // back.
    if (base == ".") base.clear();
    auto fail = [&] {
        return Error("Rel: can't make " + std::string(targpath) + " relative to " +
                     std::string(basepath));
    };
    const bool baseSlashed = !base.empty() && base[0] == '/';
    const bool targSlashed = !targ.empty() && targ[0] == '/';
    if (baseSlashed != targSlashed) throw fail();
    // base[b0:bi] and targ[t0:ti] end on the first parts that differ.
    const std::size_t bl = base.size(), tl = targ.size();
    std::size_t b0 = 0, bi = 0, t0 = 0, ti = 0;
    // Equal paths have returned above, so some part differs and the loop ends. For base "a/b/c"
    // and target "a/d" it stops with b0 at "b" and t0 at "d"; two parts of base are left, which
    // gives "../../d".
    for (;;) {
        while (bi < bl && base[bi] != '/') bi++;
        while (ti < tl && targ[ti] != '/') ti++;
        if (targ.compare(t0, ti - t0, base, b0, bi - b0) != 0) break;
        if (bi < bl) bi++;
        if (ti < tl) ti++;
        b0 = bi;
        t0 = ti;
    }
    // The text doesn't tell which folder a ".." in base left, so there is no way back down into
    // it.
    if (base.compare(b0, bi - b0, "..") == 0) throw fail();
    if (b0 != bl) {
        // Parts of base are left: climb out of them, then go down into the target.
        std::string out = "..";
        for (std::size_t i = b0; i < bl; i++)
            if (base[i] == '/') out += "/..";
        if (t0 != tl) out += "/" + targ.substr(t0);
        return out;
    }
    return targ.substr(t0);
}

std::string Dir(std::string_view path) {
    std::size_t i = path.rfind('/');
    if (i == std::string_view::npos) return ".";
    // The "/" is kept so that "/a" gives "/"; cut before it, the empty text would clean to ".".
    return Clean(path.substr(0, i + 1));
}

std::string Base(std::string_view path) {
    if (path.empty()) return ".";
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    if (path.empty()) return "/";
    std::size_t i = path.rfind('/');
    if (i != std::string_view::npos) path.remove_prefix(i + 1);
    return std::string(path);
}

std::string Ext(std::string_view path) {
    // The scan runs from the end and stops at the last "/": "a.tar.gz" gives ".gz", "a.b/c" gives
    // nothing, and ".profile" is an extension as a whole.
    for (std::size_t i = path.size(); i-- > 0 && path[i] != '/';)
        if (path[i] == '.') return std::string(path.substr(i));
    return "";
}

bool IsAbs(std::string_view path) { return !path.empty() && path[0] == '/'; }

std::string Abs(std::string_view path, const Env& env) {
    if (IsAbs(path)) return Clean(path);
    return Join(env.Cwd(), path);
}

std::string Home(const Env& env) {
    std::string home = Getenv("HOME", env);
    // The password database is asked for the user running this process, so it only stands in for
    // the process's own environment, told by its address. Another Env gets its empty HOME back.
    if (!home.empty() || &env != &ProcessEnv()) return home;
    std::vector<char> buf(16384);
    struct passwd pw {};
    struct passwd* out = nullptr;
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &out) == 0 && out && out->pw_dir) return out->pw_dir;
    return "";
}

std::string ExpandHome(std::string_view path, const Env& env) {
    if (path.substr(0, 2) != "~/") return std::string(path);
    std::string home = Home(env);
    if (home.empty()) return std::string(path);
    return Join(home, path.substr(2));
}

std::string ShortenHome(std::string_view path, const Env& env) {
    std::string home = Home(env);
    if (home.empty() || home == "/") return std::string(path);
    // The "/" right after the prefix has to be there: with the home folder "/home/ab", "/home/abc"
    // stays as it is.
    if (path.size() > home.size() && path.substr(0, home.size()) == home &&
        path[home.size()] == '/')
        return "~" + std::string(path.substr(home.size()));
    return std::string(path);
}

}  // namespace sys

