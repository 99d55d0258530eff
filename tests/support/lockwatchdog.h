#pragma once
// A watchdog for tests of code that must not wait on what stands at a lock
// file's name (a named pipe, a folder, a device). The toolkit's lock retries
// a lock it cannot take for ever, so opening a pipe's writing end, as
// nonregular::refusalWithin does, lets it go only until its next try: after
// `limit` the watchdog also takes away what stands there, the lock is had,
// and the test ends, failed, instead of hanging.
//
// Threads: the code under test runs on the test's own thread; the watchdog's
// thread makes only system calls, so that no Qt object is shared with it.

#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QString>
#include <atomic>
#include <chrono>
#include <thread>

class LockWatchdog {
public:
    explicit LockWatchdog(const QString& path,
                          std::chrono::milliseconds limit = std::chrono::seconds(10))
        : m_path(QFile::encodeName(path)),
          // A reader stuck in open(2) through a link waits on the pipe it
          // leads to, which is still there once the link is gone.
          m_target(QFile::encodeName(QFileInfo(path).canonicalFilePath())),
          m_thread([this, limit] { watch(limit); }) {}
    ~LockWatchdog() { finish(); }
    LockWatchdog(const LockWatchdog&) = delete;
    LockWatchdog& operator=(const LockWatchdog&) = delete;

    // Ends the watch; true when the watchdog had to step in (the code waited).
    bool finish() {
        m_done = true;
        if (m_thread.joinable())
            m_thread.join();
        return m_steppedIn;
    }

private:
    void watch(std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!m_done && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        bool removed = false;
        while (!m_done) {
            m_steppedIn = true;
            const QByteArray& pipe = m_target.isEmpty() ? m_path : m_target;
            const int fd = ::open(pipe.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0)
                ::close(fd);
            if (!removed)
                removed = ::unlink(m_path.constData()) == 0 || ::rmdir(m_path.constData()) == 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    const QByteArray m_path;
    const QByteArray m_target;
    std::atomic<bool> m_done{false};
    std::atomic<bool> m_steppedIn{false};
    std::thread m_thread;  // last: it starts once the fields above are set
};
