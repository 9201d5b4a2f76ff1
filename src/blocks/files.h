#pragma once
// File fields and file lookup: which block fields name a file, when a value is a relative
// path, and the folders a relative path is looked for in (the document's folder, the
// folders of the x- blocks and templates it came from, then the asset folders).
#include <exception>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "yaml/yaml.h"

namespace blocks {

// Kind and alias name to the keys that hold a file: each file field's name, then its aliases.
std::map<std::string, std::vector<std::string>> FileFields();

// Whether a field text is a path relative to some folder: not empty, not starting with "/"
// or "~", not a built-in ("scrivlet:") or inline ("data:") picture, no placeholder in it.
bool localPath(std::string_view s);

// The process-wide asset folders, searched after every other folder. Set by the front end
// after each configuration load, read by every render; guarded by their own lock.
void SetAssetDirs(std::vector<std::string> dirs);
std::vector<std::string> AssetDirs();

struct FoundFile {
    std::string Path;    // the file; when not found, where it was expected first
    bool Found = false;
};

// Looks for the relative path r in each folder, then in each asset folder; only regular
// files count. Not found: r joined to the first folder (r cleaned when there is none).
FoundFile findFile(std::string_view r, const std::vector<std::string>& dirs, const std::vector<std::string>& assets);
FoundFile findFile(std::string_view r, const std::vector<std::string>& dirs);

// "looked in " and the folders searched (then the asset folders), each once, "." for "".
std::string lookedIn(const std::vector<std::string>& dirs, const std::vector<std::string>& assets);
std::string lookedIn(const std::vector<std::string>& dirs);

// Calls fn on every file-field value (a scalar) of the tree; fn may change its text.
void fileNodes(const yaml::NodePtr& tree, const std::function<void(yaml::Node&)>& fn);

// A copy of a template's blocks with relative file fields resolved against the template's
// folder; the blocks themselves when either is empty.
yaml::NodePtr anchored(const yaml::NodePtr& blocks, const std::string& dir);

// Rewrites relative file fields in place for a document moved from folder from to folder
// to; values that lead to nothing are left as written.
void RebasePaths(const yaml::NodePtr& tree, const std::string& from, const std::string& to);

// The absolute folder of a path ("." parts and ".." resolved lexically).
std::string AbsDir(const std::string& path);

// The path a painter opens for a file field s: unchanged when not relative; else looked for
// in the document folder (the current folder when empty), the block's own folders, the
// extra folders (Also), then the asset folders.
std::string ResolveFile(std::string_view s, const std::string& docDir, const std::vector<std::string>& own,
                        const std::vector<std::string>& also, const std::vector<std::string>& assets);
std::string ResolveFile(std::string_view s, const std::string& docDir, const std::vector<std::string>& own,
                        const std::vector<std::string>& also);

// The hint for a file field that could not be read; empty when s is not relative.
std::string FileHint(std::string_view s, const std::string& docDir, const std::vector<std::string>& own,
                     const std::vector<std::string>& also, const std::vector<std::string>& assets);
std::string FileHint(std::string_view s, const std::string& docDir, const std::vector<std::string>& own,
                     const std::vector<std::string>& also);

// A short reason for a failed open or read: "no such file", "permission denied", "it is a
// folder, not a file", or the system's own text without the operation and path.
std::string whyNot(const std::exception& e);

// Whether path lies inside the folder root (or is root), after making both absolute and
// following the symbolic links of the parts that exist; for callers that confine files to
// one folder. A relative path is taken against the working folder.
bool Inside(const std::string& root, const std::string& path);

}  // namespace blocks
