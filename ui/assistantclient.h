#pragma once
// The help viewer: Qt Assistant as a separate process, opened on the help
// collection and steered through its standard input.
//
// The first page request looks for the program "assistant" in the search
// folders in their order (by default the documentation folder, then Qt's
// binaries folder, then the folders of PATH), starts it with
// "-collectionFile <collection> -enableRemoteControl" and writes the line
// "setSource <address>"; later requests write their line to the same
// process, or start it again when the user has closed it. The viewer does not
// end when its input closes, so the destructor ends it: terminate, up to 3 s
// for it to go, then kill. Its output is thrown away.
//
// GUI thread only. Owned by the application context; the viewer lives no
// longer than the context.

#include <QStringList>
#include <memory>

#include "ui/helpclient.h"

class QProcess;

class AssistantClient final : public HelpClient {
public:
    // How long the viewer has to end after the request to terminate.
    static constexpr int kEndWaitMs = 3000;

    // The documentation folder, then Qt's binaries folder, then each folder of PATH.
    static QStringList defaultSearchFolders(const QString& docDir);
    // The viewer's program name and the Debian package that installs it.
    static QString programName() { return QStringLiteral("assistant"); }
    static QString packageName() { return QStringLiteral("assistant-qt6"); }

    AssistantClient(const QString& collectionFile, const QStringList& searchFolders);
    ~AssistantClient() override;
    AssistantClient(const AssistantClient&) = delete;
    AssistantClient& operator=(const AssistantClient&) = delete;

    QString show(const QUrl& page) override;

    // The viewer's process id while it runs, else 0.
    qint64 processId() const;

private:
    // Starts the viewer: an empty text, or what to tell the user.
    QString start();
    // Writes one line to a running viewer; false when it is gone.
    bool send(const QByteArray& line);
    void end();

    QString m_collectionFile;
    QStringList m_searchFolders;
    std::unique_ptr<QProcess> m_process;
};
