#pragma once
// Python itself as the reference: many expressions evaluated by /usr/bin/python3 in one run.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/temp.h"

namespace pytest {

inline std::string toHex(const std::string& s) {
    static const char d[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        out.push_back(d[c >> 4]);
        out.push_back(d[c & 15]);
    }
    return out;
}

inline std::string fromHex(const std::string& h) {
    std::string out;
    for (std::size_t i = 0; i + 1 < h.size(); i += 2) out.push_back(char(std::stoi(h.substr(i, 2), nullptr, 16)));
    return out;
}

// A Python expression for an ASCII or UTF-8 text, free of any quoting trouble.
inline std::string pyText(const std::string& s) { return "bytes.fromhex('" + toHex(s) + "').decode()"; }

// For each expression, str() of its value, or "Type: message" of the exception it raises.
// None when there is no /usr/bin/python3; throws when it fails.
inline std::optional<std::vector<std::string>> Eval(const std::vector<std::string>& exprs) {
    if (access("/usr/bin/python3", X_OK) != 0) return std::nullopt;
    const support::TempDir tmp("py-eval");
    std::string lines;
    for (const auto& e : exprs) lines += toHex(e) + "\n";
    const std::string in = tmp.put("exprs.txt", lines);
    const std::string script =
        "import sys\n"
        "for line in open(sys.argv[1]):\n"
        "    e = bytes.fromhex(line.strip()).decode()\n"
        "    try:\n"
        "        r = str(eval(e))\n"
        "    except Exception as x:\n"
        "        r = type(x).__name__ + \": \" + str(x)\n"
        "    print(r.encode(\"utf-8\", \"surrogateescape\").hex())\n";
    const std::string cmd = "/usr/bin/python3 -c '" + script + "' " + in;
    FILE* pipe = popen(cmd.c_str(), "r");
    if (pipe == nullptr) throw std::runtime_error("popen failed");
    std::string out;
    char buf[65536];
    for (std::size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
    const int rc = pclose(pipe);
    if (rc != 0) throw std::runtime_error("python3 failed");
    std::vector<std::string> res;
    std::size_t pos = 0;
    for (std::size_t nl; (nl = out.find('\n', pos)) != std::string::npos; pos = nl + 1)
        res.push_back(fromHex(out.substr(pos, nl - pos)));
    if (res.size() != exprs.size()) throw std::runtime_error("python3 gave too few lines");
    return res;
}

}  // namespace pytest
