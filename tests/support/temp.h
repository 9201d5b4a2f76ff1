#pragma once
// A temporary folder of the test's own under TMPDIR, removed with everything in it: tests
// never write into the working folder or anywhere else.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace support {

// The file's bytes; empty when it can't be read.
inline std::string readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

class TempDir {
public:
    explicit TempDir(const std::string& stem = "scrivlet-test") {
        std::string tmpl = (std::filesystem::temp_directory_path() / (stem + "-XXXXXX")).string();
        if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        root = std::filesystem::canonical(tmpl).string();
    }
    ~TempDir() {
        if (keep) return;
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // A path below the folder; the folder itself for "".
    std::string p(const std::string& rel = "") const { return rel.empty() ? root : root + "/" + rel; }
    // Writes the file (its folders made first) and gives its path.
    std::string put(const std::string& rel, const std::string& bytes) const {
        const std::filesystem::path f = p(rel);
        std::filesystem::create_directories(f.parent_path());
        std::ofstream(f, std::ios::binary | std::ios::trunc) << bytes;
        return f.string();
    }
    // The file's bytes; empty when it can't be read.
    std::string read(const std::string& rel) const { return readFile(p(rel)); }
    std::string mkdir(const std::string& rel) const {
        std::filesystem::create_directories(p(rel));
        return p(rel);
    }

    std::string root;
    // Left in place when set: the files of a failed comparison, for a look.
    bool keep = false;
};

// Makes the folder the working folder for the life of the object, then puts the old one back:
// the tests of one binary share the process, and a later test must not find itself in a
// folder that is gone.
class InFolder {
public:
    explicit InFolder(const std::string& dir) : saved_(std::filesystem::current_path()) {
        std::filesystem::current_path(dir);
    }
    ~InFolder() {
        std::error_code ec;
        std::filesystem::current_path(saved_, ec);
    }
    InFolder(const InFolder&) = delete;
    InFolder& operator=(const InFolder&) = delete;

private:
    std::filesystem::path saved_;
};

}  // namespace support
