#pragma once
// Memory mapped from the system at large-page boundaries, with the advice to
// back it by large pages. A fresh process touches such memory once, and each
// first touch of a 4 KiB page is a page fault of its own; on a virtual machine
// every fault also goes through the host, so a large page (one fault per
// 2 MiB) costs a fraction of the same bytes in small pages. Where the system
// has no large pages the advice is ignored and the mapping is ordinary.
//
// Threads: any.

#include <cstdint>

// The large page of the system (2 MiB on x86-64).
constexpr int64_t kLargePageBytes = int64_t(2) << 20;

// bytes rounded up to whole large pages (one at least).
int64_t largePageRounded(int64_t bytes);
// bytes of zeros, mapped at a large-page boundary, so that every whole large
// page of it can be one; null when the system refuses. Given back with munmap.
void* mapLargePages(int64_t bytes);
