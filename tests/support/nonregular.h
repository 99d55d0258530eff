#pragma once
// Files that are no regular files, for tests of the readers that refuse them:
// a named pipe, a folder and a device, each under a name the reader takes
// (photo.jpg, profile.nzp, ...), and a guard that turns a reader stuck in
// open(2) on the pipe into a failed test instead of a hung one.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QString>
#include <QThread>
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "support/errors.h"

namespace nonregular {

enum class Kind { Pipe, Folder, Device };

struct Made {
    const char* kind;  // as the refusal says it: "a named pipe", ...
    QString path;
};

// Makes `name` in `folder` as a pipe, a folder or a link to /dev/null (the
// readers follow links, so it reads as the device). Empty path on failure.
inline Made make(Kind kind, const QString& folder, const QString& name) {
    const QString path = folder + "/" + name;
    const QByteArray encoded = QFile::encodeName(path);
    switch (kind) {
        case Kind::Pipe:
            return {"a named pipe", ::mkfifo(encoded.constData(), 0600) == 0 ? path : QString()};
        case Kind::Folder:
            return {"a folder", QDir().mkpath(path) ? path : QString()};
        case Kind::Device:
            return {"a device",
                    ::symlink("/dev/null", encoded.constData()) == 0 ? path : QString()};
    }
    return {"", QString()};
}

// The three kinds under one name each, in `folder`: name, name in a folder
// "folder", name in a folder "device".
inline std::vector<Made> makeAll(const QString& folder, const QString& name) {
    std::vector<Made> out;
    for (const auto& [kind, sub] :
         {std::pair{Kind::Pipe, "pipe"}, std::pair{Kind::Folder, "folder"},
          std::pair{Kind::Device, "device"}}) {
        QDir().mkpath(folder + "/" + sub);
        out.push_back(make(kind, folder + "/" + sub, name));
    }
    return out;
}

// The refusal's text for a path of a kind.
inline QString refusal(const Made& m) {
    return QString("Unable to read %1: it is %2, not a file. Choose a file.").arg(m.path, m.kind);
}

// The message of the JEx that f throws, with f run on a thread of its own. A
// call still running after `limit` is taken to wait in open(2) on `path`; the
// pipe's writing end is then opened and closed until it returns, and the
// answer is "blocked".
template <typename F>
QString refusalWithin(const QString& path, F&& f,
                      std::chrono::milliseconds limit = std::chrono::seconds(10)) {
#if defined(__SANITIZE_THREAD__)
    // The thread sanitizer sees no hand-over inside Qt's library, which is
    // not built with it: here a plain thread and a future carry the answer.
    // (It checks no leaks, so Qt's data for a plain thread does not matter.)
    std::packaged_task<QString()> task([&f] { return errorOf(f); });
    std::future<QString> done = task.get_future();
    std::thread run(std::move(task));
    auto finished = [&done](std::chrono::milliseconds wait) {
        return done.wait_for(wait) == std::future_status::ready;
    };
    auto answer = [&done, &run] {
        run.join();
        return done.get();
    };
#else
    // A thread Qt starts itself: Qt keeps data for every thread that uses its
    // objects and frees it at the end only for its own threads, so a plain
    // thread here would show up as a leak.
    QString found;
    std::unique_ptr<QThread> run(QThread::create([&f, &found] { found = errorOf(f); }));
    run->start();
    auto finished = [&run](std::chrono::milliseconds wait) {
        return run->wait(QDeadlineTimer(wait));
    };
    auto answer = [&found] { return found; };
#endif
    if (finished(limit))
        return answer();
    const QByteArray encoded = QFile::encodeName(path);
    while (!finished(std::chrono::milliseconds(50))) {
        const int fd = ::open(encoded.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0)
            ::close(fd);
    }
    (void)answer();  // the thread has ended; its answer is not the refusal
    return QStringLiteral("blocked");
}

}  // namespace nonregular
