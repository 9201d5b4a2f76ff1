// The locale set: the built-in files plus the users' folders, and the chain of one tag.
#include <algorithm>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "assets/assets.h"
#include "locale/internal.h"
#include "locale/locale.h"
#include "sys/file.h"
#include "sys/path.h"

namespace locale {

namespace {

// A locale file is a few kilobytes; anything near this is not one.
constexpr std::size_t kMaxFileSize = std::size_t(4) << 20;

template <class Map>
size_t longestTag(const Map& files) {
    size_t n = 0;
    for (const auto& [tag, list] : files) n = std::max(n, tag.size());
    return n;
}

}  // namespace

const std::vector<FilePtr>& Set::builtin::Files() const {
    std::call_once(once_, [this] {
        std::vector<FilePtr> out;
        for (const auto& [name, data] : sources) out.push_back(std::make_shared<const File>(Parse(data, "built-in:" + name)));
        files_ = std::move(out);
    });
    return files_;
}

bool Set::builtin::MayHaveCaps() const {
    return std::any_of(sources.begin(), sources.end(),
                       [](const auto& s) { return s.second.find("caps") != std::string_view::npos; });
}

const std::vector<FilePtr>& Set::tagFiles::get() const { return lazy != nullptr ? lazy->Files() : own; }

const Label* findLabel(const std::vector<FilePtr>& chain, std::string_view key) {
    for (const FilePtr& f : chain) {
        auto it = f->Labels.find(key);
        if (it != f->Labels.end()) return &it->second;
    }
    return nullptr;
}

Set::Set() : files_(std::make_shared<const FileMap>()), caps_(std::make_shared<capsCache>()) {}

Set::Set(std::shared_ptr<const FileMap> files)
    : files_(std::move(files)), longest_(longestTag(*files_)), caps_(std::make_shared<capsCache>()) {}

Set Set::WithDir(const std::string& dir) const {
    auto files = std::make_shared<FileMap>(*files_);
    for (const sys::DirEntry& e : sys::ReadDir(dir)) {
        std::string path = sys::Join(dir, e.Name);
        if (e.Type == sys::FileType::Dir) continue;
        if (e.Type == sys::FileType::Symlink && sys::IsDir(path)) continue;
        std::string ext = sys::Ext(e.Name);
        if (ext != ".yaml" && ext != ".yml" && ext != ".json") continue;
        std::string data = sys::ReadFile(path, kMaxFileSize);
        auto f = std::make_shared<const File>(Parse(data, path));
        tagFiles& t = (*files)[f->Locale];
        if (t.lazy != nullptr) {
            t.own = t.lazy->Files();
            t.lazy = nullptr;
        }
        t.own.insert(t.own.begin(), std::move(f));
    }
    return Set(std::move(files));
}

std::vector<std::string> Set::Tags() const {
    std::vector<std::string> out;
    out.reserve(files_->size());
    for (const auto& [tag, list] : *files_) out.push_back(tag);
    return out;
}

const std::vector<FilePtr>& Set::Files(std::string_view tag) const {
    static const std::vector<FilePtr> none;
    auto it = files_->find(tag);
    return it == files_->end() ? none : it->second.get();
}

Locale Set::Get(std::string_view tag) const { return Locale(tag.empty() ? std::string("en") : std::string(tag), *this); }

bool Set::has(std::string_view tag) const {
    auto it = files_->find(tag);
    if (it == files_->end()) return false;
    return it->second.lazy != nullptr ? !it->second.lazy->sources.empty() : !it->second.own.empty();
}

std::vector<FilePtr> Set::chainOf(std::string_view tag) const {
    std::vector<FilePtr> chain;
    // Depth first, without recursion: a tag of many parts or a long fallback chain must not
    // run the stack out. The views point into the tag and into the set's files, which outlive
    // this call.
    std::unordered_set<std::string_view> visited;
    std::vector<std::string_view> todo = {"en", tag};
    while (!todo.empty()) {
        std::string_view t = todo.back();
        todo.pop_back();
        if (t.size() > longest_) {
            // No file has so long a tag; go straight to its shorter forms that could.
            size_t cut = t.rfind('-', longest_);
            if (cut != std::string_view::npos && cut > 0) todo.push_back(t.substr(0, cut));
            continue;
        }
        if (t.empty() || !visited.insert(t).second) continue;
        const std::vector<FilePtr>& files = Files(t);
        chain.insert(chain.end(), files.begin(), files.end());
        // Pushed in reverse, so the shorter form is visited first, then each fallback in order.
        for (auto it = files.rbegin(); it != files.rend(); ++it) todo.push_back((*it)->Fallback);
        size_t hyphen = t.rfind('-');
        if (hyphen != std::string_view::npos && hyphen > 0) todo.push_back(t.substr(0, hyphen));
    }
    return chain;
}

struct Locale::lazyChain {
    std::once_flag once;
    std::vector<FilePtr> files;
};

Locale::Locale(std::string tag, locale::Set set)
    : tag_(std::move(tag)), set_(std::move(set)), chain_(std::make_shared<lazyChain>()) {}

const std::vector<FilePtr>& Locale::Chain() const {
    std::call_once(chain_->once, [this] { chain_->files = set_.chainOf(tag_); });
    return chain_->files;
}

bool Locale::Known() const {
    if (set_.has(tag_)) return true;
    return set_.has(std::string_view(tag_).substr(0, tag_.find('-')));
}

bool Locale::HasLabel(std::string_view key) const { return findLabel(Chain(), key) != nullptr; }

std::string Locale::Label(std::string_view key) const {
    const locale::Label* l = findLabel(Chain(), key);
    if (l == nullptr) return std::string(key);
    if (!l->HasForms) return l->Text;
    std::string form;
    if (auto it = l->Forms.find("other"); it != l->Forms.end()) form = it->second;
    if (form.empty()) {
        if (auto it = l->Forms.find("one"); it != l->Forms.end()) form = it->second;
    }
    // "{n}" is removed; the blanks around it stay.
    std::string out;
    for (size_t i = 0; i < form.size();) {
        if (form.compare(i, 3, "{n}") == 0) {
            i += 3;
            continue;
        }
        out.push_back(form[i++]);
    }
    return out;
}

const Set& Bundled() {
    static const Set bundled = [] {
        // A built-in file serves the tag of its name; the files stay unparsed until asked for.
        // The table lives as long as the program: the set's entries point into it.
        static std::map<std::string, Set::builtin, std::less<>> table;
        for (const std::string& name : assets::List("locales")) {
            std::optional<std::string_view> data = assets::Find("locales/" + name);
            if (!data) continue;
            table[name.substr(0, name.rfind('.'))].sources.emplace_back(name, *data);
        }
        auto files = std::make_shared<Set::FileMap>();
        for (const auto& [tag, b] : table) (*files)[tag].lazy = &b;
        return Set(std::move(files));
    }();
    return bundled;
}

}  // namespace locale
