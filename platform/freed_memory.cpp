#include "platform/freed_memory.h"

#include <cstdlib> // the C library's own macros (__GLIBC__) come with any of its headers

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace platform {

void GiveFreedMemoryBack() noexcept {
#if defined(__GLIBC__)
    // Every arena's free pages, not only those at the top of the main heap: the import's reader
    // and the export's helpers allocate in arenas of their own.
    malloc_trim(0);
#endif
}

} // namespace platform
