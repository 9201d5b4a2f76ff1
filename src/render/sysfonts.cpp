#include "render/sysfonts.h"

#include <algorithm>

#include "sys/error.h"
#include "sys/file.h"
#include "sys/path.h"
#include "text/unicode.h"

namespace render {

std::vector<std::string> systemFontDirs(const sys::Env& env) {
    std::vector<std::string> dirs = {"/usr/share/fonts", "/usr/local/share/fonts"};
    // Without a home folder only the folders of the whole system are searched.
    try {
        dirs.push_back(sys::Join(sys::DataDir(env), "fonts"));
    } catch (const sys::Error&) {
    }
    try {
        dirs.push_back(sys::Join(sys::HomeDir(env), ".fonts"));
    } catch (const sys::Error&) {
    }
    return dirs;
}

std::function<std::vector<std::string>()> fontDirs = [] { return systemFontDirs(sys::ProcessEnv()); };

namespace {

bool fontExtension(const std::string& name) {
    std::string ext = text::Lower(sys::Ext(name));
    return ext == ".ttf" || ext == ".ttc";
}

struct Walk {
    std::vector<std::string> files;
    std::size_t entries = 0;

    bool full() const { return files.size() >= kMaxFontFiles || entries >= kMaxFontDirEntries; }

    void dir(const std::string& path, int depth) {
        std::vector<sys::DirEntry> list;
        try {
            list = sys::ReadDir(path);
        } catch (const sys::Error&) {
            return;  // unreadable or missing: nothing from here
        }
        for (const sys::DirEntry& e : list) {
            if (full()) return;
            ++entries;
            std::string p = sys::Join(path, e.Name);
            if (e.Type == sys::FileType::Dir) {
                if (depth < kMaxFontDirDepth) dir(p, depth + 1);
            } else if (fontExtension(e.Name)) {
                files.push_back(std::move(p));
            }
        }
    }
};

}  // namespace

std::vector<std::string> fontFiles(const std::vector<std::string>& dirs) {
    Walk w;
    for (const std::string& d : dirs) {
        if (w.full()) break;
        // A root that is itself a link to a folder is walked, as a root is by path.
        if (!d.empty()) w.dir(d, 0);
    }
    // std::string compares its bytes as unsigned values, as memcmp does.
    std::sort(w.files.begin(), w.files.end());
    return std::move(w.files);
}

}  // namespace render
