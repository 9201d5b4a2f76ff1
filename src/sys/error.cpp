/*
 * Builds error messages of the form "open /a: permission denied" and keeps the operation, path,
 * reason and code beside them, so callers can test the kind of failure without parsing text.
 */
#include "sys/error.h"

#include <cerrno>
#include <cstring>

#include "sys/ascii.h"

namespace sys {

std::string ErrnoText(int code) {
    // strerrordesc_np is not translated, so messages do not change with LC_MESSAGES.
    const char* d = strerrordesc_np(code);
    // A code the library doesn't know still gets a text, its number. The first letter is lowered
    // because the reason follows a colon.
    std::string s = d ? d : "errno " + std::to_string(code);
    if (!s.empty()) s[0] = LowerASCII(s[0]);
    return s;
}

Error::Error(std::string msg, std::string op, std::string path, int code, std::string reason)
    : text::Error(std::move(msg)),
      op_(std::move(op)),
      path_(std::move(path)),
      reason_(std::move(reason)),
      code_(code) {}

// Code 0 matches no errno value, so the tests below all answer false.
Error::Error(const std::string& msg) : Error(msg, "", "", 0, msg) {}

Error::Error(std::string op, std::string path, int code)
    : Error(std::move(op), std::move(path), code, ErrnoText(code)) {}

// Arguments are copied, not moved: their evaluation order is unspecified and the message reads the
// same strings.
Error::Error(std::string op, std::string path, int code, std::string reason)
    : Error((path.empty() ? op : op + " " + path) + ": " + reason, op, path, code, reason) {}

// Both paths appear in the message, but only the first is stored as the error's path.
Error Error::TwoPaths(const std::string& op, const std::string& from, const std::string& to,
                      int code) {
    std::string reason = ErrnoText(code);
    return Error(op + " " + from + " " + to + ": " + reason, op, from, code, reason);
}

bool Error::NotFound() const { return code_ == ENOENT; }
bool Error::IsDir() const { return code_ == EISDIR; }
bool Error::Permission() const { return code_ == EACCES || code_ == EPERM; }
bool Error::Exists() const { return code_ == EEXIST; }
bool Error::TooLarge() const { return code_ == EFBIG; }

}  // namespace sys
