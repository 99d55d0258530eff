#pragma once
// The heap of a test program, counted by heldbytes: every block by its usable
// size. Qt's containers allocate with malloc and the standard library's
// through operator new, which calls it; glibc lets a program define the
// allocator's entry points over its own. A sanitizer brings its own
// allocator, so there nothing is counted (COUNTED_MALLOC is 0) and a memory
// test skips. Included by one source file of each program that measures
// memory, as it defines the allocator's functions.

#include <malloc.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "support/heldbytes.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define COUNTED_MALLOC 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
#define COUNTED_MALLOC 0
#endif
#endif
#ifndef COUNTED_MALLOC
#define COUNTED_MALLOC 1
#endif

#if COUNTED_MALLOC
extern "C" {
void* __libc_malloc(size_t n);
void* __libc_calloc(size_t count, size_t n);
void* __libc_realloc(void* p, size_t n);
void* __libc_memalign(size_t alignment, size_t n);
void __libc_free(void* p);
}

namespace {

void countAllocated(void* p) {
    if (p)
        heldbytes::allocated(int64_t(malloc_usable_size(p)));
}

void countFreed(void* p) {
    if (p)
        heldbytes::freed(int64_t(malloc_usable_size(p)));
}

}  // namespace

extern "C" {
void* malloc(size_t n) {
    void* p = __libc_malloc(n);
    countAllocated(p);
    return p;
}
void* calloc(size_t count, size_t n) {
    void* p = __libc_calloc(count, n);
    countAllocated(p);
    return p;
}
void* realloc(void* old, size_t n) {
    countFreed(old);
    void* p = __libc_realloc(old, n);
    // A failed realloc leaves the old block as it was.
    countAllocated(p ? p : (n ? old : nullptr));
    return p;
}
void free(void* p) {
    countFreed(p);
    __libc_free(p);
}
void* memalign(size_t alignment, size_t n) {
    void* p = __libc_memalign(alignment, n);
    countAllocated(p);
    return p;
}
void* aligned_alloc(size_t alignment, size_t n) {
    return memalign(alignment, n);
}
int posix_memalign(void** out, size_t alignment, size_t n) {
    void* p = memalign(alignment, n);
    if (!p)
        return ENOMEM;
    *out = p;
    return 0;
}
}
#endif
