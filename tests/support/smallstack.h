#pragma once
// Runs a function on a thread of a small stack and waits for it. Code that
// recurses once for every few bytes of its input overflows such a stack on
// an input a test builds in a moment, where the main thread's megabytes
// would need one a hundred times longer, and as long a recursion, to fail.
//
// A stack that overflows ends the process: call it in a death test's child
// (EXPECT_EXIT) so that the overflow fails one test, not the program.

#include <pthread.h>

#include <cstddef>
#include <functional>

namespace smallstack {

inline constexpr size_t kStackBytes = size_t(256) << 10;

// False when no thread of that stack could be started.
[[nodiscard]] inline bool run(const std::function<void()>& f, size_t stackBytes = kStackBytes) {
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0)
        return false;
    const bool sized = pthread_attr_setstacksize(&attributes, stackBytes) == 0;
    pthread_t thread;
    auto body = [](void* arg) -> void* {
        (*static_cast<const std::function<void()>*>(arg))();
        return nullptr;
    };
    const bool started = sized && pthread_create(&thread, &attributes, body,
                                                 const_cast<std::function<void()>*>(&f)) == 0;
    pthread_attr_destroy(&attributes);
    if (started)
        pthread_join(thread, nullptr);
    return started;
}

}  // namespace smallstack
