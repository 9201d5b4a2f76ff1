/*
 * Runs the file functions of sys against a real temporary folder: capped reads, atomic and
 * never-replacing writes, making folders, stat, listing, renaming and removing. The tests share a
 * fixture that supplies the folder and a known umask, and whose helpers use the standard library
 * and plain system calls, so the results are not checked through the code under test. Failures are
 * caught with errorOf and compared by message, code or predicate. Several tests use the Check
 * callback of a write, which runs when the temporary file is complete but does not yet have the
 * target's name, to look at the folder or change it at that moment.
 */
#include "sys/file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <thread>

#include "support/errors.h"
#include "support/temp.h"
#include "sys/error.h"
#include "sys/path.h"

namespace {

namespace fs = std::filesystem;
using support::errorOf;

// Built anew for each test, with its own TempDir and a umask of 022. The modes 0644 and 0755
// expected in many tests are 0666 and 0777 less that mask.
class Files : public ::testing::Test {
protected:
    // The umask belongs to the whole process. A test may change it freely, since TearDown puts the
    // old one back even after a failed ASSERT in the test body.
    void SetUp() override { oldMask_ = umask(022); }
    void TearDown() override { umask(oldMask_); }

    std::string p(const std::string& name) const { return dir_ + "/" + name; }

    // Writes in place: a file that exists is truncated and keeps its inode and mode. A failed
    // write is not reported here.
    void put(const std::string& name, const std::string& bytes) const {
        std::ofstream(p(name), std::ios::binary) << bytes;
    }

    // A missing file reads as an empty string, so comparing with "" does not prove that the file
    // is there.
    std::string get(const std::string& name) const {
        std::ifstream in(p(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // lstat looks at a link itself, not at its target. The mask 07777 drops the file type and
    // keeps the permission, setuid, setgid and sticky bits.
    unsigned modeOf(const std::string& path) const {
        struct stat st;
        EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
        return st.st_mode & 07777;
    }

    // The names in the test folder, sorted.
    std::vector<std::string> names(const std::string& sub = "") const {
        // directory_iterator gives the names in no fixed order, hence the sort. Names that start
        // with a dot are included, so a leftover temporary file shows up wherever a whole list is
        // compared.
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(sub.empty() ? dir_ : p(sub)))
            out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

    support::TempDir tmp_{"sys-test"};
    // Must stay below tmp_: members are initialized in the order they are declared, and this one
    // reads tmp_.root.
    std::string dir_ = tmp_.root;
    mode_t oldMask_ = 022;
};

// What errorOf gives for a call that raised nothing (the test has failed by then).
const sys::Error kNoError("none");

TEST_F(Files, ReadFileTable) {
    put("a.txt", "hello\nworld");
    put("empty", "");
    put("five", "12345");
    fs::create_directory(p("folder"));
    fs::create_symlink(p("a.txt"), p("link"));
    fs::create_symlink(p("gone"), p("dangling"));
    ASSERT_EQ(mkfifo(p("fifo").c_str(), 0644), 0);

    struct Case {
        std::string name;
        std::size_t max;
        const char* want;   // nullptr: an error
        std::string msg;    // with P for the path
        int code;
    };
    // The cap is inclusive: five bytes pass with max 5 and fail with 4, and an empty file passes
    // even with 0. The operation in the message tells the step that failed: open for a missing
    // file, read for a folder, a pipe or a file over the cap.
    const Case cases[] = {
        {"a.txt", sys::kMaxRead, "hello\nworld", "", 0},
        {"empty", sys::kMaxRead, "", "", 0},
        {"link", sys::kMaxRead, "hello\nworld", "", 0},
        {"five", 5, "12345", "", 0},
        {"five", 4, nullptr, "read P: file too large", EFBIG},
        {"five", 0, nullptr, "read P: file too large", EFBIG},
        {"empty", 0, "", "", 0},
        {"missing", sys::kMaxRead, nullptr, "open P: no such file or directory", ENOENT},
        {"dangling", sys::kMaxRead, nullptr, "open P: no such file or directory", ENOENT},
        {"a.txt/x", sys::kMaxRead, nullptr, "open P: not a directory", ENOTDIR},
        {"folder", sys::kMaxRead, nullptr, "read P: is a directory", EISDIR},
        // A pipe with no writer: refused at once, never waited on.
        {"fifo", sys::kMaxRead, nullptr, "read P: not a regular file", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + " max " + std::to_string(c.max));
        const std::string path = p(c.name);
        if (c.want) {
            EXPECT_EQ(sys::ReadFile(path, c.max), c.want);
            EXPECT_EQ(sys::ReadFileIfExists(path, c.max), c.want);
            continue;
        }
        sys::Error e = errorOf([&] { sys::ReadFile(path, c.max); }, kNoError);
        std::string msg = c.msg;
        // The operation before the placeholder is in lower case, so the first capital P is the
        // placeholder.
        msg.replace(msg.find('P'), 1, path);
        EXPECT_EQ(e.Msg(), msg);
        EXPECT_EQ(e.Code(), c.code);
        EXPECT_EQ(e.Path(), path);
    }
    EXPECT_TRUE(errorOf([&] { sys::ReadFile(p("missing")); }, kNoError).NotFound());
    EXPECT_TRUE(errorOf([&] { sys::ReadFile(p("folder")); }, kNoError).IsDir());
    EXPECT_TRUE(errorOf([&] { sys::ReadFile(p("five"), 4); }, kNoError).TooLarge());
}

TEST_F(Files, StampsTellAChangedFile) {
    put("a", "one");
    const std::optional<sys::FileInfo> first = sys::StampOf(p("a"));
    ASSERT_TRUE(first.has_value());
    EXPECT_TRUE(sys::SameFile(*first, *sys::StampOf(p("a"))));
    // Rewritten to another size, and replaced by another file of the same size and time.
    put("a", "three");
    EXPECT_FALSE(sys::SameFile(*first, *sys::StampOf(p("a"))));
    // Made while a still exists, so b cannot have a's inode number. After the rename below, size
    // and time match the first stamp and the file still has to count as another one.
    put("b", "one");
    struct timespec times[2] = {{0, UTIME_OMIT}, {0, 0}};
    // The time is one count of nanoseconds and is split for the call: 1500000002 would become 1
    // second and 500000002 nanoseconds. UTIME_OMIT leaves the access time as it is.
    times[1].tv_sec = first->MtimeNs / 1000000000;
    times[1].tv_nsec = first->MtimeNs % 1000000000;
    ASSERT_EQ(::utimensat(AT_FDCWD, p("b").c_str(), times, 0), 0);
    ASSERT_EQ(::rename(p("b").c_str(), p("a").c_str()), 0);
    EXPECT_EQ(sys::StampOf(p("a"))->MtimeNs, first->MtimeNs);
    EXPECT_FALSE(sys::SameFile(*first, *sys::StampOf(p("a"))));
    // Missing, or below something that is no folder: no stamp, and no error.
    EXPECT_FALSE(sys::StampOf(p("gone")).has_value());
    EXPECT_FALSE(sys::StampOf(p("a/below")).has_value());
}

TEST_F(Files, ReadFileIfExists) {
    EXPECT_EQ(sys::ReadFileIfExists(p("missing")), std::nullopt);
    fs::create_directory(p("folder"));
    // Only a missing file is quiet; other failures still raise.
    EXPECT_TRUE(errorOf([&] { sys::ReadFileIfExists(p("folder")); }, kNoError).IsDir());
    put("x", "abc");
    // A path that runs through a file raises, although nothing can exist under that name either.
    EXPECT_TRUE(errorOf([&] { sys::ReadFileIfExists(p("x/y")); }, kNoError).Code() == ENOTDIR);
}

TEST_F(Files, ReadFileOfUnknownSizeKeepsTheCap) {
    // /proc files say they are empty; the reader must grow and still stop at the cap.
    std::string status = sys::ReadFile("/proc/self/status");
    EXPECT_NE(status.find("Name:"), std::string::npos);
    EXPECT_TRUE(errorOf([] { sys::ReadFile("/proc/self/status", 10); }, kNoError).TooLarge());
    // The status text may change between two reads, so the cap gets 100 bytes of room and only the
    // start is compared.
    EXPECT_EQ(sys::ReadFile("/proc/self/status", status.size() + 100).substr(0, 5), "Name:");
}

TEST_F(Files, ReadFileOfDevicesAndBadNames) {
    EXPECT_EQ(errorOf([] { sys::ReadFile("/dev/null"); }, kNoError).Msg(),
              "read /dev/null: not a regular file");
    // Handed on as a C string this path would end at the NUL and open the file a, which exists;
    // the error code shows that it was refused instead.
    std::string withNul = p("a") + std::string(1, '\0') + "b";
    put("a", "must not be read");
    EXPECT_EQ(errorOf([&] { sys::ReadFile(withNul); }, kNoError).Code(), EINVAL);
    // The largest cap does not wrap around.
    put("b", "bytes");
    // A reader that asks for one byte more than the cap, to notice a longer file, would get 0 from
    // SIZE_MAX + 1.
    EXPECT_EQ(sys::ReadFile(p("b"), SIZE_MAX), "bytes");
}

TEST_F(Files, ReadHead) {
    put("long", std::string(100, 'x') + "end");
    put("short", "abc");
    put("empty", "");
    fs::create_directory(p("dir"));
    ASSERT_EQ(mkfifo(p("fifo").c_str(), 0600), 0);
    fs::create_symlink(p("long"), p("link"));
    struct Row {
        const char* name;
        std::size_t n;
        const char* want;  // the bytes, or the error after the path
    };
    // A head longer than the file gives the bytes there are, and 0 gives none. /dev/zero has bytes
    // without end, so the answer there must come from the kind of file and not from reading it.
    const Row rows[] = {
        {"long", 12, "xxxxxxxxxxxx"}, {"link", 4, "xxxx"},   {"short", 12, "abc"},
        {"empty", 12, ""},            {"long", 0, ""},       {"fifo", 12, ": not a regular file"},
        {"dir", 12, ": is a directory"}, {"missing", 12, ": no such file or directory"},
        {"/dev/zero", 12, ": not a regular file"},
    };
    for (const Row& r : rows) {
        const std::string path = r.name[0] == '/' ? r.name : p(r.name);
        try {
            EXPECT_EQ(sys::ReadHead(path, r.n), r.want) << r.name;
        } catch (const sys::Error& e) {
            // Only the part after the path is compared, so the rows do not fix which operation
            // failed. A row that expects an error but gets bytes fails in the try block, since
            // both compare with the same column.
            EXPECT_EQ(e.Msg().substr(e.Msg().find(path) + path.size()), r.want) << r.name;
        }
    }
}

TEST_F(Files, ReadFileLargerThanTheFirstGuess) {
    std::string big(3 << 20, 'x');
    // Puts a letter at the start of each 4096-byte block, running from a to z and over again:
    // block 1 starts with b, block 27 too. Neighbouring blocks that changed places would be
    // noticed.
    for (std::size_t i = 0; i < big.size(); i += 4096) big[i] = char('a' + i / 4096 % 26);
    put("big", big);
    EXPECT_EQ(sys::ReadFile(p("big")), big);
    EXPECT_EQ(sys::ReadFile(p("big"), big.size()), big);
    // One byte below the size must fail, so the cap is exact for a file that needs many reads or a
    // larger buffer as well.
    EXPECT_TRUE(errorOf([&] { sys::ReadFile(p("big"), big.size() - 1); }, kNoError).TooLarge());
}

TEST_F(Files, WriteAtomicNewFileAndFolders) {
    umask(077);  // files and folders follow the umask like any the system makes
    const std::string target = p("a/b/c.yaml");
    sys::WriteAtomic(target, "one: 1\n");
    EXPECT_EQ(get("a/b/c.yaml"), "one: 1\n");
    // 0666 less 077 is 0600 for the file, and 0777 less 077 is 0700 for the folders made on the
    // way.
    EXPECT_EQ(modeOf(target), 0600u);
    EXPECT_EQ(modeOf(p("a")), 0700u);
    EXPECT_EQ(names("a/b"), std::vector<std::string>{"c.yaml"});

    umask(022);
    sys::WriteAtomic(p("d/e/f"), "x");
    EXPECT_EQ(modeOf(p("d")), 0755u);
    EXPECT_EQ(modeOf(p("d/e")), 0755u);
}

TEST_F(Files, WriteAtomicReplaces) {
    put("t.yaml", "old text that is longer");
    ASSERT_EQ(chmod(p("t.yaml").c_str(), 0600), 0);
    struct stat before;
    ASSERT_EQ(stat(p("t.yaml").c_str(), &before), 0);

    sys::WriteAtomic(p("t.yaml"), "new");
    EXPECT_EQ(get("t.yaml"), "new");
    EXPECT_EQ(modeOf(p("t.yaml")), 0644u);  // Mode wins unless KeepMode
    struct stat after;
    ASSERT_EQ(stat(p("t.yaml").c_str(), &after), 0);
    EXPECT_NE(before.st_ino, after.st_ino);  // a new file put in place, not rewritten
    EXPECT_EQ(names(), std::vector<std::string>{"t.yaml"});

    // 0640 differs from the default 0644 and from the earlier 0600, so finding it afterwards can
    // only mean that it was kept.
    ASSERT_EQ(chmod(p("t.yaml").c_str(), 0640), 0);
    sys::WriteOptions keep;
    keep.KeepMode = true;
    sys::WriteAtomic(p("t.yaml"), "kept", keep);
    EXPECT_EQ(get("t.yaml"), "kept");
    EXPECT_EQ(modeOf(p("t.yaml")), 0640u);

    sys::WriteAtomic(p("new.yaml"), "fresh", keep);  // nothing to keep: Mode
    EXPECT_EQ(modeOf(p("new.yaml")), 0644u);

    sys::WriteOptions secret;
    secret.Mode = 0600;
    sys::WriteAtomic(p("note.json"), "{}", secret);
    EXPECT_EQ(modeOf(p("note.json")), 0600u);
}

// Every writer makes a new file with 0666 (0600 for the program's own) less the umask, as
// the system makes any file; a file it replaces keeps its bits when asked, whatever the umask.
TEST_F(Files, NewFilesFollowTheUmask) {
    using Writer = std::function<void(const std::string& path, unsigned mode)>;
    // Wraps each writer into one signature of path and mode, so that the loop below can put them
    // all through the same masks.
    const std::pair<const char*, Writer> writers[] = {
        {"WriteAtomic",
         [](const std::string& path, unsigned mode) {
             sys::WriteOptions o;
             o.Mode = mode;
             sys::WriteAtomic(path, "x", o);
         }},
        {"WriteAtomic, never replacing",
         [](const std::string& path, unsigned mode) {
             sys::WriteOptions o;
             o.Mode = mode;
             o.NoReplace = true;
             // The name is new, so there is no mode to keep; the options together must still give
             // the mode asked for, less the umask.
             o.KeepMode = true;
             sys::WriteAtomic(path, "x", o);
         }},
        {"WriteAtomicAt",
         [](const std::string& path, unsigned mode) {
             const int d = ::open(sys::Dir(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
             // A failed ASSERT leaves only this lambda. The test goes on and then fails at the
             // check of the mode.
             ASSERT_GE(d, 0);
             sys::WriteOptions o;
             o.Mode = mode;
             sys::WriteAtomicAt(d, sys::Dir(path), sys::Base(path), "x", o);
             ::close(d);
         }},
        {"WriteNew", [](const std::string& path, unsigned mode) { sys::WriteNew(path, "x", mode); }},
        {"WriteNewAt",
         [](const std::string& path, unsigned mode) {
             const int d = ::open(sys::Dir(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
             ASSERT_GE(d, 0);
             EXPECT_TRUE(sys::WriteNewAt(d, sys::Dir(path), sys::Base(path), "x", mode));
             ::close(d);
         }},
        {"WriteFile", [](const std::string& path, unsigned mode) { sys::WriteFile(path, "x", mode); }},
    };
    // Gives each write a name not used before, f0, f1 and so on, because an existing file could
    // pass its old bits on.
    int n = 0;
    for (const mode_t mask : {0077, 0022, 0027, 0002, 0}) {
        for (const auto& [name, write] : writers) {
            for (const unsigned mode : {sys::kUserFile, sys::kPrivateFile}) {
                umask(mask);
                const std::string path = p("f" + std::to_string(n++));
                write(path, mode);
                // For example, 0666 under the mask 0027 gives 0640, and 0600 stays 0600 under it.
                EXPECT_EQ(modeOf(path), mode & ~unsigned(mask)) << name << " umask " << std::oct << mask;
            }
        }
        // Replacing keeps the bits the file had, not the umask's.
        umask(mask);
        put("kept", "old");
        // chmod does not go through the umask, so each round starts from 0640, even the first one,
        // where the file was made as 0600 under 0077.
        ASSERT_EQ(chmod(p("kept").c_str(), 0640), 0);
        sys::WriteOptions keep;
        keep.KeepMode = true;
        sys::WriteAtomic(p("kept"), "new", keep);
        EXPECT_EQ(modeOf(p("kept")), 0640u) << std::oct << mask;
        sys::WriteFile(p("kept"), "again");
        EXPECT_EQ(modeOf(p("kept")), 0640u) << std::oct << mask;
    }
    // The default is the user's file.
    umask(077);
    sys::WriteAtomic(p("default"), "x");
    EXPECT_EQ(modeOf(p("default")), 0600u);
    umask(022);
    sys::WriteAtomic(p("default2"), "x");
    EXPECT_EQ(modeOf(p("default2")), 0644u);
}

TEST_F(Files, WriteAtomicReplacesALinkNotItsTarget) {
    put("real", "real");
    fs::create_symlink(p("real"), p("link"));
    // A rename onto a link replaces the link itself. Opening the name for writing would have
    // followed it and changed real.
    sys::WriteAtomic(p("link"), "replaced");
    EXPECT_EQ(get("real"), "real");
    EXPECT_FALSE(fs::is_symlink(p("link")));
    EXPECT_EQ(get("link"), "replaced");
}

TEST_F(Files, WriteAtomicCheckSeesTheBytesOnDisk) {
    put("t.yaml", "old");
    sys::WriteOptions opt;
    opt.TempPrefix = ".studio-";
    opt.TempSuffix = ".yaml";
    int calls = 0;
    opt.Check = [&] {
        calls++;
        // The target is untouched and the temporary file already holds everything.
        EXPECT_EQ(get("t.yaml"), "old");
        auto n = names();
        ASSERT_EQ(n.size(), 2u);
        // The names are sorted by bytes and a dot comes before t, so the temporary file is first.
        const std::string& tmp = n[0];
        EXPECT_EQ(tmp.rfind(".studio-", 0), 0u) << tmp;
        EXPECT_EQ(tmp.substr(tmp.size() - 5), ".yaml");
        // The prefix has 8 characters and the suffix 5, which makes 13 without the number.
        EXPECT_GT(tmp.size(), 13u);  // a number between prefix and suffix
        EXPECT_EQ(get(tmp), "new bytes");
    };
    sys::WriteAtomic(p("t.yaml"), "new bytes", opt);
    // Shows that the expectations in the callback were reached at all, and that they ran once.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(get("t.yaml"), "new bytes");
    EXPECT_EQ(names(), std::vector<std::string>{"t.yaml"});
}

TEST_F(Files, WriteAtomicCheckModeTakenAfterTheCheck) {
    // A target that appears while the check runs lends its mode to the new file.
    sys::WriteOptions opt;
    opt.KeepMode = true;
    opt.Check = [&] {
        put("t", "theirs");
        // Neither the default mode nor the umask gives 0604, so finding it at the end shows that
        // the mode was read after the check and not before.
        ASSERT_EQ(chmod(p("t").c_str(), 0604), 0);
    };
    sys::WriteAtomic(p("t"), "ours", opt);
    EXPECT_EQ(get("t"), "ours");
    EXPECT_EQ(modeOf(p("t")), 0604u);
}

// Has no base class, so cleaning up only after a std::exception or a sys::Error would leave the
// temporary file behind when this is thrown.
struct conflict {
    int status;
};

TEST_F(Files, WriteAtomicFailuresLeaveNoTrace) {
    put("t.yaml", "old");

    // A refusing check: its own exception comes through and nothing changes.
    sys::WriteOptions refuse;
    refuse.Check = [] { throw conflict{409}; };
    try {
        sys::WriteAtomic(p("t.yaml"), "new", refuse);
        FAIL() << "no exception";
    } catch (const conflict& c) {
        EXPECT_EQ(c.status, 409);
    }
    EXPECT_EQ(get("t.yaml"), "old");
    EXPECT_EQ(names(), std::vector<std::string>{"t.yaml"});

    // The rename fails: a folder holds the target's name.
    fs::create_directory(p("taken"));
    put("taken/inside", "x");
    sys::Error e = errorOf([&] { sys::WriteAtomic(p("taken"), "data"); }, kNoError);
    EXPECT_EQ(e.Op(), "rename");
    // The first path in the message is the temporary file, whose full name cannot be known here,
    // so only its start is compared, and the target after it on its own.
    EXPECT_EQ(e.Msg().rfind("rename " + p(".scrivlet-"), 0), 0u) << e.Msg();
    EXPECT_NE(e.Msg().find(" " + p("taken") + ": "), std::string::npos) << e.Msg();
    EXPECT_EQ(names(), (std::vector<std::string>{"t.yaml", "taken"}));

    // A file stands where a folder must be made.
    sys::Error m = errorOf([&] { sys::WriteAtomic(p("t.yaml/sub/x"), "data"); }, kNoError);
    // The error names the part that is in the way, t.yaml, and not the longer path that was asked
    // for.
    EXPECT_EQ(m.Msg(), "mkdir " + p("t.yaml") + ": not a directory");
    EXPECT_EQ(get("t.yaml"), "old");

    // Without MakeDirs a missing folder is an error of the temporary file.
    sys::WriteOptions noDirs;
    noDirs.MakeDirs = false;
    sys::Error c = errorOf([&] { sys::WriteAtomic(p("nope/x"), "data", noDirs); }, kNoError);
    EXPECT_TRUE(c.NotFound()) << c.Msg();
    EXPECT_FALSE(fs::exists(p("nope")));
}

TEST_F(Files, WriteAtomicNoReplaceNeverTakesAName) {
    sys::WriteOptions once;
    once.NoReplace = true;
    sys::WriteAtomic(p("new.yaml"), "fresh", once);
    EXPECT_EQ(get("new.yaml"), "fresh");
    EXPECT_EQ(modeOf(p("new.yaml")), 0644u);

    // A file, a dangling link, and a file that appears while the bytes are written: each is
    // left as it was, with no temporary file beside it.
    put("old.yaml", "old");
    fs::create_symlink(p("gone"), p("dangling"));
    sys::WriteOptions late = once;
    // Takes the place of another program: the name is free when the write starts and taken before
    // it ends. Looking for the file once at the start would not be enough to pass this row.
    late.Check = [&] { put("late.yaml", "theirs"); };
    struct Case {
        std::string name;
        // Only refers to the options, so they must outlive the row; once and late are locals of
        // the test and do.
        const sys::WriteOptions& opt;
    };
    for (const Case& c : {Case{"old.yaml", once}, Case{"dangling", once}, Case{"late.yaml", late}}) {
        sys::Error e = errorOf([&] { sys::WriteAtomic(p(c.name), "ours", c.opt); }, kNoError);
        EXPECT_TRUE(e.Exists()) << c.name << ": " << e.Msg();
        // The operation is open in all three rows, even for late.yaml, whose name is taken only
        // after the temporary file has been written.
        EXPECT_EQ(e.Msg(), "open " + p(c.name) + ": file exists");
    }
    EXPECT_EQ(get("old.yaml"), "old");
    EXPECT_EQ(get("late.yaml"), "theirs");
    EXPECT_TRUE(fs::is_symlink(p("dangling")));
    EXPECT_FALSE(fs::exists(p("gone")));
    EXPECT_EQ(names(), (std::vector<std::string>{"dangling", "late.yaml", "new.yaml", "old.yaml"}));
}

TEST_F(Files, WriteAtomicTemporaryNamesCarryTheProcess) {
    sys::WriteOptions opt;
    std::string seen;
    opt.Check = [&] {
        for (const std::string& n : names())
            if (n != "t") seen = n;
    };
    sys::WriteAtomic(p("t"), "x", opt);
    // For process 4711 the name starts with .scrivlet-4711-. The removal of leftovers, tested
    // below, depends on the process id standing at this place.
    const std::string mine = ".scrivlet-" + std::to_string(::getpid()) + "-";
    EXPECT_TRUE(seen.starts_with(mine)) << seen;
    EXPECT_TRUE(seen.ends_with(".tmp")) << seen;
}

// A process id that belongs to no process: a child's, once it has ended.
pid_t goneProcess() {
    const pid_t child = ::fork();
    // _exit ends the child without running the exit handlers or flushing the output buffers it
    // copied from the test process.
    if (child == 0) ::_exit(0);
    // Waiting is what frees the id: an ended child that has not been waited for still counts as a
    // process.
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

TEST_F(Files, WriteAtomicRemovesTheLitterOfGoneWriters) {
    const std::string gone = std::to_string(goneProcess());
    // The parent's id serves as that of a living writer that is not this process.
    const std::string alive = std::to_string(::getppid());
    // A leftover is removed only when everything fits: the prefix, a process id, a number, the
    // suffix, an ended process and enough age. The first row meets all of this, and each of the
    // others misses one point.
    struct Case {
        std::string name;
        bool old;
        bool removed;
    } cases[] = {
        {".scrivlet-" + gone + "-123.tmp", true, true},
        {".scrivlet-" + gone + "-4.tmp", false, false},     // written a moment ago: maybe another computer's
        {".scrivlet-" + alive + "-123.tmp", true, false},   // its writer is still at work
        {".scrivlet-" + gone + "-123.yaml", true, false},   // not of this kind
        {".studio-" + gone + "-123.tmp", true, false},
        {".scrivlet-123.tmp", true, false},                  // no process in the name
        {".scrivlet-" + gone + "-x.tmp", true, false},
        {"scrivlet-" + gone + "-123.tmp", true, false},
    };
    // Twice the limit in the past, so the files count as old without any waiting; the access time
    // is left alone.
    const struct timespec longAgo[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 2 * sys::kStaleTempSeconds, 0}};
    for (const Case& c : cases) {
        put(c.name, "left");
        if (c.old) {
            ASSERT_EQ(::utimensat(AT_FDCWD, p(c.name).c_str(), longAgo, 0), 0);
        }
    }
    // A link is no temporary file of ours, whatever its name.
    fs::create_symlink(p("target"), p(".scrivlet-" + gone + "-9.tmp"));
    // Sets the time of the link itself. Without AT_SYMLINK_NOFOLLOW the call would follow the link
    // to target, which does not exist, and fail. With it the link is old enough, and only its kind
    // can keep it.
    ASSERT_EQ(::utimensat(AT_FDCWD, p(".scrivlet-" + gone + "-9.tmp").c_str(), longAgo, AT_SYMLINK_NOFOLLOW), 0);

    // An ordinary write of an unrelated name is what sets off the removal in its folder.
    sys::WriteAtomic(p("out.png"), "new");
    EXPECT_EQ(get("out.png"), "new");
    for (const Case& c : cases) EXPECT_EQ(fs::exists(p(c.name)), !c.removed) << c.name;
    // fs::exists would follow the link and answer false for its missing target, so the link itself
    // is asked about.
    EXPECT_TRUE(fs::is_symlink(p(".scrivlet-" + gone + "-9.tmp")));
}

TEST_F(Files, WriteAtomicLockHoldsOthersBetweenCheckAndRename) {
    put("doc.yaml", "old");
    sys::WriteOptions first;
    first.Lock = true;
    first.TempPrefix = ".studio-";
    first.TempSuffix = ".yaml";
    std::string secondSaw;
    // Declared outside the callback because it must outlive it. Joining it inside the callback
    // would never end: the second writer waits for a lock that the first holds until its own write
    // is done.
    std::thread second;
    first.Check = [&] {
        // A second writer gets as far as its temporary file, then waits for its check until
        // this write is in place: what its check reads is this write's text.
        second = std::thread([&] {
            sys::WriteOptions o;
            o.Lock = true;
            o.TempPrefix = ".studio-";
            o.TempSuffix = ".yaml";
            o.Check = [&] { secondSaw = get("doc.yaml"); };
            // Its temporary file is the third name in the folder, beside doc.yaml and the first
            // writer's. The loop below waits for that count, so the first write cannot finish
            // before the second is under way.
            sys::WriteAtomic(p("doc.yaml"), "second", o);
        });
        while (names().size() < 3) std::this_thread::yield();
    };
    sys::WriteAtomic(p("doc.yaml"), "first", first);
    second.join();
    // A second check that had not waited would have read "old".
    EXPECT_EQ(secondSaw, "first");
    EXPECT_EQ(get("doc.yaml"), "second");
    EXPECT_EQ(names(), std::vector<std::string>{"doc.yaml"});
}

TEST_F(Files, ReadLogNotesWhatTheReadersRead) {
    put("a.png", "a");
    put("b.png", "b");
    ASSERT_EQ(::link(p("a.png").c_str(), p("a-link.png").c_str()), 0);
    // The log is asked by device and inode, not by path, so a file is recognised under each of its
    // hard links.
    const auto id = [&](const std::string& name) {
        const sys::FileInfo f = sys::Stat(p(name));
        return std::pair{f.Dev, f.Ino};
    };
    // Looks the file up with sys::Stat before it asks the log. Stat itself must therefore not
    // count as reading, or the answer for b.png below would be true.
    const auto saw = [&](const std::string& name) { return sys::ReadLog::Saw(id(name).first, id(name).second); };
    sys::ReadFile(p("a.png"));  // with no log open nothing is kept
    EXPECT_FALSE(saw("a.png"));
    {
        // Reads are kept while a log object lives. Logs may be nested, and after the outermost is
        // gone the same question gets false again.
        const sys::ReadLog outer;
        sys::ReadFile(p("a.png"));
        EXPECT_TRUE(saw("a.png"));
        EXPECT_TRUE(saw("a-link.png"));  // one file, another name
        EXPECT_FALSE(saw("b.png"));
        {
            const sys::ReadLog inner;
            sys::ReadHead(p("b.png"), 1);
            // An inner log does not start empty: a.png was read before it was opened.
            EXPECT_TRUE(saw("a.png"));
            EXPECT_TRUE(saw("b.png"));
        }
        EXPECT_TRUE(saw("b.png"));  // read while the outer log was open too
        // Another thread keeps its own.
        std::thread([&] { EXPECT_FALSE(saw("a.png")); }).join();
    }
    EXPECT_FALSE(saw("a.png"));
}

TEST_F(Files, MkdirMakesOneFolderOrSaysItIsTaken) {
    // True means that this call made the folder, false that the name was taken. Other failures,
    // such as a missing parent, raise.
    EXPECT_TRUE(sys::Mkdir(p("d")));
    EXPECT_TRUE(fs::is_directory(p("d")));
    EXPECT_EQ(modeOf(p("d")), 0755u);
    EXPECT_FALSE(sys::Mkdir(p("d")));
    put("f", "keep");
    EXPECT_FALSE(sys::Mkdir(p("f")));  // a file counts as taken, and stays a file
    EXPECT_EQ(get("f"), "keep");
    fs::create_symlink(p("gone"), p("dangling"));
    // The link takes the name although nothing is behind it, and the call must not make a folder
    // at gone through it.
    EXPECT_FALSE(sys::Mkdir(p("dangling")));
    EXPECT_FALSE(fs::exists(p("gone")));
    EXPECT_EQ(errorOf([&] { sys::Mkdir(p("no/such")); }, kNoError).Msg(),
              "mkdir " + p("no/such") + ": no such file or directory");
    EXPECT_EQ(errorOf([&] { sys::Mkdir(p("f/sub")); }, kNoError).Msg(), "mkdir " + p("f/sub") + ": not a directory");
    EXPECT_EQ(sys::Stat(p("d")).Uid, sys::EffectiveUser());
}

TEST_F(Files, WriteAtomicRelativeTarget) {
    char old[4096];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    // The name has no folder part, so the temporary file has to go into the current folder for the
    // rename to work.
    sys::WriteAtomic("plain.txt", "here");
    // The current folder belongs to the whole process, so it is put back before the tests that
    // follow.
    EXPECT_EQ(chdir(old), 0);
    EXPECT_EQ(get("plain.txt"), "here");
    EXPECT_EQ(names(), std::vector<std::string>{"plain.txt"});
}

TEST_F(Files, WriteFileAndWriteNew) {
    sys::WriteFile(p("out.png"), "abcdef");
    EXPECT_EQ(get("out.png"), "abcdef");
    EXPECT_EQ(modeOf(p("out.png")), 0644u);
    ASSERT_EQ(chmod(p("out.png").c_str(), 0600), 0);
    // Shorter than the old text, so bytes of abcdef left at the end would show.
    sys::WriteFile(p("out.png"), "xy");  // truncated, mode kept
    EXPECT_EQ(get("out.png"), "xy");
    EXPECT_EQ(modeOf(p("out.png")), 0600u);
    EXPECT_EQ(errorOf([&] { sys::WriteFile(p("no/dir/x"), "x"); }, kNoError).Msg(),
              "open " + p("no/dir/x") + ": no such file or directory");

    sys::WriteNew(p("fresh.yaml"), "");
    EXPECT_EQ(get("fresh.yaml"), "");
    // This also proves that the empty file was made: get gives "" for a missing one too, while
    // modeOf fails.
    EXPECT_EQ(modeOf(p("fresh.yaml")), 0644u);
    sys::Error e = errorOf([&] { sys::WriteNew(p("out.png"), "clobber"); }, kNoError);
    EXPECT_TRUE(e.Exists());
    EXPECT_EQ(e.Msg(), "open " + p("out.png") + ": file exists");
    EXPECT_EQ(get("out.png"), "xy");
    fs::create_symlink(p("gone"), p("dangling"));
    // An open that creates without insisting on a new name would follow the link and make gone.
    EXPECT_TRUE(errorOf([&] { sys::WriteNew(p("dangling"), "x"); }, kNoError).Exists());
    EXPECT_FALSE(fs::exists(p("gone")));

    // In an open folder: a taken name, a dangling link too, is no error but false.
    const int d = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(d, 0);
    // "shown" is no real folder. The file is made through the descriptor, and the text serves only
    // to name the folder in messages.
    EXPECT_TRUE(sys::WriteNewAt(d, "shown", "at.yaml", "made"));
    EXPECT_EQ(get("at.yaml"), "made");
    EXPECT_FALSE(sys::WriteNewAt(d, "shown", "at.yaml", "again"));
    EXPECT_FALSE(sys::WriteNewAt(d, "shown", "dangling", "x"));
    EXPECT_EQ(get("at.yaml"), "made");
    EXPECT_FALSE(fs::exists(p("gone")));
    // A missing folder is not a taken name, so this raises instead of returning false. The message
    // joins the given folder name and the file name.
    EXPECT_EQ(errorOf([&] { sys::WriteNewAt(d, "shown", "no/x", "x"); }, kNoError).Msg(),
              "open shown/no/x: no such file or directory");
    ::close(d);
}

// A rename that never replaces: a taken name, a dangling link included, is left as it was.
TEST_F(Files, RenameNew) {
    sys::WriteFile(p("a"), "first");
    ASSERT_TRUE(sys::RenameNew(p("a"), p("b")));
    EXPECT_FALSE(fs::exists(p("a")));
    EXPECT_EQ(get("b"), "first");

    sys::WriteFile(p("c"), "second");
    // After false both files are as they were: the source keeps its name and the target its bytes.
    EXPECT_FALSE(sys::RenameNew(p("c"), p("b")));
    EXPECT_EQ(get("b"), "first");
    EXPECT_EQ(get("c"), "second");
    fs::create_symlink(p("gone"), p("link"));
    EXPECT_FALSE(sys::RenameNew(p("c"), p("link")));
    EXPECT_TRUE(fs::is_symlink(p("link")));
    EXPECT_FALSE(fs::exists(p("gone")));
    EXPECT_EQ(get("c"), "second");

    // A missing source raises, which leaves false to mean that the new name was taken.
    EXPECT_EQ(errorOf([&] { sys::RenameNew(p("missing"), p("d")); }, kNoError).Msg(),
              "rename " + p("missing") + " " + p("d") + ": no such file or directory");
}

TEST_F(Files, MkdirAll) {
    // The doubled slash and the one at the end stand for no further folder.
    sys::MkdirAll(p("a/b//c/"));
    EXPECT_TRUE(fs::is_directory(p("a/b/c")));
    sys::MkdirAll(p("a/b/c"));  // already there
    // An empty path is an error and does not stand for the current folder.
    EXPECT_TRUE(errorOf([] { sys::MkdirAll(""); }, kNoError).NotFound());
    // The root is there already and has no parent to make, so the call must simply return.
    sys::MkdirAll("/");
    // Only a/y is checked; whether a/x gets made on the way is left open.
    sys::MkdirAll(p("a/x/../y"));
    EXPECT_TRUE(fs::is_directory(p("a/y")));
    put("a/file", "");
    EXPECT_EQ(errorOf([&] { sys::MkdirAll(p("a/file")); }, kNoError).Msg(),
              "mkdir " + p("a/file") + ": not a directory");
    // The error names the first part that cannot be a folder, a/file, although two more were asked
    // for below it.
    EXPECT_EQ(errorOf([&] { sys::MkdirAll(p("a/file/deeper/still")); }, kNoError).Msg(),
              "mkdir " + p("a/file") + ": not a directory");
    fs::create_directory_symlink(p("a/b"), p("via"));
    sys::MkdirAll(p("via/c/d"));  // a link to a folder counts as the folder
    EXPECT_TRUE(fs::is_directory(p("a/b/c/d")));
}

TEST_F(Files, StatAndFriends) {
    put("f", "12345");
    fs::create_directory(p("d"));
    fs::create_symlink(p("f"), p("lf"));
    fs::create_symlink(p("d"), p("ld"));
    fs::create_symlink(p("gone"), p("dangling"));
    struct Case {
        const char* name;
        bool exists, isDir, isRegular;
    };
    // The three questions follow links, so lf answers like f and ld like d, and a dangling link
    // does not exist. They give false where Stat would raise, also for f/x, which runs through a
    // file.
    const Case cases[] = {
        {"f", true, false, true},        {"d", true, true, false},
        {"lf", true, false, true},       {"ld", true, true, false},
        {"dangling", false, false, false}, {"missing", false, false, false},
        {"f/x", false, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sys::Exists(p(c.name)), c.exists) << c.name;
        EXPECT_EQ(sys::IsDir(p(c.name)), c.isDir) << c.name;
        EXPECT_EQ(sys::IsRegular(p(c.name)), c.isRegular) << c.name;
    }
    sys::FileInfo fi = sys::Stat(p("lf"));
    EXPECT_EQ(fi.Type, sys::FileType::Regular);
    EXPECT_EQ(fi.Size, 5u);
    // The permission bits alone; the kind of file is kept apart in Type.
    EXPECT_EQ(fi.Mode, 0644u);
    EXPECT_GT(fi.MtimeNs, 0);
    // Lstat describes the link itself, so it also works on a dangling one, where Stat raises.
    EXPECT_EQ(sys::Lstat(p("lf")).Type, sys::FileType::Symlink);
    EXPECT_EQ(sys::Lstat(p("dangling")).Type, sys::FileType::Symlink);
    EXPECT_EQ(errorOf([&] { sys::Stat(p("dangling")); }, kNoError).Msg(),
              "stat " + p("dangling") + ": no such file or directory");
    EXPECT_EQ(sys::StatIfExists(p("missing")), std::nullopt);
    EXPECT_EQ(sys::StatIfExists(p("d"))->Type, sys::FileType::Dir);
    // Only a missing file gives nullopt. A path through a file raises here, though Exists answers
    // false for it.
    EXPECT_EQ(errorOf([&] { sys::StatIfExists(p("f/x")); }, kNoError).Code(), ENOTDIR);

    // One file under every name: a hard link and a symbolic one share its device and inode.
    fs::create_hard_link(p("f"), p("hard"));
    // Has the same bytes and size as f, so only the inode can tell the two apart.
    put("g", "12345");
    const sys::FileInfo f = sys::Stat(p("f")), hard = sys::Stat(p("hard")), g = sys::Stat(p("g"));
    EXPECT_EQ(std::make_pair(hard.Dev, hard.Ino), std::make_pair(f.Dev, f.Ino));
    EXPECT_EQ(std::make_pair(sys::Stat(p("lf")).Dev, sys::Stat(p("lf")).Ino), std::make_pair(f.Dev, f.Ino));
    EXPECT_NE(g.Ino, f.Ino);
    EXPECT_NE(sys::Lstat(p("lf")).Ino, f.Ino);
}

TEST_F(Files, RealPath) {
    fs::create_directories(p("a/b"));
    put("a/b/f.yaml", "");
    fs::create_directory_symlink(p("a"), p("la"));
    // A relative target counts from the folder that holds the link, so a/lf leads to a/b/f.yaml.
    fs::create_symlink("b/f.yaml", p("a/lf"));  // relative link
    const std::string real = fs::canonical(dir_).string();  // the temp folder may be a link
    // Step by step: la leads to a, b/.. goes into a/b and back to a, and lf leads from there to
    // b/f.yaml.
    EXPECT_EQ(sys::RealPath(p("la/b/../lf")), real + "/a/b/f.yaml");
    EXPECT_EQ(sys::RealPath(p("la/./b/")), real + "/a/b");
    fs::create_symlink(p("gone"), p("dangling"));
    sys::Error e = errorOf([&] { sys::RealPath(p("dangling")); }, kNoError);
    EXPECT_TRUE(e.NotFound());
    EXPECT_EQ(e.Msg(), "realpath " + p("dangling") + ": no such file or directory");
    // A link to itself can never be resolved; the call must end with ELOOP.
    fs::create_symlink(p("loop"), p("loop"));
    EXPECT_EQ(errorOf([&] { sys::RealPath(p("loop")); }, kNoError).Code(), ELOOP);
}

TEST_F(Files, ReadDirSortedByBytes) {
    // In byte order the dot comes before the letters, capitals before small letters, and é, which
    // starts with 0xC3 in UTF-8, after all of ASCII. A sort by the rules of a language would mix
    // these.
    for (const char* n : {"b.yaml", "B.yaml", "a", ".hidden", "é.yaml"}) put(n, "");
    fs::create_directory(p("sub"));
    fs::create_symlink(p("a"), p("link"));
    auto entries = sys::ReadDir(dir_);
    std::vector<std::string> got;
    for (const auto& e : entries) got.push_back(e.Name);
    EXPECT_EQ(got, (std::vector<std::string>{".hidden", "B.yaml", "a", "b.yaml", "link", "sub",
                                             "é.yaml"}));
    // The indexes follow the sorted list above: 4 is link, 5 is sub and 2 is a. A link is reported
    // as a link and not as the kind of its target.
    EXPECT_EQ(entries[4].Type, sys::FileType::Symlink);
    EXPECT_EQ(entries[5].Type, sys::FileType::Dir);
    EXPECT_EQ(entries[2].Type, sys::FileType::Regular);
    // Holds only if the entries . and .. are left out.
    EXPECT_TRUE(sys::ReadDir(p("sub")).empty());
    EXPECT_EQ(errorOf([&] { sys::ReadDir(p("missing")); }, kNoError).Msg(),
              "open " + p("missing") + ": no such file or directory");
    EXPECT_EQ(errorOf([&] { sys::ReadDir(p("a")); }, kNoError).Code(), ENOTDIR);
}

TEST_F(Files, RemoveAndRename) {
    put("a", "1");
    sys::Rename(p("a"), p("b"));
    EXPECT_EQ(get("b"), "1");
    EXPECT_FALSE(fs::exists(p("a")));
    // The first rename took a away, so the same source is now missing; the message shows both
    // paths.
    sys::Error e = errorOf([&] { sys::Rename(p("a"), p("c")); }, kNoError);
    EXPECT_EQ(e.Msg(), "rename " + p("a") + " " + p("c") + ": no such file or directory");
    EXPECT_TRUE(e.NotFound());
    sys::Remove(p("b"));
    EXPECT_FALSE(fs::exists(p("b")));
    EXPECT_TRUE(errorOf([&] { sys::Remove(p("b")); }, kNoError).NotFound());
    fs::create_directory(p("empty"));
    // Removes an empty folder as well as a file.
    sys::Remove(p("empty"));
    EXPECT_FALSE(fs::exists(p("empty")));
}

}  // namespace
