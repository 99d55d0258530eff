#include "app/runcalvora.h"

#include <QTimer>
#include <exception>
#include <memory>

#include "app/endingsignals.h"
#include "app/mainwindow.h"
#include "core/jex.h"
#include "dialogs/preferencesdlg.h"
#include "panels/autoprocessor.h"
#include "ui/appcontext.h"
#include "ui/guikit.h"
#include "ui/jicons.h"
#include "ui/prompts.h"

namespace {

void showUnhandled(const QString& text) {
    showWarning(nullptr, text);
}

}  // namespace

CalvoraApplication::CalvoraApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool CalvoraApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const JEx& e) {
        showUnhandled(JTR("Unhandled error: %1").arg(e.message()));
    } catch (const std::exception& e) {
        showUnhandled(JTR("Unhandled error: %1").arg(QString::fromLocal8Bit(e.what())));
    } catch (...) {
        showUnhandled(QStringLiteral("Unhandled error:  Unknown cause."));
    }
    return false;
}

int runCalvora(int argc, char** argv, const StartedHook& started) {
    std::unique_ptr<CalvoraApplication> own;
    if (!QApplication::instance())
        own = std::make_unique<CalvoraApplication>(argc, argv);
    QStringList args = QCoreApplication::arguments();
    if (!own) {
        args.clear();
        for (int i = 0; i < argc; ++i)
            args << QString::fromLocal8Bit(argv[i]);
    }
    QApplication::setQuitOnLastWindowClosed(false);
    QtPrompts::setPreferencesEditor(&PreferencesDlg::edit);
    installImageSource();
    // Before the scratch file exists, so that no signal can end the program
    // past its removal.
    EndingSignals endingSignals;

    // Without a context nothing works: say why and end, without a window.
    bool started_ok = false;
    try {
        started_ok = AppContext::create();
    } catch (const JEx& e) {
        showWarning(nullptr, e.message());
    } catch (const std::exception&) {
        showWarning(nullptr, QStringLiteral("Unknown error"));
    }
    if (!started_ok || !AppContext::instance()) {
        AppContext::destroy();
        return endingSignals.received() ? endingSignals.exitStatus() : 1;
    }
    endingSignals.setScratchFile(AppContext::instance()->scratchFile());

    int status = 0;
    {
        auto window = std::make_unique<MainWindow>(nullptr, "MainWindow");
        window->show();
        AutoProcessor* autoProcessor = window->autoProcessor();
        QObject::connect(qApp, &QGuiApplication::lastWindowClosed, autoProcessor,
                         &AutoProcessor::cancelProcessing);
        QObject::connect(qApp, &QGuiApplication::lastWindowClosed, qApp, &QCoreApplication::quit,
                         Qt::QueuedConnection);
        QObject::connect(&endingSignals, &EndingSignals::ending, autoProcessor,
                         &AutoProcessor::cancelProcessing);
        if (args.size() >= 2 && pendingFiles().isEmpty())
            pendingFiles() << args.mid(1);
        window->startup();

        QTimer idleTimer;
        QObject::connect(&idleTimer, &QTimer::timeout, window.get(), &MainWindow::idle);
        MainWindow* w = window.get();
        // Not inside a long command that lets timers through: a box there
        // would run a loop in the middle of its work.
        QObject::connect(&idleTimer, &QTimer::timeout, w, [w] {
            if (w->busyCount() == 0)
                AppContext::tellIfSettingsUnsaved(w);
        });
        idleTimer.start(100);
        if (started)
            QTimer::singleShot(0, w, [w, &started] { started(*w); });
        try {
            // A signal taken while the files opened has ended their loops;
            // the main loop would start afresh and never hear of it.
            status = endingSignals.received() ? endingSignals.exitStatus() : QApplication::exec();
        } catch (const JEx& e) {
            showUnhandled(JTR("Unhandled error: %1").arg(e.message()));
            status = 1;
        } catch (...) {
            showUnhandled(QStringLiteral("Unhandled error:  Unknown cause."));
            status = 1;
        }
        idleTimer.stop();
        if (endingSignals.received())
            status = endingSignals.exitStatus();
    }
    // A write that failed at the very end (the window's place) is still told,
    // unless a signal ends the program: then nobody may be there to answer.
    if (!endingSignals.received())
        AppContext::tellIfSettingsUnsaved(nullptr);
    AppContext::destroy();
    pendingFiles().clear();
    return status;
}
