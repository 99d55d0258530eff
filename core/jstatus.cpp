/*
 * Forwards progress calls as signals and collects cancel answers through a bool that the connected
 * slots may set.
 */
#include "core/jstatus.h"

void JStatus::begin(const QString& msg, int totalSteps) {
    emit onBegin(msg);
    setTotalSteps(totalSteps);
}

void JStatus::setTotalSteps(int n) {
    emit onSetTotalSteps(n);
}

bool JStatus::update(int step) {
    bool cancel = false;
    // The slot must run before emit returns, since cancel is a local read right after it.
    emit onUpdate(step, cancel);
    if (cancel)
        return false;
    // Asked only when the step itself did not cancel.
    emit onQueryCancelled(cancel);
    return !cancel;
}

void JStatus::setValidLines(int n) {
    emit onSetValidLines(n);
}
void JStatus::message(const QString& text) {
    emit onMessage(text);
}
void JStatus::log(const QString& text) {
    emit onLog(text);
}
void JStatus::end() {
    emit onEnd();
}

bool JStatus::isCancelled() {
    bool cancel = false;
    emit onQueryCancelled(cancel);
    return cancel;
}

JStatus* JStatus::silent() {
    // Never connected, so sharing one between threads emits into nothing.
    static JStatus s;
    return &s;
}
