// The memory floor of a render: a process that only writes a fresh white page, 576 dots wide
// (times the screen factor) and ROWS high, and reads one byte of each row so nothing is left
// out. tools/bench-receipt.py runs it beside the program to compare their CPU times.
//
// Usage: page_floor ROWS [WIDTH]
#include <sys/mman.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: page_floor ROWS [WIDTH]\n");
        return 2;
    }
    const long rows = std::atol(argv[1]);
    const long width = argc > 2 ? std::atol(argv[2]) : 576;
    if (rows <= 0 || width <= 0) return 2;
    const size_t bytes = static_cast<size_t>(rows) * static_cast<size_t>(width);
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return 1;
    auto* page = static_cast<unsigned char*>(p);
    std::memset(page, 255, bytes);
    unsigned sum = 0;
    for (long y = 0; y < rows; ++y) sum += page[static_cast<size_t>(y) * static_cast<size_t>(width)];
    return sum == static_cast<unsigned>(rows) * 255u ? 0 : 1;
}
