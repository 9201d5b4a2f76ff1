/*
 * Reads an answer through the given reader until a line break, the size limit, the end of input or
 * a failure, and accepts only y or yes, in any letter case.
 */
#include "cli/confirm.h"

#include "sys/ascii.h"
#include "text/strings.h"

namespace cli {

bool confirmed(const Reader& read) {
    std::string line;
    char buf[kMaxAnswer];
    while (line.size() < kMaxAnswer) {
        std::size_t n = 0;
        try {
            n = read(buf, kMaxAnswer - line.size());
        } catch (const std::exception&) {
            // A failure ends the input; what came before it still counts, and nothing at all is a
            // no.
            break;
        }
        if (n == 0) break;
        const std::string_view got(buf, n);
        const std::size_t nl = got.find('\n');
        line.append(got.substr(0, nl == std::string_view::npos ? n : nl + 1));
        if (nl != std::string_view::npos) break;
    }
    const std::string answer = sys::LowerASCII(text::TrimSpace(line));
    return answer == "y" || answer == "yes";
}

}  // namespace cli
