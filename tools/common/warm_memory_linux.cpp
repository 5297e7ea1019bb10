#include "tools/common/warm_memory.h"

#include <malloc.h>
#include <unistd.h>

#include <cstdlib>

namespace tavrin {

void keepFreedMemory()
{
    // Blocks up to this size come from the heap and freed memory up to it
    // stays: far above one capture's frames and pictures, far below a
    // machine's memory.
    constexpr int kKept = 256 * 1024 * 1024;
    mallopt(M_MMAP_THRESHOLD, kKept);
    mallopt(M_TRIM_THRESHOLD, kKept);
}

void warmMemory(std::size_t bytes)
{
    auto* block = static_cast<volatile unsigned char*>(std::malloc(bytes));
    if (!block)
        return;  // only an optimisation: the allocations after it will say
    const auto page = std::size_t(::sysconf(_SC_PAGESIZE) > 0 ? ::sysconf(_SC_PAGESIZE) : 4096);
    for (std::size_t at = 0; at < bytes; at += page)
        block[at] = 0;
    std::free(const_cast<unsigned char*>(block));
}

}  // namespace tavrin
