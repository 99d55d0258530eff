#include "app/progresschannels.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProgressBar>
#include <QProgressDialog>
#include <QStatusBar>
#include <algorithm>

#include "ui/dialogdepth.h"

ProgressChannels::Clock ProgressChannels::realClock() {
    QElapsedTimer started;
    started.start();
    return [started] { return int64_t(started.elapsed()); };
}

ProgressChannels::ProgressChannels(QStatusBar* statusBar, QWidget* dialogParent)
    : ProgressChannels(statusBar, dialogParent, Clock()) {}

ProgressChannels::ProgressChannels(QStatusBar* statusBar, QWidget* dialogParent, Clock clock)
    : m_clock(clock ? std::move(clock) : realClock()), m_statusBar(statusBar) {
    m_bar = new QProgressBar(statusBar);
    statusBar->addPermanentWidget(m_bar, 0);
    m_bar->hide();
    m_bar->setRange(0, 100);
    m_bar->setValue(0);
    m_bar->setTextVisible(false);
    connect(&m_barStatus, &JStatus::onBegin, this, &ProgressChannels::barBegin);
    connect(&m_barStatus, &JStatus::onSetTotalSteps, this, &ProgressChannels::barSetTotalSteps);
    connect(&m_barStatus, &JStatus::onUpdate, this, &ProgressChannels::barUpdate,
            Qt::DirectConnection);
    connect(&m_barStatus, &JStatus::onMessage, this, &ProgressChannels::barMessage);
    connect(&m_barStatus, &JStatus::onEnd, this, &ProgressChannels::barEnd);

    m_dialog = new QProgressDialog(QStringLiteral("Running..."), QStringLiteral("Cancel"), 0, 100,
                                   dialogParent);
    m_dialog->setObjectName(QStringLiteral("progdlg"));
    m_dialog->setWindowModality(Qt::WindowModal);
    m_dialog->setMinimumWidth(400);
    m_dialog->setAutoReset(false);
    m_dialog->setAutoClose(false);
    m_dialog->reset();
    m_dialog->hide();
    connect(&m_dialogStatus, &JStatus::onBegin, this, &ProgressChannels::dialogBegin);
    connect(&m_dialogStatus, &JStatus::onSetTotalSteps, this,
            &ProgressChannels::dialogSetTotalSteps);
    connect(&m_dialogStatus, &JStatus::onUpdate, this, &ProgressChannels::dialogUpdate,
            Qt::DirectConnection);
    connect(&m_dialogStatus, &JStatus::onMessage, this, &ProgressChannels::dialogMessage);
    connect(&m_dialogStatus, &JStatus::onQueryCancelled, this,
            &ProgressChannels::dialogQueryCancelled, Qt::DirectConnection);
    connect(&m_dialogStatus, &JStatus::onEnd, this, &ProgressChannels::dialogEnd);
}

ProgressChannels::~ProgressChannels() = default;

void ProgressChannels::leave() {
    m_busy = std::max(0, m_busy - 1);
}

void ProgressChannels::barBegin(const QString& text) {
    ++m_busy;
    m_barShownAt = m_clock();
    m_bar->show();
    m_statusBar->showMessage(text);
    m_bar->setRange(0, 100);
    m_bar->setValue(0);
    m_bar->update();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void ProgressChannels::barSetTotalSteps(int n) {
    m_bar->setRange(0, n);
}

void ProgressChannels::barUpdate(int step, bool& cancel) {
    cancel = false;
    // A fast operation reports more often than anyone can see (a rotation
    // every 128 rows), and each shown step repaints the status bar: steps
    // closer than this to the last one shown only count.
    constexpr int64_t kShownStepMs = 100;
    const int64_t now = m_clock();
    if (m_barShownAt && now - *m_barShownAt < kShownStepMs && step < m_bar->maximum())
        return;
    m_barShownAt = now;
    m_bar->setValue(step);
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void ProgressChannels::barMessage(const QString& text) {
    m_statusBar->showMessage(text);
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void ProgressChannels::barEnd() {
    leave();
    m_statusBar->clearMessage();
    m_bar->setValue(0);
    m_bar->hide();
}

void ProgressChannels::dialogBegin(const QString& text) {
    ++m_busy;
    // A Cancel pressed during a running operation stays set until that
    // operation has ended; a nested begin does not drop it.
    if (!m_dialogCounted)
        m_dialog->reset();
    m_dialog->setLabelText(text);
    m_dialog->setRange(0, 100);
    m_dialog->setValue(0);
    m_dialog->setMinimumDuration(0);
    m_dialog->show();
    if (!m_dialogCounted) {
        // Held keys must not act under the modal dialog (B would show the
        // pyramid the workers are writing).
        DialogDepth::adjust(false);
        m_dialogCounted = true;
    }
    QCoreApplication::processEvents();
}

void ProgressChannels::dialogSetTotalSteps(int n) {
    m_dialog->setMaximum(n);
}

void ProgressChannels::dialogUpdate(int step, bool& cancel) {
    m_dialog->setValue(step);
    QCoreApplication::processEvents();
    if (m_dialog->wasCanceled())
        cancel = true;
}

void ProgressChannels::dialogQueryCancelled(bool& cancel) {
    QCoreApplication::processEvents();
    if (m_dialog->wasCanceled())
        cancel = true;
}

void ProgressChannels::dialogMessage(const QString& text) {
    m_dialog->setLabelText(text);
    QCoreApplication::processEvents();
}

void ProgressChannels::dialogEnd() {
    m_dialog->setValue(m_dialog->maximum());
    m_dialog->setLabelText(QStringLiteral("Done."));
    m_dialog->hide();
    if (m_dialogCounted) {
        DialogDepth::adjust(true);
        m_dialogCounted = false;
    }
    // A Cancel belongs to the operation it stopped. The next one asks the
    // channel before it begins (Remove noise's first update), so the flag
    // must be gone now, not at that begin.
    m_dialog->reset();
    leave();
}
