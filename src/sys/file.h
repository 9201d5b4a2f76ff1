#pragma once
// Files on disk: the one bounded reader, the one atomic writer and the few other calls the
// program makes, each raising sys::Error worded "op PATH: reason" ("open a.yaml: no such
// file or directory").
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace sys {

// The cap of ReadFile when the caller names none.
inline constexpr std::size_t kMaxRead = std::size_t(64) << 20;

// The whole of a regular file (links followed), at most max bytes. Never waits on a pipe or
// device. Raises "open PATH: ..." when it cannot be opened, "read PATH: is a directory"
// (IsDir), "read PATH: not a regular file", "read PATH: file too large" (TooLarge) when it
// holds more than max bytes, and "read PATH: ..." for a failed read.
std::string ReadFile(const std::string& path, std::size_t max = kMaxRead);

// The first n bytes of a regular file (links followed), fewer only when it is shorter: for
// a look at a file's kind without reading it all. Refuses what ReadFile refuses, alike.
std::string ReadHead(const std::string& path, std::size_t n);

// The same as ReadFile, but none for a file that does not exist.
std::optional<std::string> ReadFileIfExists(const std::string& path,
                                            std::size_t max = kMaxRead);

// A regular file as ReadFile reads it, or a named pipe read to its end (the open never waits,
// the read waits for a writer as cat does); anything else raises "read PATH: not a regular file
// or pipe".
std::string ReadFileOrPipe(const std::string& path, std::size_t max = kMaxRead);

// An open descriptor (a pipe, standard input) read to its end; name is the path in messages,
// and more than max bytes raise "read NAME: file too large" (TooLarge).
std::string ReadAll(int fd, const std::string& name, std::size_t max = kMaxRead);

// All of data to an open descriptor; "write NAME: ..." when it fails.
void WriteAll(int fd, std::string_view data, const std::string& name);

// The permission bits files are made with, less the process's umask as the system takes
// them from every program: a file made for the user gets kUserFile (0644 under the usual
// umask 022, 0600 under 077), a file only the program itself reads kPrivateFile.
inline constexpr unsigned kUserFile = 0666;
inline constexpr unsigned kPrivateFile = 0600;

struct WriteOptions {
    // Permission bits of a new file, less the umask.
    unsigned Mode = kUserFile;
    // When the target exists, its permission bits (0777) are kept instead, exactly.
    bool KeepMode = false;
    // Create missing folders of the target with mode 0755 (less the umask).
    bool MakeDirs = true;
    // The temporary file is TempPrefix, the process id, "-", a random decimal number and
    // TempSuffix, in the target's folder. Such files of a process that is gone (killed while
    // writing), older than kStaleTemp and owned by this user, are removed by the next write
    // into that folder with the same prefix and suffix.
    std::string TempPrefix = ".scrivlet-";
    std::string TempSuffix = ".tmp";
    // Runs once the new bytes are on disk, just before the rename; an exception from it
    // cancels the write (the target stays as it was) and is passed on unchanged.
    std::function<void()> Check;
    // Never replace: when anything has the target's name by the time of the rename (a link,
    // a file made meanwhile), the write is cancelled with "open PATH: file exists" (Exists).
    bool NoReplace = false;
    // Hold an advisory lock (flock) on the target's folder from before Check until after the
    // rename, so that writers which lock alike (two studios on one folder) take turns between
    // their check and their rename. A lock held elsewhere for longer than kLockWaitMillis
    // raises "lock FOLDER: resource temporarily unavailable"; a file system without locks
    // writes unlocked.
    bool Lock = false;
};

// A temporary file left by a gone process is taken for litter only after this long, so that
// a writer on another computer sharing the folder is never robbed of its file.
inline constexpr int kStaleTempSeconds = 60;
// How long a locked write waits for another writer's lock.
inline constexpr int kLockWaitMillis = 10000;

// Writes a temporary file in the target's folder, syncs it to disk, renames it over the
// target in one step and syncs the folder, so a reader sees the old file or the new one, also
// after a crash. On any failure before the rename the temporary file is removed and the
// target is left as it was. A symbolic link at the target is replaced, not followed.
void WriteAtomic(const std::string& path, std::string_view data, const WriteOptions& opt = {});

// WriteAtomic into a folder that is already open (dirFd), for callers that checked where
// that folder lies: the temporary file, the mode lookup and the rename all go through the
// descriptor, so a folder swapped for a link meanwhile changes nothing. name is one entry
// of the folder; folder names it in messages; MakeDirs does not apply.
void WriteAtomicAt(int dirFd, const std::string& folder, const std::string& name, std::string_view data,
                   const WriteOptions& opt = {});

// Writes the file in place, created or truncated; a new file gets mode (less the umask).
void WriteFile(const std::string& path, std::string_view data, unsigned mode = kUserFile);

// Creates a new file with the bytes and mode (less the umask); raises "open PATH: file exists"
// (Exists) when anything has that name already. A failed write removes the file it created.
void WriteNew(const std::string& path, std::string_view data, unsigned mode = kUserFile);

// WriteNew of one entry of a folder that is already open (dirFd), a link at the name never
// followed; folder names it in messages. false, and nothing made, when anything has the name.
bool WriteNewAt(int dirFd, const std::string& folder, const std::string& name, std::string_view data,
                unsigned mode = kUserFile);

// Creates one folder (the umask applies to mode); false, and nothing done, when anything has
// that name already. Raises "mkdir PATH: ..." for any other failure.
bool Mkdir(const std::string& path, unsigned mode = 0755);

// Creates the folder and its missing parents; an existing folder is fine. Raises
// "mkdir PATH: ..." naming the part that failed ("not a directory" for a file in the way).
void MkdirAll(const std::string& path, unsigned mode = 0755);

void Remove(const std::string& path);                         // a file or an empty folder
void Rename(const std::string& from, const std::string& to);  // "rename FROM TO: ..."
// Renames from to a name that nothing has yet, in one step; false, and nothing moved, when
// anything (a link too) has that name. Raises "rename FROM TO: ..." for other failures.
bool RenameNew(const std::string& from, const std::string& to);

enum class FileType { Regular, Dir, Symlink, Other };

// The regular files this thread reads through the readers above (ReadFile and its kin),
// noted by device and inode while a log is open: a command's output must never replace a
// file the command read, under whatever name it read it. Logs nest; with none open nothing
// is noted, so a long-running server keeps nothing.
class ReadLog {
public:
    ReadLog();
    ~ReadLog();
    ReadLog(const ReadLog&) = delete;
    ReadLog& operator=(const ReadLog&) = delete;
    // Whether a log open on this thread saw the file.
    static bool Saw(uint64_t dev, uint64_t ino);
    // Notes a file as read in every log open on this thread (the readers call it; so may
    // code that reads otherwise).
    static void Note(uint64_t dev, uint64_t ino);

private:
    ReadLog* outer_;
    std::set<std::pair<uint64_t, uint64_t>> files_;
};

struct FileInfo {
    FileType Type = FileType::Other;
    uint64_t Size = 0;
    unsigned Mode = 0;     // permission bits (07777)
    int64_t MtimeNs = 0;   // time of last change, nanoseconds since 1970
    uint64_t Dev = 0;      // the device and inode: one file under every name and link
    uint64_t Ino = 0;
    uint32_t Uid = 0;      // the owner
};

// The user this process acts as (its effective user id), the owner of what it creates.
uint32_t EffectiveUser();

FileInfo Stat(const std::string& path);   // links followed; "stat PATH: ..."
FileInfo Lstat(const std::string& path);  // the link itself; "lstat PATH: ..."
std::optional<FileInfo> StatIfExists(const std::string& path);  // none when missing

// How the file is now, to tell later whether it changed: none when it is missing or can't be
// looked at (reading it says why).
std::optional<FileInfo> StampOf(const std::string& path);
// Whether two looks at a file saw the same file unchanged: device, inode, size and time.
bool SameFile(const FileInfo& a, const FileInfo& b);

// The absolute path with every symbolic link, "." and ".." resolved; the file must exist.
// Raises "realpath PATH: ...".
std::string RealPath(const std::string& path);

bool Exists(const std::string& path);     // anything there (links followed)
bool IsDir(const std::string& path);      // a folder (links followed)
bool IsRegular(const std::string& path);  // a regular file (links followed)

struct DirEntry {
    std::string Name;
    FileType Type = FileType::Other;  // of the entry itself, links not followed
};

// The entries of a folder without "." and "..", sorted by name in byte order.
std::vector<DirEntry> ReadDir(const std::string& path);

}  // namespace sys
