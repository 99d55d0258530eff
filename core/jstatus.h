#pragma once
// Progress object handed to every long operation. It holds no state: each call
// emits a signal, and the receivers (status bar, progress dialog, batch log)
// answer through the bool& arguments whether to stop.
//
// Threads: GUI thread only (or the one thread that runs the operation). The
// bool& signals work only with direct connections: connect receivers to
// onUpdate and onQueryCancelled with Qt::DirectConnection.

#include <QObject>
#include <QString>

class JStatus : public QObject {
    Q_OBJECT
public:
    JStatus() : QObject(nullptr) {}

    virtual void begin(const QString& msg, int totalSteps);
    virtual void setTotalSteps(int n);
    // Returns whether the operation should go on.
    virtual bool update(int step);
    virtual void setValidLines(int n);
    virtual void message(const QString& text);
    virtual void log(const QString& text);
    virtual void end();
    virtual bool isCancelled();

    // A status that nobody listens to, for callers that pass none.
    static JStatus* silent();

signals:
    void onBegin(const QString& msg);
    void onSetTotalSteps(int n);
    void onUpdate(int step, bool& cancel);
    void onMessage(const QString& text);
    void onLog(const QString& text);
    void onEnd();
    void onQueryCancelled(bool& cancel);
    void onSetValidLines(int n);
};

// Ends a status on every way out of a scope (also exceptions and cancellation).
class JStatusGuard {
public:
    explicit JStatusGuard(JStatus* s) : m_status(s) {}
    ~JStatusGuard() {
        if (m_status)
            m_status->end();
    }
    JStatusGuard(const JStatusGuard&) = delete;
    JStatusGuard& operator=(const JStatusGuard&) = delete;

private:
    JStatus* m_status;
};
