// Memory made ready before it is needed. A frame, its picture and its
// encoding are megabytes; the allocator hands fresh pages for each, and the
// first touch of every page is a fault into the kernel (or the hypervisor)
// that costs microseconds. Paid after the frame's last byte, that is
// milliseconds added to every capture. Warmed while the target sends, the
// same pages are reused afterwards, already mapped.
//
//   keepFreedMemory();           // once, at start
//   ...request sent...
//   warmMemory(megabytes);       // while the line is busy
#pragma once

#include <cstddef>

namespace tavrin {

// Freed memory stays with the process instead of going back to the system
// at once, and large blocks come from the same reused heap (glibc; elsewhere
// nothing is changed).
void keepFreedMemory();

// Takes `bytes` from the allocator, touches every page and gives them back,
// so the next allocations find them mapped.
void warmMemory(std::size_t bytes);

}  // namespace tavrin
