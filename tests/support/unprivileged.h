#pragma once
// Save attempts in tests about permissions. Permissions do not stop root, and
// the tests run as root, so there the attempt runs in a child process as the
// unprivileged user "nobody" (uid and gid 65534); the folders it uses must be
// open to that user.

#include <sys/wait.h>
#include <unistd.h>
#include <QString>
#include <functional>

#include "core/jex.h"

// Runs a save attempt and returns the message of the JEx it threw (empty when
// none); with `unprivileged` and root, in a child process as "nobody".
inline QString attempt(const std::function<void()>& save, bool unprivileged) {
    auto messageOf = [&save]() -> QString {
        try {
            save();
        } catch (const JEx& e) {
            return e.message();
        }
        return QString();
    };
    if (!unprivileged || ::geteuid() != 0)
        return messageOf();
    int fds[2];
    if (::pipe(fds) != 0)
        return "pipe failed";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        QByteArray m = "setuid failed";
        if (::setgid(65534) == 0 && ::setuid(65534) == 0)
            m = messageOf().toUtf8();
        if (::write(fds[1], m.constData(), size_t(m.size())) < 0)
            _exit(1);
        _exit(0);
    }
    ::close(fds[1]);
    QByteArray m;
    char buf[512];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
        m.append(buf, n);
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return QString::fromUtf8(m);
}
