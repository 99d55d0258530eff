/*
 * Wraps a pthread mutex whose kind is fixed at construction.
 */
#include "core/jmutex.h"

#include "core/jex.h"

JMutex::JMutex(Kind kind) {
    pthread_mutexattr_t attr;
    if (pthread_mutexattr_init(&attr) != 0)
        throw JEx("Failed to initialize mutex");
    int rc = pthread_mutexattr_settype(
        &attr, kind == Kind::Adaptive ? PTHREAD_MUTEX_ADAPTIVE_NP : PTHREAD_MUTEX_RECURSIVE);
    // rc keeps the first failure, so the attribute object is destroyed on both paths before the
    // throw.
    if (rc == 0)
        rc = pthread_mutex_init(&m_mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    if (rc != 0)
        throw JEx("Failed to initialize mutex");
}

JMutex::~JMutex() {
    pthread_mutex_destroy(&m_mutex);
}
