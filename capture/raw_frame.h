// The bytes of one exchange exactly as they arrived: the screen's pixel
// bytes, then the palette (indexed formats), with the profile they were read
// by. A broken exchange keeps what did arrive.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>
#include <vector>

#include "link/target_profile.h"

namespace tavrin {

// Memory that is zero from the start without a byte being written: calloc
// takes a large block fresh from the system, whose pages the kernel zeroes
// only when they are first written. A frame's buffers so cost nothing until
// its bytes arrive, and they arrive while the host waits for the line
// anyway, not before the request goes out. A vector of it must keep the
// size it was made with: grown again after shrinking, its new elements
// would keep their old bytes.
template <typename T> struct ZeroedAllocator {
    using value_type = T;
    ZeroedAllocator() = default;
    template <typename U> ZeroedAllocator(const ZeroedAllocator<U>&) noexcept {}
    T* allocate(std::size_t n)
    {
        if (void* p = std::calloc(n, sizeof(T)))
            return static_cast<T*>(p);
        throw std::bad_alloc();
    }
    void deallocate(T* p, std::size_t) noexcept { std::free(p); }
    // A value-initialised element is the zero calloc gave already.
    template <typename U> void construct(U*) noexcept {}
    template <typename U, typename... Args> void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
    template <typename U> bool operator==(const ZeroedAllocator<U>&) const noexcept { return true; }
};

using FrameBytes = std::vector<std::uint8_t, ZeroedAllocator<std::uint8_t>>;

// The same bytes, whatever holds them.
inline bool operator==(const FrameBytes& a, const std::vector<std::uint8_t>& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

struct RawFrame {
    TargetProfile profile;
    FrameBytes screen;   // profile.screenBytes(), in the order sent; zero where nothing arrived
    FrameBytes palette;  // profile.paletteBytes() (none without a palette); zero where nothing arrived
    std::size_t screenArrived = 0;
    std::size_t paletteArrived = 0;

    explicit RawFrame(const TargetProfile& p = vgaTarget())
        : profile(p), screen(p.screenBytes()), palette(p.paletteBytes())
    {
    }
    bool complete() const { return screenArrived == screen.size() && paletteArrived == palette.size(); }
};

}  // namespace tavrin
