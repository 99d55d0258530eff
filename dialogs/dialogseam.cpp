#include "dialogs/dialogseam.h"

#include <unistd.h>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QIcon>
#include <QMessageBox>
#include <QSettings>
#include <QStyle>
#include <QWhatsThis>
#include <QWhatsThisClickedEvent>

namespace seam {

namespace {

QSettings* g_settings = nullptr;
Prompts* g_prompts = nullptr;
int g_depth = 0;

QSettings& defaultSettings() {
    static QSettings store(QDir::homePath() + "/.calvora/Calvora.ini", QSettings::IniFormat);
    return store;
}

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

QSettings& settings() {
    return g_settings ? *g_settings : defaultSettings();
}
void setSettings(QSettings* store) {
    g_settings = store;
}

bool readBool(const QString& key, bool defaultValue) {
    const QVariant v = settings().value(key);
    if (!v.isValid())
        return defaultValue;
    const QString t = v.toString().trimmed().toLower();
    if (t == "true" || t == "1")
        return true;
    if (t == "false" || t == "0")
        return false;
    return defaultValue;
}

int readInt(const QString& key, int defaultValue) {
    const QVariant v = settings().value(key);
    bool ok = false;
    const int n = v.toString().trimmed().toInt(&ok, 10);
    return v.isValid() && ok ? n : defaultValue;
}

QString readString(const QString& key, const QString& defaultValue) {
    const QVariant v = settings().value(key);
    return v.isValid() ? v.toString() : defaultValue;
}

AppContext& context() {
    static AppContext c;
    return c;
}

uint32_t systemMemoryMB() {
    const qint64 pages = sysconf(_SC_PHYS_PAGES);
    const qint64 pageSize = sysconf(_SC_PAGE_SIZE);
    return pages > 0 && pageSize > 0 ? uint32_t(pages * pageSize / (1024 * 1024)) : 1024;
}

void adjustDialogDepth(bool closing) {
    g_depth += closing ? -1 : 1;
}
int dialogDepth() {
    return g_depth;
}

Prompts& prompts() {
    static BoxPrompts boxes;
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
