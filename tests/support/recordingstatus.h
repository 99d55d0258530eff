#pragma once
// The one progress status the tests hand to an operation: it keeps what the
// operation tells it and answers a cancel when a test asks it to, so that a
// test states what it expects of the reporting instead of writing its own
// status. Without any of the answers below set, it answers "go on" and "not
// cancelled", as a status nobody cancels does.
//
// Threads: one thread at a time calls it, as every operation's contract
// promises; calls from another thread than the one that made it are counted
// in foreignCalls (an atomic, so that the counting itself is no race).

#include <QList>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "core/jstatus.h"

class RecordingStatus : public JStatus {
public:
    // ---- what it was told ----
    QStringList texts;  // every begin's text, in order
    QString text;       // the last begin's text
    int total = -1;     // the last total, from begin or setTotalSteps
    QList<int> totals;  // every total, from begin and setTotalSteps, in order
    int begins = 0, ends = 0;
    int updates = 0;         // update calls
    std::vector<int> steps;  // each update's step, in order
    int badSteps = 0;        // updates whose step lay outside 0 .. the total (0 before one)
    std::vector<int> validLines;
    QStringList messages, logs;
    // "begin TEXT TOTAL", "update STEP" and "end", in order.
    QStringList events;
    int queries = 0;  // isCancelled calls
    std::atomic<int> foreignCalls{0};

    // Whether every begin was ended.
    bool balanced() const { return begins == ends; }

    // ---- how it answers ----
    bool cancel = false;       // update and isCancelled answer "cancelled"
    int stopFromUpdate = -1;   // from this update (1 = the first) on, and isCancelled after it
    int stopFromStep = -1;     // update answers "stop" for a step at least this (-1: never)
    int cancelFromQuery = -1;  // isCancelled answers yes from this query (1 = the first) on
    // Called after the call is recorded; a hook may throw, as a failing status would.
    std::function<void(const QString&)> beginHook;
    std::function<void(int)> updateHook;
    std::function<void(const QString&)> messageHook;

    void begin(const QString& msg, int totalSteps) override {
        checkThread();
        texts << msg;
        text = msg;
        total = totalSteps;
        totals << totalSteps;
        ++begins;
        events << QString("begin %1 %2").arg(msg).arg(totalSteps);
        if (beginHook)
            beginHook(msg);
    }
    void setTotalSteps(int n) override {
        checkThread();
        total = n;
        totals << n;
    }
    bool update(int step) override {
        checkThread();
        ++updates;
        steps.push_back(step);
        if (step < 0 || step > std::max(total, 0))
            ++badSteps;
        events << QString("update %1").arg(step);
        if (updateHook)
            updateHook(step);
        if (stopFromUpdate > 0 && updates >= stopFromUpdate)
            m_stopped = true;
        return !(cancel || m_stopped || (stopFromStep >= 0 && step >= stopFromStep));
    }
    void setValidLines(int n) override {
        checkThread();
        validLines.push_back(n);
    }
    void message(const QString& msg) override {
        checkThread();
        messages << msg;
        if (messageHook)
            messageHook(msg);
    }
    void log(const QString& line) override {
        checkThread();
        logs << line;
    }
    void end() override {
        checkThread();
        ++ends;
        events << "end";
    }
    bool isCancelled() override {
        checkThread();
        ++queries;
        return cancel || m_stopped || (cancelFromQuery > 0 && queries >= cancelFromQuery);
    }

private:
    void checkThread() {
        if (std::this_thread::get_id() != m_owner)
            ++foreignCalls;
    }

    bool m_stopped = false;
    const std::thread::id m_owner = std::this_thread::get_id();
};
