// The help client. Page names become addresses in the collection or are
// refused; the context hands pages to its client and says plainly what went
// wrong; the viewer process is found in the search folders, started once
// with the collection, sent one "setSource" line per page, started again when
// the user has closed it, and ended with the context: terminated, and killed
// when it is still there 3 s later.

#include <gtest/gtest.h>
#include <signal.h>

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QStandardPaths>
#include <QTest>
#include <cerrno>

#include "support/guitest.h"
#include "ui/assistantclient.h"
#include "ui/helpclient.h"

namespace {

// CALVORA_DOC_DIR must be defined by the build as a string literal, since it is joined to the file
// name at compile time.
const QString kCollection = QStringLiteral(CALVORA_DOC_DIR "/calvora.qhc");

bool processExists(qint64 pid) {
    // Signal 0 delivers nothing and only asks whether the process is there. Any error but ESRCH,
    // such as a lack of permission, still means it exists. Pids of 0 or below are excluded because
    // kill() takes them as process groups. An ended child that has not been reaped also counts as
    // existing.
    return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno != ESRCH);
}

QString readFile(const QString& path) {
    QFile f(path);
    // A missing file reads as empty, so a test can poll for output that the viewer has not created
    // yet.
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

void writeFile(const QString& path, const QByteArray& text, bool executable) {
    QFile f(path);
    // A failed ASSERT leaves only this helper, not the calling test, and requires the function to
    // return void.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
    f.close();
    if (executable)
        f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
}

// A stand-in viewer that notes its arguments, its process id and every line it
// reads beside itself, and, like the real one, ignores the end of its input;
// it also ignores the request to end, so only a kill ends it.
void writeStubbornViewer(const QString& folder) {
    // $0 is the script's own path, so the notes land beside it as assistant.pids, assistant.args
    // and assistant.lines. Pids are appended, giving one line per start. The arguments are written
    // before the first read, so they are complete once any page line appears. An ignored signal
    // stays ignored across exec, and exec keeps the pid, so the final sleep resists TERM under the
    // same process id.
    writeFile(folder + "/assistant",
              "#!/bin/sh\n"
              "trap '' TERM\n"
              "echo $$ >> \"$0.pids\"\n"
              "printf '%s\\n' \"$@\" > \"$0.args\"\n"
              "while IFS= read -r line; do printf '%s\\n' \"$line\" >> \"$0.lines\"; done\n"
              "exec sleep 60\n",
              true);
}

// Stands in for a viewer: it records each address and returns a fixed failure text, where an empty
// one means success. The list belongs to the test and must outlive the last show() call.
class RecordingClient : public HelpClient {
public:
    RecordingClient(QList<QUrl>& shown, QString failure) : m_shown(shown), m_failure(failure) {}
    QString show(const QUrl& page) override {
        m_shown << page;
        return m_failure;
    }

private:
    QList<QUrl>& m_shown;
    QString m_failure;
};

class HelpClientTest : public GuiTest {
protected:
    // The context has to exist before a test body runs, because the tests swap the help client
    // through AppContext::instance(). A failed ASSERT here keeps the body from running.
    void SetUp() override {
        GuiTest::SetUp();
        ASSERT_TRUE(QFileInfo(kCollection).isFile()) << "the build makes the collection";
        presetQuickStart();
        ASSERT_TRUE(AppContext::create());
    }
    QString folder(const QString& name) {
        const QString path = home() + "/" + name;
        QDir().mkpath(path);
        return path;
    }
};

TEST(HelpPageNames, BecomeAddressesInTheGuideOrAreRefused) {
    // Accepted names are relative paths with at most one fragment, which must not be empty. The
    // refused rows cover parent steps, two dots inside a name, absolute paths, schemes, queries,
    // spaces and leading dots.
    const struct {
        const char* page;
        const char* url;  // empty: refused
    } cases[] = {
        {"index.htm", "qthelp://calvora.help/doc/index.htm"},
        {"noise_filter.htm", "qthelp://calvora.help/doc/noise_filter.htm"},
        {"index.htm#keys", "qthelp://calvora.help/doc/index.htm#keys"},
        {"images/chart-2.png", "qthelp://calvora.help/doc/images/chart-2.png"},
        {"", ""},
        {"../x", ""},
        {"doc/../../x.htm", ""},
        {"a..b.htm", ""},
        {"./index.htm", ""},
        {"/etc/passwd", ""},
        {"http://example.org/x.htm", ""},
        {"qthelp://other/doc/x.htm", ""},
        {"file:index.htm", ""},
        {"javascript:alert(1)", ""},
        {"C:\\x.htm", ""},
        {"index.htm?x=1", ""},
        {"my page.htm", ""},
        {".hidden.htm", ""},
        {"index.htm#", ""},
        {"index.htm#a#b", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        EXPECT_EQ(helpPageUrl(c.page), QUrl(c.url));
    }
}

TEST(HelpViewerSearch, DocFolderThenQtBinariesThenPath) {
    const QByteArray oldPath = qgetenv("PATH");
    // The empty element and the second /opt/a must both vanish from the result, leaving /opt/a and
    // /usr/bin in their original order.
    qputenv("PATH", "/opt/a::/usr/bin:/opt/a");
    const QStringList folders = AssistantClient::defaultSearchFolders("/app/doc");
    // PATH is restored before the comparison, so later tests in this process see the real one.
    qputenv("PATH", oldPath);
    EXPECT_EQ(folders, (QStringList{"/app/doc", QLibraryInfo::path(QLibraryInfo::BinariesPath),
                                    "/opt/a", "/usr/bin"}));
}

TEST_F(HelpClientTest, ContextHandsPagesToItsClientAndRefusesOtherNames) {
    QList<QUrl> shown;
    AppContext::instance()->setHelpClient(std::make_unique<RecordingClient>(shown, QString()));
    AppContext::showHelp("noise_filter.htm");
    EXPECT_EQ(shown, QList<QUrl>{QUrl("qthelp://calvora.help/doc/noise_filter.htm")});
    EXPECT_TRUE(scripted.asked.empty());

    scripted.messageAnswers = {0};
    AppContext::showHelp("../x");
    // Still 1: a refused name is stopped in the context and never reaches the client.
    EXPECT_EQ(shown.size(), 1);
    ASSERT_EQ(scripted.asked.size(), 1u);
    EXPECT_EQ(scripted.asked[0].kind, "warning");
    EXPECT_TRUE(scripted.asked[0].text.contains("\"../x\""));
}

TEST_F(HelpClientTest, ContextShowsWhatTheClientCouldNotDo) {
    QList<QUrl> shown;
    AppContext::instance()->setHelpClient(
        std::make_unique<RecordingClient>(shown, "The help viewer is not installed."));
    scripted.messageAnswers = {0};
    AppContext::showHelp("index.htm");
    ASSERT_EQ(scripted.asked.size(), 1u);
    // A client's failure is shown word for word as information, whereas a refused page name gives
    // a warning.
    EXPECT_EQ(scripted.asked[0].kind, "information");
    EXPECT_EQ(scripted.asked[0].text, "The help viewer is not installed.");
}

TEST_F(HelpClientTest, SaysPlainlyWhyNoViewerCameUp) {
    const QString empty = folder("empty");
    const QString garbage = folder("garbage");
    // Marked executable, but neither a program nor a script.
    writeFile(garbage + "/assistant", QByteArray(64, '\x01'), true);
    const QString notExecutable = folder("plain");
    writeFile(notExecutable + "/assistant", "#!/bin/sh\n", false);
    // A file without the executable bit counts as no viewer at all, while one that is found but
    // cannot run gets its own message with its path. The last row pairs a missing collection with
    // the broken viewer: the collection's message must win.
    const struct {
        const char* what;
        QString collection;
        QStringList folders;
        QStringList says;
    } cases[] = {
        {"no viewer in the folders",
         kCollection,
         {empty, notExecutable},
         {"help viewer is not installed", "\"assistant-qt6\""}},
        {"no search folders at all", kCollection, {}, {"help viewer is not installed"}},
        {"a viewer that cannot start",
         kCollection,
         {garbage},
         {"could not be started", garbage + "/assistant", "\"assistant-qt6\""}},
        {"no collection",
         home() + "/doc/calvora.qhc",
         {garbage},
         {"help pages are not installed", home() + "/doc/calvora.qhc"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        AssistantClient client(c.collection, c.folders);
        // Calling the client directly returns the text without opening a box, so the count of 1
        // further down belongs to the context's call alone.
        const QString failure = client.show(helpPageUrl("index.htm"));
        for (const QString& part : c.says)
            EXPECT_TRUE(failure.contains(part)) << failure.toStdString();
        EXPECT_EQ(client.processId(), 0);
    }
    // Through the context: one plain box.
    AppContext::instance()->setHelpClient(
        std::make_unique<AssistantClient>(kCollection, QStringList{empty}));
    scripted.messageAnswers = {0};
    AppContext::showHelp("index.htm");
    ASSERT_EQ(scripted.asked.size(), 1u);
    EXPECT_TRUE(scripted.asked[0].text.startsWith("The help viewer is not installed."));
}

TEST_F(HelpClientTest, ViewerGetsEveryPageAndIsKilledWhenItWillNotEnd) {
    const QString skipped = folder("first");
    writeFile(skipped + "/assistant", "#!/bin/sh\n", false);  // not executable: passed over
    const QString bin = folder("bin");
    writeStubbornViewer(bin);
    auto client = std::make_unique<AssistantClient>(kCollection, QStringList{skipped, bin});
    // The context takes ownership below; this plain pointer stays valid only until the client is
    // replaced or the context destroyed.
    AssistantClient* viewer = client.get();
    AppContext::instance()->setHelpClient(std::move(client));

    AppContext::showHelp("noise_filter.htm");
    // Sent without waiting for the viewer to read the first page, so both lines must arrive
    // complete and in order.
    AppContext::showHelp("index.htm#keys");
    EXPECT_TRUE(scripted.asked.empty());
    const QString expected =
        "setSource qthelp://calvora.help/doc/noise_filter.htm\n"
        "setSource qthelp://calvora.help/doc/index.htm#keys\n";
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return readFile(bin + "/assistant.lines") == expected; }, 5000))
        << readFile(bin + "/assistant.lines").toStdString();
    EXPECT_EQ(readFile(bin + "/assistant.args"),
              "-collectionFile\n" + kCollection + "\n-enableRemoteControl\n");
    EXPECT_EQ(readFile(bin + "/assistant.pids").count('\n'), 1) << "one viewer for both pages";

    // Taken before destroy(), after which viewer may no longer be used.
    const qint64 pid = viewer->processId();
    ASSERT_GT(pid, 0);
    QElapsedTimer timer;
    timer.start();
    AppContext::destroy();
    const qint64 waited = timer.elapsed();
    // The script ignores the request to end, so destroy() has to sit out the whole wait before
    // killing. A kill sent at once would return far too early; the 100 ms allow for timer slack.
    EXPECT_GE(waited, AssistantClient::kEndWaitMs - 100) << "terminate first, kill only later";
    EXPECT_LT(waited, AssistantClient::kEndWaitMs + 2000);
    EXPECT_FALSE(processExists(pid));
}

TEST_F(HelpClientTest, ViewerClosedByTheUserIsStartedAgain) {
    const QString bin = folder("bin");
    writeStubbornViewer(bin);
    auto client = std::make_unique<AssistantClient>(kCollection, QStringList{bin});
    AssistantClient* viewer = client.get();
    AppContext::instance()->setHelpClient(std::move(client));

    AppContext::showHelp("index.htm");
    const qint64 first = viewer->processId();
    ASSERT_GT(first, 0);
    // SIGKILL is needed because the script ignores TERM.
    ASSERT_EQ(::kill(pid_t(first), SIGKILL), 0);
    // The client learns of the death through the event loop, which qWaitFor keeps running. Without
    // this wait the next page could go to the dead process.
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewer->processId() == 0; }, 5000));

    AppContext::showHelp("fadewand.htm");
    EXPECT_TRUE(scripted.asked.empty());
    const qint64 second = viewer->processId();
    EXPECT_GT(second, 0);
    EXPECT_NE(second, first);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return readFile(bin + "/assistant.lines").endsWith("doc/fadewand.htm\n"); }, 5000));
}

TEST_F(HelpClientTest, RealViewerTakesThePageAndEndsWithTheContext) {
    // A copy of the collection: the viewer keeps its own data beside it and
    // under the (temporary) home folder.
    const QString docs = folder("doc");
    ASSERT_TRUE(QFile::copy(kCollection, docs + "/calvora.qhc"));
    // The .qhc is only the collection; the pages themselves are in the .qch, so both are copied to
    // the same folder.
    ASSERT_TRUE(QFile::copy(CALVORA_DOC_DIR "/calvora.qch", docs + "/calvora.qch"));
    // Set before the first showHelp(), since a child process gets its environment when it starts.
    qputenv("XDG_DATA_HOME", QFile::encodeName(home() + "/.local/share"));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(home() + "/.cache"));
    const QStringList folders = AssistantClient::defaultSearchFolders(docs);
    ASSERT_FALSE(QStandardPaths::findExecutable(AssistantClient::programName(), folders).isEmpty())
        << "the help viewer is installed by scripts/deps.sh";
    auto client = std::make_unique<AssistantClient>(docs + "/calvora.qhc", folders);
    AssistantClient* viewer = client.get();
    AppContext::instance()->setHelpClient(std::move(client));

    AppContext::showHelp("noise_filter.htm");
    EXPECT_TRUE(scripted.asked.empty());
    const qint64 pid = viewer->processId();
    ASSERT_GT(pid, 0);
    // It took the collection and the line, and stays up for more.
    QTest::qWait(1500);
    EXPECT_EQ(viewer->processId(), pid);
    AppContext::showHelp("index.htm");
    EXPECT_TRUE(scripted.asked.empty());
    EXPECT_EQ(viewer->processId(), pid);

    QElapsedTimer timer;
    timer.start();
    AppContext::destroy();
    // Unlike the stubborn script, the real viewer must end on the polite request, within the wait
    // that precedes a kill.
    EXPECT_LE(timer.elapsed(), AssistantClient::kEndWaitMs);
    EXPECT_FALSE(processExists(pid));
    qunsetenv("XDG_DATA_HOME");
    qunsetenv("XDG_CACHE_HOME");
}

}  // namespace

int main(int argc, char** argv) {
    return runGuiTests(argc, argv);
}
