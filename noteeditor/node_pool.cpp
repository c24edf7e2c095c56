#include "noteeditor/node_pool.h"

#include <algorithm>

#if defined(__SANITIZE_ADDRESS__)
#define TAVO_POOL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TAVO_POOL_ASAN 1
#endif
#endif

#ifdef TAVO_POOL_ASAN
#include <sanitizer/asan_interface.h>
// A free node is poisoned, so a use after its release is caught as with the heap's own nodes.
#define POOL_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define POOL_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define POOL_POISON(p, n) ((void)(p), (void)(n))
#define POOL_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace {
constexpr std::size_t MaxBlockNodes = 8192;
}  // namespace

TNodePool::~TNodePool() {
    // The heap's own poisoning takes over.
    for (SizeClass& c : FClasses)
        for (auto& block : c.Blocks) POOL_UNPOISON(block.Data.get(), block.Bytes);
}

// Blocks start max_align_t aligned; nodes lie at multiples of their rounded size, which is a
// multiple of their alignment.
std::size_t TNodePool::Rounded(std::size_t size, std::size_t align) {
    align = std::max(align, alignof(FreeNode));
    size = std::max(size, sizeof(FreeNode));
    return (size + align - 1) / align * align;
}

TNodePool::SizeClass& TNodePool::ClassOf(std::size_t size, std::size_t align) {
    const std::size_t rounded = Rounded(size, align);
    for (SizeClass& c : FClasses)
        if (c.Size == rounded) return c;
    FClasses.emplace_back();
    FClasses.back().Size = rounded;
    return FClasses.back();
}

void* TNodePool::Allocate(std::size_t size, std::size_t align) {
    SizeClass& c = ClassOf(size, align);
    void* node;
    if (c.Free) {
        POOL_UNPOISON(c.Free, c.Size);
        node = c.Free;
        c.Free = c.Free->Next;
    } else {
        if (c.Next == c.End) {
            // Blocks grow from a few nodes to many, so a small selection takes little memory.
            const std::size_t bytes = c.NextBlockNodes * c.Size;
            c.Blocks.push_back({std::unique_ptr<char[]>(new char[bytes]), bytes});
            c.Next = c.Blocks.back().Data.get();
            c.End = c.Next + bytes;
            c.HeldBytes += bytes;
            POOL_POISON(c.Next, bytes);
            c.NextBlockNodes = std::min(c.NextBlockNodes * 2, MaxBlockNodes);
        }
        node = c.Next;
        c.Next += c.Size;
        POOL_UNPOISON(node, c.Size);
    }
    ++c.Live;
    return node;
}

void TNodePool::Deallocate(void* node, std::size_t size, std::size_t align) noexcept {
    SizeClass& c = ClassOf(size, align);
    --c.Live;
    auto* f = static_cast<FreeNode*>(node);
    f->Next = c.Free;
    c.Free = f;
    POOL_POISON(f, c.Size);
}

std::size_t TNodePool::LiveNodes() const {
    std::size_t live = 0;
    for (const SizeClass& c : FClasses) live += c.Live;
    return live;
}

std::size_t TNodePool::HeldBytes() const {
    std::size_t bytes = 0;
    for (const SizeClass& c : FClasses) bytes += c.HeldBytes;
    return bytes;
}
