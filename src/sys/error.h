#pragma once
// The error of every file, path and number facility: the operation, the path and the
// system's reason, worded the way the messages of the program quote them.
#include <stdexcept>
#include <string>

#include "text/error.h"

namespace sys {

class Error : public text::Error {
public:
    // A message of its own, with no operation or path.
    explicit Error(const std::string& msg);
    // "op path: reason", the reason being the system's lower-case text for the error number
    // ("op: reason" without a path).
    Error(std::string op, std::string path, int code);
    // "op path: reason" with a reason of our own (code may be 0).
    Error(std::string op, std::string path, int code, std::string reason);
    // "rename from to: reason": an operation on two paths; Path() is the first.
    static Error TwoPaths(const std::string& op, const std::string& from, const std::string& to,
                          int code);

    std::string Msg() const { return what(); }
    const std::string& Op() const { return op_; }
    const std::string& Path() const { return path_; }
    // The inner text without the operation and path ("no such file or directory").
    const std::string& Reason() const { return reason_; }
    // The system error number, 0 when there is none.
    int Code() const { return code_; }

    bool NotFound() const;      // ENOENT
    bool IsDir() const;         // EISDIR
    bool Permission() const;    // EACCES or EPERM
    bool Exists() const;        // EEXIST
    bool TooLarge() const;      // EFBIG: over a reader's size cap

private:
    Error(std::string msg, std::string op, std::string path, int code, std::string reason);
    std::string op_, path_, reason_;
    int code_ = 0;
};

// The system's text for an error number in lower case ("permission denied"), the same in
// every locale.
std::string ErrnoText(int code);

}  // namespace sys
