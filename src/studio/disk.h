#pragma once
// Files on disk as the studio sees them: the disk version that stands for a file's bytes,
// the bounded reader of document files, the save target behind a link, and the atomic write
// with a last-moment check that every file the studio writes goes through.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "studio/server.h"

namespace studio {

// A document file is read whole; one byte more is read only to tell a bigger one.
inline constexpr std::size_t kMaxDocFile = std::size_t(4) << 20;

// A file's bytes, or none.
struct Disk {
    std::string bytes;
    bool exists = false;
};

// "" for a missing file; else the first 16 bytes of the SHA-256 of the bytes, 32 lower-case
// hexadecimal digits (an empty file has one too).
std::string diskVersion(std::string_view bytes, bool exists);

// A document file, links followed; a missing one is no error. Never waits on a pipe and
// never opens a device: only regular files are read. Raises HttpErr 400 "%s is a folder,
// not a file", "%s isn't a regular file", "%s is bigger than 4 MB" (the path as given), or
// the system's error.
Disk readDisk(const std::string& path);
// readDisk of a tab's file. For any file but the start file, what is opened must lie inside
// the studio folder once its links are resolved, checked on the open file itself (HttpErr
// 403), so a link swapped in after the request's checks reads nothing outside.
Disk readDoc(const Server& s, const DocFile& d);

// Where a save of the path writes: the file a symbolic link at the path leads to, when every
// link resolves; else the path itself (a dangling link is replaced by a file).
std::string saveTarget(const std::string& path);

// The bytes put in place of the path in one rename: a temporary ".studio-*.yaml" file in
// the target's folder (made with its parents, 0755, when missing), synced, then check (when
// given; its exception cancels the write and comes through unchanged), then the mode of the
// file replaced (0644 for a new one) and the rename; the folder is synced after it. With
// noReplace the rename never replaces anything: a name taken by then raises sys::Error
// Exists. On any failure no temporary file remains and the target is as it was.
void writeAtomicIf(const std::string& path, std::string_view bytes, const std::function<void()>& check = {},
                   bool noReplace = false);
// The same into a folder already opened and checked (openFolder, openDir): name is an entry
// of it, and nothing of the write follows a path again.
void writeAtomicIf(const Folder& dir, const std::string& name, std::string_view bytes,
                   const std::function<void()>& check = {}, bool noReplace = false);

// Writes in place of a tab's file, through its save target: a link's target must lie inside
// the studio folder (but for the start file's, which may lead anywhere); the start file's
// missing folders are made. check and noReplace as for writeAtomicIf.
void writeDoc(const Server& s, const DocFile& d, std::string_view bytes, const std::function<void()>& check = {},
              bool noReplace = false);

// The folder that holds a tab's file, opened: the start file's as it is (made when create
// is on), any other file's checked to lie inside the studio folder (openFolder).
Folder docFolder(const Server& s, const DocFile& d, bool create);

}  // namespace studio
