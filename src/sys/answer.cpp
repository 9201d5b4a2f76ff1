/*
 * Collects an answer from a Reader piece by piece, since one read may return less than a line,
 * then trims and folds it before comparing.
 */
#include "sys/answer.h"

#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "sys/ascii.h"
#include "sys/error.h"
#include "text/strings.h"

namespace sys {

Reader FdReader(int fd, std::string name) {
    // The closure owns the name, used in errors, but not the descriptor, which must stay open
    // while the Reader is used.
    return [fd, name = std::move(name)](char* buf, std::size_t n) -> std::size_t {
        for (;;) {
            const ssize_t got = ::read(fd, buf, n);
            if (got >= 0) return static_cast<std::size_t>(got);
            if (errno != EINTR) throw Error("read", name, errno);
        }
    };
}

bool Confirmed(const Reader& read) {
    std::string line;
    char buf[kMaxAnswer];
    while (line.size() < kMaxAnswer) {
        std::size_t n = 0;
        try {
            n = read(buf, kMaxAnswer - line.size());
        } catch (const std::exception&) {
            break;
        }
        if (n == 0) break;
        const std::string_view got(buf, n);
        const std::size_t nl = got.find('\n');
        // Bytes after the line feed in the same read are already consumed and are dropped here.
        line.append(got.substr(0, nl == std::string_view::npos ? n : nl + 1));
        if (nl != std::string_view::npos) break;
    }
    const std::string answer = LowerASCII(text::TrimSpace(line));
    return answer == "y" || answer == "yes";
}

}  // namespace sys
