// The data side of a symbol: segments, their bit stream, terminator and padding.
#include <string>

#include "qr/internal.h"

namespace qr {
namespace {

// A character's index here is the value that chunk::write packs, so the order must not change: '0'
// is 0, 'A' is 10 and ':' is 44, the last of 45.
constexpr std::string_view kAlnum = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ $%*+-./:";

bool isDigit(uint8_t c) { return c >= '0' && c <= '9'; }
bool isAlnum(uint8_t c) { return alnumIndex(c) >= 0; }

// Half-open: end is one past the last matched byte.
struct span {
    std::size_t begin, end;
};

// The leftmost match of p in data, before any trimming.
std::optional<span> find(std::string_view data, const pattern& p) {
    const auto member = [&](std::size_t i) { return p.member(static_cast<uint8_t>(data[i])); };
    // All or nothing: one byte outside the class before the optional final line feed rejects the
    // data. The line feed still counts into the span, so "123\n" gives {0, 4} for digits, and
    // optimalSplit decides whether to cut it off. Empty data or a lone line feed has no body and
    // does not match.
    if (p.minimum == 0) {
        std::size_t n = data.size();
        std::size_t body = n > 0 && data[n - 1] == '\n' ? n - 1 : n;
        if (body == 0) return std::nullopt;
        for (std::size_t i = 0; i < body; i++)
            if (!member(i)) return std::nullopt;
        return span{0, n};
    }
    std::size_t i = 0;
    while (i < data.size()) {
        if (!member(i)) {
            i++;
            continue;
        }
        std::size_t j = i;
        while (j < data.size() && member(j)) j++;
        if (j - i >= p.minimum) return span{i, j};
        // A run that is too short is skipped as a whole, since starting again inside it could only
        // find its shorter tails.
        i = j;
    }
    return std::nullopt;
}

}  // namespace

int alnumIndex(uint8_t c) {
    std::size_t i = kAlnum.find(static_cast<char>(c));
    return i == std::string_view::npos ? -1 : static_cast<int>(i);
}

void bitBuffer::putBit(bool bit) {
    // A fresh zero byte is added when the last one is full, so clear bits need no write of their
    // own, only the count.
    if (count == bytes.size() * 8) bytes.push_back(0);
    if (bit) bytes[count / 8] |= static_cast<uint8_t>(0x80u >> (count % 8));
    count++;
}

void bitBuffer::put(uint32_t value, int k) {
    for (int i = k - 1; i >= 0; i--) putBit(((value >> i) & 1u) != 0);
}

void chunk::write(bitBuffer& buf) const {
    const auto* d = reinterpret_cast<const uint8_t*>(data.data());
    const std::size_t n = data.size();
    switch (mode) {
        case kModeNumber:
            // Three digits go into 10 bits, a remainder of two into 7 and of one into 4: "12345"
            // becomes 123 in 10 bits and 45 in 7.
            for (std::size_t i = 0; i < n; i += 3) {
                std::size_t len = n - i < 3 ? n - i : 3;
                uint32_t v = 0;
                for (std::size_t k = 0; k < len; k++) v = v * 10 + (d[i + k] - '0');
                buf.put(v, len == 3 ? 10 : len == 2 ? 7 : 4);
            }
            break;
        case kModeAlnum:
            // A pair is one base-45 number in 11 bits, a last single character takes 6: "AB1"
            // gives 10 * 45 + 11 = 461, then 1.
            for (std::size_t i = 0; i < n; i += 2) {
                if (n - i >= 2)
                    buf.put(static_cast<uint32_t>(alnumIndex(d[i]) * 45 + alnumIndex(d[i + 1])), 11);
                else
                    buf.put(static_cast<uint32_t>(alnumIndex(d[i])), 6);
            }
            break;
        default:
            for (std::size_t i = 0; i < n; i++) buf.put(d[i], 8);
    }
}

// Must agree with write, because bestFit and createData size the symbol from it before any bit
// exists. Five digits give 5 / 3 * 10 + 7 = 17, the 10 + 7 bits write appends.
std::size_t chunk::bits() const {
    const std::size_t n = data.size();
    switch (mode) {
        case kModeNumber: {
            static constexpr std::size_t tail[] = {0, 4, 7};
            return n / 3 * 10 + tail[n % 3];
        }
        case kModeAlnum: return n / 2 * 11 + n % 2 * 6;
        default: return n * 8;
    }
}

std::vector<fragment> optimalSplit(std::string_view data, const pattern& p, bool trim) {
    std::vector<fragment> out;
    while (!data.empty()) {
        std::optional<span> m = find(data, p);
        if (!m) break;
        std::size_t end = m->end;
        // The match keeps at least one byte after this, as find refuses a lone line feed, so every
        // round shortens data and the loop ends.
        if (trim && data[end - 1] == '\n') end--;
        if (m->begin > 0) out.push_back({false, std::string(data.substr(0, m->begin))});
        out.push_back({true, std::string(data.substr(m->begin, end - m->begin))});
        data.remove_prefix(end);
    }
    if (!data.empty()) out.push_back({false, std::string(data)});
    return out;
}

std::vector<chunk> optimalChunks(std::string_view data, std::size_t minimum) {
    // Short data is one segment of a mode or bytes; longer data switches mode only for runs
    // long enough to pay for the extra segment header.
    const bool whole = data.size() <= minimum;
    const pattern number{isDigit, whole ? 0 : minimum};
    const pattern alnum{isAlnum, whole ? 0 : minimum};
    std::vector<chunk> out;
    // Digits are taken out first, and only the stretches between them are searched for
    // alphanumeric runs. A digit run below the minimum therefore stays available to an
    // alphanumeric segment, and what neither class takes becomes bytes.
    for (fragment& p : optimalSplit(data, number, whole)) {
        if (p.matched) {
            out.push_back({kModeNumber, std::move(p.data)});
            continue;
        }
        for (fragment& q : optimalSplit(p.data, alnum, whole))
            out.push_back({q.matched ? kModeAlnum : kModeByte, std::move(q.data)});
    }
    return out;
}

int sizeClass(int version) { return version < 10 ? 0 : version < 27 ? 1 : 2; }

countWidths modeSizes(int version) {
    static constexpr countWidths kWidths[] = {{10, 9, 8}, {12, 11, 16}, {14, 13, 16}};
    return kWidths[sizeClass(version)];
}

std::vector<uint8_t> createData(int version, int level, std::span<const chunk> chunks) {
    const countWidths widths = modeSizes(version);
    const auto blocks = rsBlocks(version, level);
    const int64_t capacity = capacityBits(version, level);
    // Counted first, so that over-long data is refused before its bits are written.
    int64_t needed = 0;
    for (const chunk& c : chunks) needed += 4 + widths.of(c.mode) + static_cast<int64_t>(c.bits());
    if (needed > capacity)
        throw Error("the data is too long for a QR code of this size: it needs " + std::to_string(needed) +
                    " bits and the code holds " + std::to_string(capacity));

    bitBuffer buf;
    buf.bytes.reserve(static_cast<std::size_t>(capacity / 8));
    for (const chunk& c : chunks) {
        buf.put(static_cast<uint32_t>(c.mode), 4);
        buf.put(static_cast<uint32_t>(c.data.size()), widths.of(c.mode));
        c.write(buf);
    }
    const auto cap = static_cast<std::size_t>(capacity);
    // The terminator is four zero bits, or fewer when less room is left: with 126 of 128 bits used
    // it is two. Capacity is a multiple of 8, so filling up to the byte boundary afterwards cannot
    // overrun it.
    for (std::size_t i = 0, term = cap - buf.count < 4 ? cap - buf.count : 4; i < term; i++) buf.putBit(false);
    while (buf.count % 8 != 0) buf.putBit(false);
    // The two pad bytes alternate, starting with 0xEC, until the capacity is filled exactly, which
    // gives createBytes a full set of data codewords.
    for (std::size_t i = 0, pads = (cap - buf.count) / 8; i < pads; i++) buf.put(i % 2 == 0 ? 0xEC : 0x11, 8);
    return createBytes(buf, blocks);
}

}  // namespace qr
