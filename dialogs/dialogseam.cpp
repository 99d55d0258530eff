/*
 * Supplies the dialogs with one shared context, a count of open modal dialogs and a replaceable
 * route for modal interaction. A dialog run through here first raises the count, then goes to the
 * installed prompts or, without any, to real Qt boxes, and the count falls again even when an
 * exception leaves the run. The context, the count and the installed pointer are process-wide and
 * unlocked. What's This help works by a filter object that turns clicked links into a signal.
 */
#include "dialogs/dialogseam.h"

#include <unistd.h>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QIcon>
#include <QMessageBox>
#include <QStyle>
#include <QWhatsThis>
#include <QWhatsThisClickedEvent>

namespace seam {

namespace {

Prompts* g_prompts = nullptr;
int g_depth = 0;

class BoxPrompts : public Prompts {
public:
    int execDialog(QDialog& dialog) override { return dialog.exec(); }
    void showInfo(QWidget* parent, const QString& caption, const QString& text) override {
        QMessageBox::information(parent, caption, text, QMessageBox::Ok);
    }
    QString chooseDirectory(QWidget* parent, const QString& caption,
                            const QString& start) override {
        return QFileDialog::getExistingDirectory(parent, caption, start);
    }
};

struct DepthGuard {
    DepthGuard() { adjustDialogDepth(false); }
    ~DepthGuard() { adjustDialogDepth(true); }
};

}  // namespace

AppContext& context() {
    static AppContext c;
    return c;
}

uint32_t systemMemoryMB() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    // sysconf answers -1 for a value it cannot give; the result is then 1024. Otherwise 4194304
    // pages of 4096 bytes give 16384.
    if (pages <= 0 || pageSize <= 0)
        return 1024;
    return uint32_t(int64_t(pages) * pageSize / (1024 * 1024));
}

void adjustDialogDepth(bool closing) {
    g_depth += closing ? -1 : 1;
}
int dialogDepth() {
    return g_depth;
}

Prompts& prompts() {
    static BoxPrompts boxes;
    // An installed object is borrowed, so it must outlive its use here or be replaced by null
    // first.
    return g_prompts ? *g_prompts : boxes;
}
void setPrompts(Prompts* p) {
    g_prompts = p;
}

int runDialog(QDialog& dialog) {
    DepthGuard depth;
    return prompts().execDialog(dialog);
}

QIcon icon(const QString&) {
    return QApplication::style()->standardIcon(QStyle::SP_MessageBoxQuestion);
}

int fontPointSize() {
    return 8;
}

void showHelp(const QString&) {}

JWhatsThis::JWhatsThis(QWidget* widget) : QObject(widget) {
    widget->installEventFilter(this);
}

bool JWhatsThis::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::WhatsThisClicked) {
        emit onClicked(static_cast<QWhatsThisClickedEvent*>(event)->href());
        return true;
    }
    return QObject::eventFilter(watched, event);
}

JWhatsThis* makeWhatsThis(QWidget* widget, const QString& richText) {
    widget->setWhatsThis(richText);
    return new JWhatsThis(widget);
}

void showWhatsThis(QWidget* widget) {
    if (!widget)
        return;
    QWhatsThis::showText(widget->mapToGlobal(QPoint(1, 1)), widget->whatsThis(), widget);
}

}  // namespace seam
