#include "tools/common/warm_memory.h"

namespace tavrin {

// The C runtime's heap keeps what it was given; nothing to change.
void keepFreedMemory() {}

void warmMemory(std::size_t) {}

}  // namespace tavrin
