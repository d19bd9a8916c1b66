/*
 * Replaces the global allocation functions so AllocationWatch can count calls: operator new in
 * every build, and malloc, calloc and realloc only in glibc builds without a detected sanitizer,
 * forwarding to glibc's internal entry points. One armed flag and one counter are shared by
 * everything; a watch zeroes the count and arms, and a pause saves the flag, clears it and puts it
 * back on destruction, so pauses nest. Frees are never counted.
 */
#include <cstdlib>
#include <new>

#include "allocation_counter.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Set when a sanitizer is built in; those supply their own allocator, so the C allocation
// functions are left alone.
#define VEXA_SANITIZED_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
#define VEXA_SANITIZED_ALLOCATOR 1
#endif
#endif

namespace {
bool g_armed = false;
size_t g_count = 0;

// Counts only while armed, so allocations outside a watch or inside a pause are ignored.
void note() {
    if (g_armed) ++g_count;
}
}  // namespace

// The count is zeroed before arming, so a watch counts only what comes after its construction.
AllocationWatch::AllocationWatch() {
    g_count = 0;
    g_armed = true;
}
AllocationWatch::~AllocationWatch() { g_armed = false; }
size_t AllocationWatch::count() const { return g_count; }

AllocationPause::AllocationPause() : was_armed_(g_armed) { g_armed = false; }
// Restores the flag as it was, so a pause inside a pause does not re-arm early.
AllocationPause::~AllocationPause() { g_armed = was_armed_; }

#if !defined(VEXA_SANITIZED_ALLOCATOR) && defined(__GLIBC__)
// glibc's own entry points: the C library calls below the program (libdrm's included) are seen.
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* pointer, size_t size);

// Counted, then handed to glibc's own malloc, so allocations made inside the C library are seen as
// well.
void* malloc(size_t size) {
    note();
    return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) {
    note();
    return __libc_calloc(count, size);
}
void* realloc(void* pointer, size_t size) {
    note();
    return __libc_realloc(pointer, size);
}
}
#endif

void* operator new(size_t size) {
    note();
    // When malloc is replaced above, the malloc inside would count the same allocation a second
    // time.
    AllocationPause pause;  // the malloc below is the same allocation
    // A zero size becomes 1 so the result is a distinct non-null pointer.
    void* pointer = std::malloc(size ? size : 1);
    if (!pointer) std::abort();  // out of memory in a test: nothing sensible to go on with
    return pointer;
}
// The array form delegates, so it counts once.
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    note();
    AllocationPause pause;
    return std::malloc(size ? size : 1);
}
void* operator new[](size_t size, const std::nothrow_t& tag) noexcept {
    return operator new(size, tag);
}
// Every delete goes to free, which matches the malloc behind every new.
void operator delete(void* pointer) noexcept { std::free(pointer); }
void operator delete[](void* pointer) noexcept { std::free(pointer); }
void operator delete(void* pointer, size_t) noexcept { std::free(pointer); }
void operator delete[](void* pointer, size_t) noexcept { std::free(pointer); }
