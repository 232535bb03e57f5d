#include "push/sources/BlockRecycler.h"

#include <cstdlib>
#include <new>

// Kept blocks are out of bounds for AddressSanitizer until they are handed out again.
#if defined(__SANITIZE_ADDRESS__)
#define QUILLORY_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUILLORY_ASAN 1
#endif
#endif

#if defined(QUILLORY_ASAN)
#include <sanitizer/asan_interface.h>
#define QUILLORY_POISON(block, size) ASAN_POISON_MEMORY_REGION(block, size)
#define QUILLORY_UNPOISON(block, size) ASAN_UNPOISON_MEMORY_REGION(block, size)
#else
#define QUILLORY_POISON(block, size) ((void)(block), (void)(size))
#define QUILLORY_UNPOISON(block, size) ((void)(block), (void)(size))
#endif

namespace {

// Stands before each block: its size.
struct alignas(std::max_align_t) BlockHeader
{
    std::size_t size;
};

BlockHeader* headerOf(void* block)
{
    return static_cast<BlockHeader*>(block) - 1;
}

} // namespace

BlockRecycler::~BlockRecycler()
{
    for (const auto& [size, block] : m_kept) {
        QUILLORY_UNPOISON(block, size);
        std::free(headerOf(block));
    }
}

// A kept block is taken when it is no more than twice the size asked for, so that small
// requests do not hold on to large blocks.
void* BlockRecycler::allocate(std::size_t size)
{
    const auto fit = m_kept.lower_bound(size);
    if (fit != m_kept.end() && fit->first / 2 <= size) {
        void* const block = fit->second;
        m_keptBytes -= fit->first;
        m_kept.erase(fit);
        QUILLORY_UNPOISON(block, size);
        return block;
    }
    if (size > std::size_t(-1) - sizeof(BlockHeader))
        return nullptr;
    auto* const header = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + size));
    if (!header)
        return nullptr;
    header->size = size;
    return header + 1;
}

void BlockRecycler::release(void* block)
{
    if (!block)
        return;
    const std::size_t size = headerOf(block)->size;
    if (size > m_limit - m_keptBytes) {
        std::free(headerOf(block));
        return;
    }
    try {
        m_kept.emplace(size, block);
    } catch (const std::bad_alloc&) {
        std::free(headerOf(block));
        return;
    }
    m_keptBytes += size;
    QUILLORY_POISON(block, size);
}
