#pragma once
// The pixel store of an image: one block of bytes, made with its final fill in one pass, that
// grows and shrinks in place. Large blocks come straight from the kernel: their untouched
// bytes cost no memory, growing moves page tables rather than pixels, and freeing one gives
// the memory back at once (a 3 m page is tens of megabytes).
//
// A store made or grown while a render's budget is current (budget.h) holds its bytes on the
// budget's meter until it is freed or shrunk: a store that would pass the meter's limit is
// refused (OverBudget) before it is allocated. The work of filling it is charged by whoever
// fills it (a decoder, a painter, a copy).
#include <cstddef>
#include <cstdint>
#include <memory>

namespace pil {

class HeldMeter;

class Pixels {
public:
    Pixels() = default;
    // n bytes, every one set to fill.
    Pixels(std::size_t n, uint8_t fill);
    // n bytes left unset, for a store its maker writes whole straight away.
    struct Unset {};
    Pixels(std::size_t n, Unset);
    Pixels(const Pixels& other);
    Pixels& operator=(const Pixels& other);
    Pixels(Pixels&& other) noexcept;
    Pixels& operator=(Pixels&& other) noexcept;
    ~Pixels();

    uint8_t* data() { return p_; }
    const uint8_t* data() const { return p_; }
    std::size_t size() const { return n_; }
    bool empty() const { return n_ == 0; }

    // Makes the store n bytes: the first min(n, size()) stay as they are, the others are set
    // to fill. Growing reserves at least twice the old room, so a store that grows step by
    // step moves its bytes only a few times (a mapped one not at all).
    void resize(std::size_t n, uint8_t fill);

private:
    void release() noexcept;
    void reserve(std::size_t cap);
    // Takes n more bytes from the meter (the current budget's, when the store has none yet).
    void hold(std::size_t n);

    uint8_t* p_ = nullptr;
    std::size_t n_ = 0;    // bytes in use
    std::size_t cap_ = 0;  // bytes allocated (a whole number of pages when mapped)
    bool mapped_ = false;  // from mmap rather than malloc
    std::shared_ptr<HeldMeter> meter_;
    std::size_t held_ = 0;  // bytes taken from meter_
};

}  // namespace pil
