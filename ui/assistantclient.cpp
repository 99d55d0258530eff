/*
 * Shows help pages by writing command lines to a separate viewer process, which is started on
 * demand and reused. show() tries the process it has, and if that cannot take the line, ends it
 * and starts a fresh one for a second try. Errors come back as text for the user, an empty string
 * meaning success. The calls block while they wait for the process.
 */
#include "ui/assistantclient.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QProcess>
#include <QStandardPaths>

namespace {

QString trHelp(const char* text) {
    return QCoreApplication::translate("HelpClient", text);
}

// How long the viewer may take to start, and to take one line.
constexpr int kStartWaitMs = 10000;
constexpr int kWriteWaitMs = 2000;

}  // namespace

QStringList AssistantClient::defaultSearchFolders(const QString& docDir) {
    QStringList folders{docDir, QLibraryInfo::path(QLibraryInfo::BinariesPath)};
    const QString path = qEnvironmentVariable("PATH");
    for (const QString& folder : path.split(QDir::listSeparator(), Qt::SkipEmptyParts)) {
        // Keeps the first place of a repeated folder. Names are compared as written, so /usr/bin
        // and /usr/bin/ both stay.
        if (!folders.contains(folder))
            folders << folder;
    }
    return folders;
}

AssistantClient::AssistantClient(const QString& collectionFile, const QStringList& searchFolders)
    : m_collectionFile(collectionFile), m_searchFolders(searchFolders) {}

AssistantClient::~AssistantClient() {
    end();
}

QString AssistantClient::show(const QUrl& page) {
    const QByteArray line = "setSource " + page.toString().toUtf8() + '\n';
    // send() uses m_process unchecked, so this test has to come first.
    if (m_process && send(line))
        return QString();
    // First use, or the user has closed the viewer since the last page.
    end();
    const QString failure = start();
    if (!failure.isEmpty())
        return failure;
    // No third try: a viewer that starts but dies at once would otherwise be started without end.
    // The next call finds it gone and begins anew.
    return send(line) ? QString() : trHelp("The help viewer stopped before it showed the page.");
}

qint64 AssistantClient::processId() const {
    return m_process && m_process->state() != QProcess::NotRunning ? m_process->processId() : 0;
}

QString AssistantClient::start() {
    // Checked before the program is looked for, so with both absent the user hears about the pages
    // first.
    if (!QFileInfo(m_collectionFile).isFile())
        return trHelp("The help pages are not installed: %1 is missing.").arg(m_collectionFile);
    // An empty list would make the search fall back to PATH.
    const QString program = m_searchFolders.isEmpty()
                                ? QString()
                                : QStandardPaths::findExecutable(programName(), m_searchFolders);
    if (program.isEmpty()) {
        return trHelp(
                   "The help viewer is not installed.\n"
                   "Install the package \"%1\" to read the user guide and the help pages.")
            .arg(packageName());
    }
    m_process = std::make_unique<QProcess>();
    m_process->setStandardOutputFile(QProcess::nullDevice());
    m_process->setStandardErrorFile(QProcess::nullDevice());
    m_process->start(program, {QStringLiteral("-collectionFile"), m_collectionFile,
                               QStringLiteral("-enableRemoteControl")});
    if (!m_process->waitForStarted(kStartWaitMs)) {
        // Copied before end(), which destroys the process object that holds the reason.
        const QString reason = m_process->errorString();
        end();
        return trHelp(
                   "The help viewer %1 could not be started:\n%2\n"
                   "It comes with the package \"%3\"; installing it again may help.")
            .arg(program, reason, packageName());
    }
    return QString();
}

bool AssistantClient::send(const QByteArray& line) {
    if (m_process->state() != QProcess::Running || m_process->write(line) != line.size())
        return false;
    // write() only queues the bytes; waiting here pushes them into the pipe without returning to
    // the event loop. The time limit holds for each wait, not for the whole line.
    while (m_process->bytesToWrite() > 0) {
        if (!m_process->waitForBytesWritten(kWriteWaitMs))
            return false;
    }
    // The viewer can exit while the line is under way, so its state is read once more before
    // success is reported.
    return m_process->state() == QProcess::Running;
}

void AssistantClient::end() {
    if (!m_process)
        return;
    if (m_process->state() != QProcess::NotRunning) {
        m_process->closeWriteChannel();
        m_process->terminate();
        // The longest stay here is two waits of 3 s, one after the polite request and one after
        // the kill.
        if (!m_process->waitForFinished(kEndWaitMs)) {
            m_process->kill();
            m_process->waitForFinished(kEndWaitMs);
        }
    }
    // A null pointer makes the next show() go straight to a new start, and makes a second end()
    // harmless.
    m_process.reset();
}
