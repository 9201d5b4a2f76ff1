#include "sys/file.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <random>
#include <thread>

#include "sys/error.h"
#include "sys/fd.h"
#include "sys/path.h"

// The system's <sys/file.h> declares flock (its LOCK_ flags come with <fcntl.h>); on our
// include path that name is this module's own header.
extern "C" int flock(int fd, int operation) noexcept;

namespace sys {

namespace {

// An open folder listing.
class dir {
public:
    explicit dir(DIR* d) : d_(d) {}
    dir(const dir&) = delete;
    dir& operator=(const dir&) = delete;
    ~dir() {
        if (d_) closedir(d_);
    }
    DIR* get() const { return d_; }

private:
    DIR* d_;
};

// A path with a NUL byte would name another file once handed to the system.
const char* cpath(const char* op, const std::string& path) {
    if (path.find('\0') != std::string::npos) throw Error(op, path, EINVAL);
    return path.c_str();
}

FileType typeOf(mode_t m) {
    if (S_ISREG(m)) return FileType::Regular;
    if (S_ISDIR(m)) return FileType::Dir;
    if (S_ISLNK(m)) return FileType::Symlink;
    return FileType::Other;
}

FileInfo infoOf(const struct stat& st) {
    FileInfo fi;
    fi.Type = typeOf(st.st_mode);
    fi.Size = uint64_t(st.st_size);
    fi.Mode = unsigned(st.st_mode & 07777);
    fi.MtimeNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    fi.Dev = uint64_t(st.st_dev);
    fi.Ino = uint64_t(st.st_ino);
    fi.Uid = uint32_t(st.st_uid);
    return fi;
}

std::string readOpen(int f, const std::string& path, std::size_t max) {
    struct stat st;
    if (fstat(f, &st) != 0) throw Error("read", path, errno);
    if (S_ISDIR(st.st_mode)) throw Error("read", path, EISDIR);
    if (!S_ISREG(st.st_mode)) throw Error("read", path, 0, "not a regular file");
    ReadLog::Note(uint64_t(st.st_dev), uint64_t(st.st_ino));
    if (uint64_t(st.st_size) > max) throw Error("read", path, EFBIG);
    std::string out;
    // The size may change while we read: one byte past the cap tells a file that grew.
    out.resize(std::min<uint64_t>(uint64_t(st.st_size), max) + 1);
    std::size_t got = 0;
    for (;;) {
        if (got == out.size()) {
            if (got > max) throw Error("read", path, EFBIG);
            out.resize(std::min<std::size_t>(std::max<std::size_t>(got * 2, 4096), max + 1));
        }
        ssize_t n = ::read(f, out.data() + got, out.size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw Error("read", path, errno);
        }
        if (n == 0) break;
        got += std::size_t(n);
    }
    if (got > max) throw Error("read", path, EFBIG);
    out.resize(got);
    return out;
}

// Opens a regular file for reading without waiting on a pipe, as ReadFile does.
int openRegular(const std::string& path) {
    // Devices and pipes are refused before they are opened, as opening some (a serial
    // line) has effects of its own; a failed look is left to open to report.
    struct stat st;
    if (::stat(cpath("open", path), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
        throw Error("read", path, 0, "not a regular file");
    // O_NONBLOCK: should the name turn into a pipe meanwhile, opening it must not wait.
    int f;
    do f = ::open(cpath("open", path), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    while (f < 0 && errno == EINTR);
    return f;
}

std::optional<std::string> readFile(const std::string& path, std::size_t max, bool missingOk) {
    // Far beyond any file we read; keeps max + 1 from wrapping.
    max = std::min<std::size_t>(max, std::size_t(1) << 40);
    int f = openRegular(path);
    if (f < 0) {
        if (missingOk && errno == ENOENT) return std::nullopt;
        throw Error("open", path, errno);
    }
    const Fd file(f);
    return readOpen(file.get(), path, max);
}

uint32_t randomNumber() {
    thread_local std::mt19937 rng{std::random_device{}()};
    return uint32_t(rng());
}

thread_local ReadLog* openLog = nullptr;

// The process id in a temporary name made with prefix and suffix; 0 when the name is not one.
pid_t tempOwner(std::string_view name, const WriteOptions& opt) {
    if (name.size() <= opt.TempPrefix.size() + opt.TempSuffix.size() || !name.starts_with(opt.TempPrefix) ||
        !name.ends_with(opt.TempSuffix))
        return 0;
    name = name.substr(opt.TempPrefix.size(), name.size() - opt.TempPrefix.size() - opt.TempSuffix.size());
    const std::size_t dash = name.find('-');
    if (dash == 0 || dash == std::string_view::npos || dash > 9 || dash + 1 == name.size()) return 0;
    const auto digits = [](std::string_view d) {
        return std::all_of(d.begin(), d.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (!digits(name.substr(0, dash)) || !digits(name.substr(dash + 1))) return 0;
    return pid_t(std::stol(std::string(name.substr(0, dash))));
}

// Removes the temporary files of this kind that a process which is gone left in the folder:
// this user's, old enough that no writer elsewhere can still be at work on them. Litter is
// no reason to fail a write, so what can't be looked at or removed is left alone.
void sweepStale(int dirFd, const WriteOptions& opt) {
    Fd at(::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!at) return;
    DIR* d = ::fdopendir(at.get());
    if (d == nullptr) return;
    const dir listing(d);
    at.release();  // the listing closes it
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    while (const struct dirent* e = ::readdir(d)) {
        const pid_t pid = tempOwner(e->d_name, opt);
        if (pid <= 0 || pid == ::getpid()) continue;
        if (::kill(pid, 0) == 0 || errno != ESRCH) continue;  // alive, or not ours to ask about
        struct stat st;
        if (::fstatat(dirFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
            st.st_uid != ::geteuid() || now.tv_sec - st.st_mtim.tv_sec < kStaleTempSeconds)
            continue;
        ::unlinkat(dirFd, e->d_name, 0);
    }
}

// An advisory lock on an open folder, held until dropped.
class folderLock {
public:
    folderLock(int dirFd, const std::string& folder) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLockWaitMillis);
        for (;;) {
            if (::flock(dirFd, LOCK_EX | LOCK_NB) == 0) {
                fd_ = dirFd;
                return;
            }
            const int e = errno;
            if (e == EINTR) continue;
            // File systems that keep no locks: the write goes on as it would without the lock.
            if (e == ENOLCK || e == EOPNOTSUPP || e == EINVAL) return;
            if (e != EWOULDBLOCK) throw Error("lock", folder, e);
            if (std::chrono::steady_clock::now() >= until) throw Error("lock", folder, EWOULDBLOCK);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    folderLock(const folderLock&) = delete;
    folderLock& operator=(const folderLock&) = delete;
    ~folderLock() {
        if (fd_ >= 0) ::flock(fd_, LOCK_UN);
    }

private:
    int fd_ = -1;
};

// Removes a file this write made, by its name in its folder, unless the write went through.
struct madeGuard {
    int dir;
    const std::string& name;
    bool done = false;
    ~madeGuard() {
        if (!done) ::unlinkat(dir, name.c_str(), 0);
    }
};

}  // namespace

namespace {

// renameat2 with RENAME_NOREPLACE; where the file system has none, a hard link to the new
// name and the old one removed do the same. false when anything has the new name.
bool renameNewAt(int fromDir, const std::string& from, int toDir, const std::string& to, const std::string& fromShown,
                 const std::string& toShown) {
    if (::renameat2(fromDir, from.c_str(), toDir, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno == EEXIST) return false;
    if (errno != EINVAL && errno != ENOSYS) throw Error::TwoPaths("rename", fromShown, toShown, errno);
    if (::linkat(fromDir, from.c_str(), toDir, to.c_str(), 0) != 0) {
        if (errno == EEXIST) return false;
        throw Error::TwoPaths("link", fromShown, toShown, errno);
    }
    ::unlinkat(fromDir, from.c_str(), 0);
    return true;
}

}  // namespace

ReadLog::ReadLog() : outer_(openLog) { openLog = this; }

ReadLog::~ReadLog() { openLog = outer_; }

bool ReadLog::Saw(uint64_t dev, uint64_t ino) {
    for (const ReadLog* l = openLog; l != nullptr; l = l->outer_)
        if (l->files_.contains({dev, ino})) return true;
    return false;
}

void ReadLog::Note(uint64_t dev, uint64_t ino) {
    for (ReadLog* l = openLog; l != nullptr; l = l->outer_) l->files_.insert({dev, ino});
}

bool RenameNew(const std::string& from, const std::string& to) {
    cpath("rename", from);
    cpath("rename", to);
    return renameNewAt(AT_FDCWD, from, AT_FDCWD, to, from, to);
}

uint32_t EffectiveUser() { return uint32_t(::geteuid()); }

std::string ReadFileOrPipe(const std::string& path, std::size_t max) {
    // Non-blocking open, so a pipe without a writer cannot stall the open itself.
    const Fd f(::open(cpath("open", path), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!f) throw Error("open", path, errno);
    struct stat st;
    if (::fstat(f.get(), &st) != 0) throw Error("stat", path, errno);
    if (S_ISDIR(st.st_mode)) throw Error("read", path, EISDIR);
    if (S_ISREG(st.st_mode)) return ReadFile(path, max);
    if (!S_ISFIFO(st.st_mode)) throw Error("read", path, 0, "not a regular file or pipe");
    // Read before its writer has opened it, a named pipe is at its end already: wait for the
    // writer's first bytes or its close (a pipe that never had a writer reports no hang-up).
    pollfd p{f.get(), POLLIN, 0};
    while (::poll(&p, 1, -1) < 0)
        if (errno != EINTR) throw Error("read", path, errno);
    const int flags = ::fcntl(f.get(), F_GETFL);
    if (flags < 0 || ::fcntl(f.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) throw Error("read", path, errno);
    return ReadAll(f.get(), path, max);
}

std::string ReadAll(int f, const std::string& name, std::size_t max) {
    // Standard input may be a file too (scrivlet - < a.yaml).
    if (struct stat st; ::fstat(f, &st) == 0 && S_ISREG(st.st_mode)) ReadLog::Note(uint64_t(st.st_dev), uint64_t(st.st_ino));
    std::string out;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(f, buf, sizeof buf);
        if (n == 0) return out;
        if (n < 0) {
            if (errno == EINTR) continue;
            throw Error("read", name, errno);
        }
        if (out.size() + std::size_t(n) > max) throw Error("read", name, EFBIG);
        out.append(buf, std::size_t(n));
    }
}

void WriteAll(int f, std::string_view data, const std::string& name) {
    while (!data.empty()) {
        ssize_t n = ::write(f, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            throw Error("write", name, errno);
        }
        data.remove_prefix(std::size_t(n));
    }
}

std::string ReadFile(const std::string& path, std::size_t max) {
    return *readFile(path, max, false);
}

std::string ReadHead(const std::string& path, std::size_t n) {
    int f = openRegular(path);
    if (f < 0) throw Error("open", path, errno);
    const Fd file(f);
    struct stat st;
    if (fstat(f, &st) != 0) throw Error("read", path, errno);
    if (S_ISDIR(st.st_mode)) throw Error("read", path, EISDIR);
    if (!S_ISREG(st.st_mode)) throw Error("read", path, 0, "not a regular file");
    ReadLog::Note(uint64_t(st.st_dev), uint64_t(st.st_ino));
    std::string out(n, '\0');
    std::size_t got = 0;
    while (got < n) {
        ssize_t k = ::read(f, out.data() + got, n - got);
        if (k < 0) {
            if (errno == EINTR) continue;
            throw Error("read", path, errno);
        }
        if (k == 0) break;
        got += std::size_t(k);
    }
    out.resize(got);
    return out;
}

std::optional<std::string> ReadFileIfExists(const std::string& path, std::size_t max) {
    return readFile(path, max, true);
}

void WriteAtomic(const std::string& path, std::string_view data, const WriteOptions& opt) {
    cpath("open", path);
    const std::string folder = Dir(path);
    if (opt.MakeDirs) MkdirAll(folder);
    const Fd dir(::open(cpath("open", folder), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir) throw Error("open", folder, errno);
    WriteAtomicAt(dir.get(), folder, Base(path), data, opt);
}

void WriteAtomicAt(int dirFd, const std::string& folder, const std::string& name, std::string_view data,
                   const WriteOptions& opt) {
    const std::string path = Join(folder, name);
    cpath("open", name);
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
        throw Error("open", path, EINVAL);
    // The bits of the target being replaced, when they are kept.
    std::optional<unsigned> kept;
    auto targetMode = [&] {
        struct stat st;
        if (opt.KeepMode && ::fstatat(dirFd, name.c_str(), &st, 0) == 0) kept = unsigned(st.st_mode & 0777);
    };
    targetMode();

    // Before the new file: on a full disk the litter of killed runs is what fills it.
    sweepStale(dirFd, opt);
    // A fresh name, created exclusively, so no other writer's file is ever reused.
    std::string tmpName;
    int f = -1;
    for (int tries = 0; f < 0; tries++) {
        tmpName = opt.TempPrefix + std::to_string(::getpid()) + "-" + std::to_string(randomNumber()) + opt.TempSuffix;
        cpath("open", tmpName);
        // Made with the new file's bits, so that the umask takes its share as for any file.
        f = ::openat(dirFd, tmpName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, opt.Mode & 0777);
        if (f < 0 && (errno != EEXIST || tries >= 10000))
            throw Error("createtemp", Join(folder, opt.TempPrefix + "*" + opt.TempSuffix), errno);
    }
    const std::string tmp = Join(folder, tmpName);
    Fd file(f);
    madeGuard g{dirFd, tmpName};  // until the rename went through
    WriteAll(file.get(), data, tmp);
    if (::fsync(file.get()) != 0) throw Error("sync", tmp, errno);
    std::optional<folderLock> lock;
    if (opt.Lock) lock.emplace(dirFd, folder);
    if (opt.Check) {
        opt.Check();
        targetMode();  // the target may have appeared or changed while the check ran
    }
    // Through the descriptor: the name could be another file by now.
    if (kept && ::fchmod(file.get(), *kept) != 0) throw Error("chmod", tmp, errno);
    if (const int e = file.close()) throw Error("close", tmp, e);
    if (opt.NoReplace) {
        if (!renameNewAt(dirFd, tmpName, dirFd, name, tmp, path)) throw Error("open", path, EEXIST);
    } else if (::renameat(dirFd, tmpName.c_str(), dirFd, name.c_str()) != 0) {
        throw Error::TwoPaths("rename", tmp, path, errno);
    }
    g.done = true;
    // The rename itself reaches the disk with the folder. Some file systems cannot sync a
    // folder (EINVAL); there the rename is as safe as they make it.
    if (::fsync(dirFd) != 0 && errno != EINVAL) throw Error("sync", folder, errno);
}

void WriteFile(const std::string& path, std::string_view data, unsigned mode) {
    int f;
    do f = ::open(cpath("open", path), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    while (f < 0 && errno == EINTR);
    if (f < 0) throw Error("open", path, errno);
    Fd file(f);
    WriteAll(file.get(), data, path);
    if (const int e = file.close()) throw Error("close", path, e);
}

void WriteNew(const std::string& path, std::string_view data, unsigned mode) {
    cpath("open", path);
    if (!WriteNewAt(AT_FDCWD, "", path, data, mode)) throw Error("open", path, EEXIST);
}

bool WriteNewAt(int dirFd, const std::string& folder, const std::string& name, std::string_view data, unsigned mode) {
    const std::string path = dirFd == AT_FDCWD ? name : Join(folder, name);
    int f;
    do f = ::openat(dirFd, cpath("open", name), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode & 0777);
    while (f < 0 && errno == EINTR);
    if (f < 0 && errno == EEXIST) return false;
    if (f < 0) throw Error("open", path, errno);
    Fd file(f);
    madeGuard g{dirFd, name};  // the file is ours until it is whole
    WriteAll(file.get(), data, path);
    if (const int e = file.close()) throw Error("close", path, e);
    g.done = true;
    return true;
}

bool Mkdir(const std::string& path, unsigned mode) {
    if (::mkdir(cpath("mkdir", path), mode) == 0) return true;
    if (errno == EEXIST) return false;
    throw Error("mkdir", path, errno);
}

void MkdirAll(const std::string& path, unsigned mode) {
    cpath("mkdir", path);
    if (path.empty()) throw Error("mkdir", path, ENOENT);
    // Each prefix that ends a part, from the root down.
    for (std::size_t end = 0; end <= path.size(); end++) {
        if (end < path.size() && path[end] != '/') continue;
        if (end == 0 || path[end - 1] == '/') continue;
        std::string part = path.substr(0, end);
        struct stat st;
        if (::stat(part.c_str(), &st) == 0) {
            if (S_ISDIR(st.st_mode)) continue;
            throw Error("mkdir", part, ENOTDIR);
        }
        if (::mkdir(part.c_str(), mode) != 0) {
            int e = errno;
            // Someone else may have made it meanwhile.
            if (::stat(part.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
            throw Error("mkdir", part, e);
        }
    }
}

void Remove(const std::string& path) {
    if (::remove(cpath("remove", path)) != 0) throw Error("remove", path, errno);
}

void Rename(const std::string& from, const std::string& to) {
    cpath("rename", from);
    cpath("rename", to);
    if (::rename(from.c_str(), to.c_str()) != 0) throw Error::TwoPaths("rename", from, to, errno);
}

FileInfo Stat(const std::string& path) {
    struct stat st;
    if (::stat(cpath("stat", path), &st) != 0) throw Error("stat", path, errno);
    return infoOf(st);
}

FileInfo Lstat(const std::string& path) {
    struct stat st;
    if (::lstat(cpath("lstat", path), &st) != 0) throw Error("lstat", path, errno);
    return infoOf(st);
}

std::optional<FileInfo> StatIfExists(const std::string& path) {
    struct stat st;
    if (::stat(cpath("stat", path), &st) != 0) {
        if (errno == ENOENT) return std::nullopt;
        throw Error("stat", path, errno);
    }
    return infoOf(st);
}

std::optional<FileInfo> StampOf(const std::string& path) {
    try {
        return StatIfExists(path);
    } catch (const Error&) {
        return std::nullopt;
    }
}

bool SameFile(const FileInfo& a, const FileInfo& b) {
    return a.Dev == b.Dev && a.Ino == b.Ino && a.Size == b.Size && a.MtimeNs == b.MtimeNs;
}

std::string RealPath(const std::string& path) {
    // realpath allocates the result itself when given no buffer.
    std::unique_ptr<char, decltype(&std::free)> r(::realpath(cpath("realpath", path), nullptr),
                                                  &std::free);
    if (!r) throw Error("realpath", path, errno);
    return r.get();
}

bool Exists(const std::string& path) {
    struct stat st;
    return path.find('\0') == std::string::npos && ::stat(path.c_str(), &st) == 0;
}

bool IsDir(const std::string& path) {
    struct stat st;
    return path.find('\0') == std::string::npos && ::stat(path.c_str(), &st) == 0 &&
           S_ISDIR(st.st_mode);
}

bool IsRegular(const std::string& path) {
    struct stat st;
    return path.find('\0') == std::string::npos && ::stat(path.c_str(), &st) == 0 &&
           S_ISREG(st.st_mode);
}

std::vector<DirEntry> ReadDir(const std::string& path) {
    dir d(::opendir(cpath("open", path)));
    if (!d.get()) throw Error("open", path, errno);
    std::vector<DirEntry> out;
    for (;;) {
        errno = 0;
        struct dirent* e = ::readdir(d.get());
        if (!e) {
            if (errno != 0) throw Error("readdirent", path, errno);
            break;
        }
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        DirEntry de{name, FileType::Other};
        switch (e->d_type) {
        case DT_REG: de.Type = FileType::Regular; break;
        case DT_DIR: de.Type = FileType::Dir; break;
        case DT_LNK: de.Type = FileType::Symlink; break;
        case DT_UNKNOWN: {
            struct stat st;
            if (::fstatat(dirfd(d.get()), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                throw Error("lstat", Join(path, name), errno);
            de.Type = typeOf(st.st_mode);
            break;
        }
        default: break;
        }
        out.push_back(std::move(de));
    }
    std::sort(out.begin(), out.end(),
              [](const DirEntry& a, const DirEntry& b) { return a.Name < b.Name; });
    return out;
}

}  // namespace sys
