#pragma once
// Mutex of the core layers and its scoped locker. Any thread may lock.
// Recursive by default: the owning thread may lock again and unlocks once per
// lock. Adaptive: never locked twice by one thread, for sections of a few
// instructions that many threads take at once; a thread that finds it held
// spins briefly before it sleeps, since the holder is about to let go and
// sleeping and waking cost system calls that the section itself does not.

#include <pthread.h>

class JMutex {
public:
    enum class Kind { Recursive, Adaptive };

    explicit JMutex(Kind kind = Kind::Recursive);  // throws JEx "Failed to initialize mutex"
    ~JMutex();
    JMutex(const JMutex&) = delete;
    JMutex& operator=(const JMutex&) = delete;

    void lock() { pthread_mutex_lock(&m_mutex); }
    void unlock() { pthread_mutex_unlock(&m_mutex); }
    bool tryLock() { return pthread_mutex_trylock(&m_mutex) == 0; }

private:
    pthread_mutex_t m_mutex;
};

// Locks for the lifetime of the scope; a null mutex is allowed and does nothing.
class JMutexLocker {
public:
    explicit JMutexLocker(JMutex* m) : m_mutex(m) {
        if (m_mutex)
            m_mutex->lock();
    }
    ~JMutexLocker() {
        if (m_mutex)
            m_mutex->unlock();
    }
    JMutexLocker(const JMutexLocker&) = delete;
    JMutexLocker& operator=(const JMutexLocker&) = delete;

private:
    JMutex* m_mutex;
};
