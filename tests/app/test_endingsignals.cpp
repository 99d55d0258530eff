// SIGTERM, SIGHUP and SIGINT (logging out, closing the terminal, kill,
// Ctrl+C) end the program as Exit does: the scratch file with the pixels of
// the open images goes, the status tells the signal, the photograph stays as
// it was. A program killed outright (SIGKILL) cannot clean up; the next start
// removes what it left. A second signal, taken while the first one's
// shut-down has not run, removes the scratch file itself and ends the program
// at once. The built program runs in a child process, the handlers alone in a
// forked copy of this test.

#include <sys/wait.h>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTabBar>
#include <QThread>
#include <csignal>

#include "app/endingsignals.h"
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
        // The program keeps a signal that its starter ignores ignored, as a
        // program started under nohup or in the background must; the signals
        // tested here must therefore reach it with their default action,
        // whatever this test inherited.
        m_process.setChildProcessModifier([] {
            for (const int signo : {SIGTERM, SIGHUP, SIGINT})
                ::signal(signo, SIG_DFL);
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
        });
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

struct SecondSignalCase {
    const char* name;
    int first;
    int second;
};

void PrintTo(const SecondSignalCase& c, std::ostream* os) {
    *os << c.name;
}

class SecondSignal : public ::testing::TestWithParam<SecondSignalCase> {};

// The child never returns to an event loop, so the first signal's orderly
// shut-down is held up for good: only the handler can remove the file.
TEST_P(SecondSignal, RemovesTheScratchFileAndEndsAtOnce) {
    const SecondSignalCase& c = GetParam();
    TestDir dir;
    const QString scratch = dir.file("CVScratchFile1000");
    writeFile(scratch, "tiles");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // As in a program started normally, whatever the test runner left
        // ignored or blocked.
        sigset_t both;
        sigemptyset(&both);
        sigaddset(&both, c.first);
        sigaddset(&both, c.second);
        ::sigprocmask(SIG_UNBLOCK, &both, nullptr);
        ::signal(c.first, SIG_DFL);
        ::signal(c.second, SIG_DFL);
        EndingSignals endingSignals;
        endingSignals.setScratchFile(scratch);
        ::raise(c.first);
        ::raise(c.second);
        ::_exit(0);  // the second signal let the program run on
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "raw status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 128 + c.second);
    EXPECT_FALSE(QFileInfo::exists(scratch));
}

const SecondSignalCase kSecondSignalCases[] = {
    {"IntTwice", SIGINT, SIGINT},
    {"TermThenHup", SIGTERM, SIGHUP},
};

INSTANTIATE_TEST_SUITE_P(Signals, SecondSignal, ::testing::ValuesIn(kSecondSignalCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

int main(int argc, char** argv) {
    return runGuiTests(argc, argv);
}
