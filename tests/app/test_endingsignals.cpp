// SIGTERM, SIGHUP and SIGINT (logging out, closing the terminal, kill,
// Ctrl+C) end the program as Exit does: the scratch file with the pixels of
// the open images goes, the status tells the signal, the photograph stays as
// it was. A program killed outright (SIGKILL) cannot clean up; the next start
// removes what it left. The built program runs in a child process.

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTabBar>
#include <QThread>
#include <csignal>

#include "apptest.h"
#include "support/files.h"
#include "support/tempdir.h"

namespace {

// A home with settings that put the scratch file into <home>/scratch.
class ProgramRun {
public:
    ProgramRun() {
        QDir().mkpath(scratch());
        QSettings s(m_home.file(".calvora/Calvora.conf"), QSettings::IniFormat);
        s.setValue("scratch/scratch_dir", scratch());
        s.setValue("image_cache/mbytes", 2);
    }
    ~ProgramRun() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }

    QString home() const { return m_home.path(); }
    QString scratch() const { return m_home.file("scratch"); }
    QStringList scratchFiles() const {
        return QDir(scratch()).entryList(QDir::Files | QDir::System | QDir::Hidden);
    }
    QProcess& process() { return m_process; }

    void start(const QStringList& args) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home());
        env.insert("XDG_CONFIG_HOME", home() + "/.config");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        m_process.setProcessEnvironment(env);
        m_process.start(QStringLiteral(CALVORA_PROGRAM), args);
        ASSERT_TRUE(m_process.waitForStarted(10000));
    }
    // Waits until the program holds the scratch file `name` open (its own,
    // not one of that name left before), then a little longer for the
    // command-line files to open.
    bool waitForScratch(const QString& name) {
        const QString wanted = scratch() + "/" + name;
        const QString fds = QString("/proc/%1/fd").arg(m_process.processId());
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 30000 && m_process.state() == QProcess::Running) {
            for (const QFileInfo& fd : QDir(fds).entryInfoList(QDir::AllEntries | QDir::System)) {
                if (fd.symLinkTarget() == wanted) {
                    QThread::msleep(500);
                    return true;
                }
            }
            QThread::msleep(20);
        }
        return false;
    }
    void signal(int signo) { ::kill(pid_t(m_process.processId()), signo); }
    bool finish() { return m_process.waitForFinished(30000); }
    std::string output() { return (m_process.readAllStandardError()).toStdString(); }

private:
    TestDir m_home;
    QProcess m_process;
};

struct SignalCase {
    const char* name;
    int signo;
    bool boxOpen;  // a warning box waits for an answer when the signal comes
};

void PrintTo(const SignalCase& c, std::ostream* os) {
    *os << c.name;
}

class EndingSignal : public ::testing::TestWithParam<SignalCase> {};

TEST_P(EndingSignal, RemovesTheScratchFileAndEndsCleanly) {
    const SignalCase& c = GetParam();
    ProgramRun run;
    const QString photo = run.home() + "/photo.tif";
    writeSmallTiff(photo, 40, 30);
    const QByteArray before = readFile(photo);
    QStringList args{photo};
    if (c.boxOpen) {
        // A folder named like an image: the program says it cannot open it.
        QDir().mkpath(run.home() + "/folder.tif");
        args << run.home() + "/folder.tif";
    }
    run.start(args);
    ASSERT_TRUE(run.waitForScratch("CVScratchFile1000")) << run.output();
    run.signal(c.signo);
    ASSERT_TRUE(run.finish()) << "still running after the signal";
    EXPECT_EQ(run.process().exitStatus(), QProcess::NormalExit) << run.output();
    EXPECT_EQ(run.process().exitCode(), 128 + c.signo) << run.output();
    EXPECT_EQ(run.scratchFiles(), QStringList());
    EXPECT_EQ(readFile(photo), before);
}

const SignalCase kSignalCases[] = {
    {"Term", SIGTERM, false},
    {"Hup", SIGHUP, false},
    {"Int", SIGINT, false},
    {"TermWithABoxOpen", SIGTERM, true},
};

INSTANTIATE_TEST_SUITE_P(Signals, EndingSignal, ::testing::ValuesIn(kSignalCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(EndingSignals, TheScratchFileOfAKilledProgramGoesAtTheNextStart) {
    ProgramRun run;
    run.start({});
    ASSERT_TRUE(run.waitForScratch("CVScratchFile1000")) << run.output();
    run.signal(SIGKILL);
    ASSERT_TRUE(run.finish());
    ASSERT_EQ(run.scratchFiles(), QStringList{"CVScratchFile1000"}) << "nothing runs at SIGKILL";

    run.start({});
    ASSERT_TRUE(run.waitForScratch("CVScratchFile1000")) << run.output();
    EXPECT_EQ(run.scratchFiles(), QStringList{"CVScratchFile1000"});
    run.signal(SIGTERM);
    ASSERT_TRUE(run.finish());
    EXPECT_EQ(run.scratchFiles(), QStringList());
}

}  // namespace

int main(int argc, char** argv) {
    return runGuiTests(argc, argv);
}
