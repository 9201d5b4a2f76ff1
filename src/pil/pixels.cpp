#include "pil/pixels.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "pil/budget.h"

namespace pil {
namespace {

// Stores from this size on are mapped. Smaller ones come from malloc, which hands a block
// canvas the memory the last one freed instead of fresh pages to fault in.
constexpr std::size_t kMapFrom = std::size_t(4) << 20;

#if defined(__SANITIZE_ADDRESS__)
// The address sanitizer watches malloc'd blocks only: keep every store in its sight.
constexpr bool kMap = false;
#else
constexpr bool kMap = true;
#endif

std::size_t pageRound(std::size_t n) {
    static const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return (n + page - 1) / page * page;
}

// Large stores are written whole soon after they are made: with huge pages the system fills
// them in two-megabyte steps instead of taking a fault for every four kilobytes (where it
// has them to give; a refusal changes nothing).
void preferHugePages(void* p, std::size_t bytes) {
#if defined(MADV_HUGEPAGE)
    (void)madvise(p, bytes, MADV_HUGEPAGE);
#else
    (void)p;
    (void)bytes;
#endif
}

uint8_t* mapFresh(std::size_t bytes) {
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    preferHugePages(p, bytes);
    return static_cast<uint8_t*>(p);
}

}  // namespace

void Pixels::hold(std::size_t n) {
    if (n == 0) return;
    if (meter_ == nullptr) {
        Budget* b = Current();
        if (b == nullptr) return;
        meter_ = b->Held();
    }
    meter_->Take(static_cast<int64_t>(std::min<std::size_t>(n, INT64_MAX)));
    held_ += n;
}

Pixels::Pixels(std::size_t n, uint8_t fill) {
    if (n == 0) return;
    hold(n);
    if (kMap && n >= kMapFrom) {
        cap_ = pageRound(n);
        p_ = mapFresh(cap_);
        mapped_ = true;
        // Fresh mapped pages read as 0 and take no memory until written.
        if (fill != 0) std::memset(p_, fill, n);
    } else {
        p_ = static_cast<uint8_t*>(fill == 0 ? std::calloc(n, 1) : std::malloc(n));
        if (p_ == nullptr) throw std::bad_alloc();
        cap_ = n;
        if (fill != 0) std::memset(p_, fill, n);
    }
    n_ = n;
}

Pixels::Pixels(std::size_t n, Unset) {
    if (n == 0) return;
    hold(n);
    reserve(n);
    n_ = n;
}

Pixels::Pixels(const Pixels& other) {
    if (other.n_ == 0) return;
    hold(other.n_);
    reserve(other.n_);
    std::memcpy(p_, other.p_, other.n_);
    n_ = other.n_;
}

Pixels& Pixels::operator=(const Pixels& other) {
    if (this != &other) {
        Pixels copy(other);
        *this = std::move(copy);
    }
    return *this;
}

Pixels::Pixels(Pixels&& other) noexcept
    : p_(std::exchange(other.p_, nullptr)),
      n_(std::exchange(other.n_, 0)),
      cap_(std::exchange(other.cap_, 0)),
      mapped_(std::exchange(other.mapped_, false)),
      meter_(std::move(other.meter_)),
      held_(std::exchange(other.held_, 0)) {}

Pixels& Pixels::operator=(Pixels&& other) noexcept {
    if (this != &other) {
        release();
        p_ = std::exchange(other.p_, nullptr);
        n_ = std::exchange(other.n_, 0);
        cap_ = std::exchange(other.cap_, 0);
        mapped_ = std::exchange(other.mapped_, false);
        meter_ = std::move(other.meter_);
        held_ = std::exchange(other.held_, 0);
    }
    return *this;
}

Pixels::~Pixels() { release(); }

void Pixels::release() noexcept {
    if (meter_ != nullptr) meter_->Give(static_cast<int64_t>(held_));
    meter_.reset();
    held_ = 0;
    if (p_ == nullptr) return;
    if (mapped_) {
        munmap(p_, cap_);
    } else {
        std::free(p_);
    }
    p_ = nullptr;
    n_ = cap_ = 0;
    mapped_ = false;
}

// Room for cap bytes, the bytes in use kept; the rest is not set.
void Pixels::reserve(std::size_t cap) {
    if (cap <= cap_) return;
    if (kMap && cap >= kMapFrom) {
        const std::size_t bytes = pageRound(cap);
        uint8_t* p = nullptr;
        if (mapped_) {
            void* q = mremap(p_, cap_, bytes, MREMAP_MAYMOVE);
            if (q == MAP_FAILED) throw std::bad_alloc();
            preferHugePages(q, bytes);
            p = static_cast<uint8_t*>(q);
        } else {
            p = mapFresh(bytes);
            if (n_ > 0) std::memcpy(p, p_, n_);
            std::free(p_);
        }
        p_ = p;
        cap_ = bytes;
        mapped_ = true;
        return;
    }
    auto* p = static_cast<uint8_t*>(std::realloc(p_, cap));
    if (p == nullptr) throw std::bad_alloc();
    p_ = p;
    cap_ = cap;
}

void Pixels::resize(std::size_t n, uint8_t fill) {
    if (n <= n_) {
        if (meter_ != nullptr && n > 0) {
            const std::size_t back = std::min(held_, n_ - n);
            meter_->Give(static_cast<int64_t>(back));
            held_ -= back;
        }
        n_ = n;
        if (n == 0) {
            release();
        } else if (mapped_ && cap_ - pageRound(n) >= kMapFrom) {
            // The pages past the end go back to the system; shrinking a mapping never moves it.
            const std::size_t bytes = pageRound(n);
            if (mremap(p_, cap_, bytes, 0) != MAP_FAILED) cap_ = bytes;
        }
        return;
    }
    hold(n - n_);
    if (n > cap_) reserve(std::max(n, cap_ > SIZE_MAX / 2 ? n : 2 * cap_));
    std::memset(p_ + n_, fill, n - n_);
    n_ = n;
}

}  // namespace pil
