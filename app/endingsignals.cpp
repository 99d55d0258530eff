#include "app/endingsignals.h"

#include <sys/socket.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <iterator>

namespace {

constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT};

// [0] is written by the handler, [1] read by the notifier.
int g_socket[2] = {-1, -1};
// Set by the handler at the first signal: any later one ends at once.
volatile sig_atomic_t g_pending = 0;
// The scratch file's encoded path for the handler. The flag is cleared while
// the text changes, so the handler never reads half a path.
char g_scratchPath[4096] = {};
std::atomic<bool> g_scratchPathValid{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void onSignal(int signo) {
    const int savedErrno = errno;
    if (g_pending) {
        if (g_scratchPathValid.load())
            ::unlink(g_scratchPath);
        ::_exit(128 + signo);
    }
    g_pending = 1;
    const unsigned char number = static_cast<unsigned char>(signo);
    // A full socket cannot happen: only one byte is ever written.
    (void)!::write(g_socket[0], &number, 1);
    errno = savedErrno;
}

}  // namespace

EndingSignals::EndingSignals() {
    g_pending = 0;
    g_scratchPathValid = false;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_socket) != 0) {
        // Without the pair the signals keep their usual action.
        g_socket[0] = g_socket[1] = -1;
        return;
    }
    m_notifier = new QSocketNotifier(g_socket[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &EndingSignals::readSignal);

    struct sigaction action {};
    action.sa_handler = &onSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int signo : kSignals)
        sigaddset(&action.sa_mask, signo);
    for (size_t i = 0; i < std::size(kSignals); ++i) {
        ::sigaction(kSignals[i], nullptr, &m_previous[i]);
        if (m_previous[i].sa_handler != SIG_IGN)
            ::sigaction(kSignals[i], &action, nullptr);
    }
}

EndingSignals::~EndingSignals() {
    if (g_socket[0] < 0)
        return;
    for (size_t i = 0; i < std::size(kSignals); ++i)
        ::sigaction(kSignals[i], &m_previous[i], nullptr);
    g_scratchPathValid = false;
    delete m_notifier;
    ::close(g_socket[0]);
    ::close(g_socket[1]);
    g_socket[0] = g_socket[1] = -1;
    g_pending = 0;
}

void EndingSignals::setScratchFile(const QString& path) {
    g_scratchPathValid = false;
    const QByteArray encoded = QFile::encodeName(path);
    if (encoded.isEmpty() || size_t(encoded.size()) >= sizeof g_scratchPath)
        return;
    std::memcpy(g_scratchPath, encoded.constData(), size_t(encoded.size()) + 1);
    g_scratchPathValid = true;
}

void EndingSignals::readSignal() {
    unsigned char number = 0;
    ssize_t n;
    do {
        n = ::read(g_socket[1], &number, 1);
    } while (n < 0 && errno == EINTR);
    if (n != 1 || m_received != 0)
        return;
    m_received = number;
    m_notifier->setEnabled(false);
    emit ending();
    // Ends the main loop and every modal one inside it; loops started after
    // this return at once, so no question waits for an answer.
    QCoreApplication::exit(exitStatus());
}
