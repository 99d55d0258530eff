// The compiled user guide as the help viewer reads it: the collection lies
// where the built program looks for it, the collection that the build makes
// opens in the help engine, every page that a window links is
// in it, every link, anchor and image inside the pages and in the contents
// and index resolves there, the index's words for saving without the
// location lead to its section, every page can be reached from the start
// page, and nothing points outside the guide.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHelpEngineCore>
#include <QHelpLink>
#include <QRegularExpression>
#include <QSet>
#include <memory>

#include "support/tempdir.h"
#include "ui/appcontext.h"
#include "ui/helpclient.h"

namespace {

class HelpCollection : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_engine = new QHelpEngineCore(QStringLiteral(CALVORA_DOC_DIR "/calvora.qhc"));
        s_engine->setReadOnly(true);
        s_engine->setUsesFilterEngine(true);
        s_ready = s_engine->setupData();
    }
    static void TearDownTestSuite() {
        delete s_engine;
        s_engine = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(s_ready) << s_engine->error().toStdString(); }

    static QString page(const QUrl& url) {
        QUrl file = url;
        file.setFragment(QString());
        return QString::fromUtf8(s_engine->fileData(file));
    }
    static QList<QUrl> pages() { return s_engine->files(helpNamespace(), QString(), "htm"); }

    // Whether the page at `url` resolves and holds the anchor of its fragment.
    static ::testing::AssertionResult resolves(const QUrl& url) {
        const QString text = page(url);
        if (text.isEmpty())
            return ::testing::AssertionFailure() << "no such file";
        const QString anchor = url.fragment();
        if (!anchor.isEmpty() && !text.contains("name=\"" + anchor + "\"") &&
            !text.contains("id=\"" + anchor + "\""))
            return ::testing::AssertionFailure() << "no anchor " << anchor.toStdString();
        return ::testing::AssertionSuccess();
    }

    // Every href and src of a page, as written.
    static QStringList targets(const QString& text) {
        static const QRegularExpression attribute(R"re(\b(?:href|src)\s*=\s*"([^"]*)")re",
                                                  QRegularExpression::CaseInsensitiveOption);
        QStringList found;
        for (const QRegularExpressionMatch& m : attribute.globalMatch(text))
            found << m.captured(1);
        return found;
    }

    static QHelpEngineCore* s_engine;
    static bool s_ready;
};

QHelpEngineCore* HelpCollection::s_engine = nullptr;
bool HelpCollection::s_ready = false;

// The program looks in its own folder's "doc" (the context's docDir): the
// build must put the collection there, or no help opens from the program that
// `make run` starts.
TEST(HelpCollectionPlace, TheBuiltProgramFindsItInItsOwnFolder) {
    TestDir home;
    AppSettings::Places places;
    places.storeFile = home.file(".calvora/Calvora.conf");
    places.home = home.path();
    places.applicationDir = QFileInfo(QStringLiteral(CALVORA_PROGRAM_FILE)).absolutePath();
    const AppContext context(places);
    const QString collection = context.docDir() + '/' + helpCollectionFileName();
    ASSERT_TRUE(QFileInfo::exists(collection)) << collection.toStdString();
    QHelpEngineCore engine(collection);
    engine.setReadOnly(true);
    ASSERT_TRUE(engine.setupData()) << engine.error().toStdString();
    EXPECT_FALSE(engine.fileData(helpPageUrl(HelpPage::kUserGuide)).isEmpty());
}

TEST_F(HelpCollection, HoldsTheGuideBesideItsPages) {
    EXPECT_EQ(s_engine->registeredDocumentations(), QStringList{helpNamespace()});
    // The collection names its pages relative to itself, so the two files
    // can be copied together into any folder.
    EXPECT_EQ(QFileInfo(s_engine->documentationFileName(helpNamespace())).canonicalFilePath(),
              QFileInfo(CALVORA_DOC_DIR "/calvora.qch").canonicalFilePath());
    EXPECT_GE(pages().size(), qsizetype(std::size(HelpPage::kAll)));
}

TEST_F(HelpCollection, EveryPageThatAWindowLinksHasATitledPage) {
    for (const char* name : HelpPage::kAll) {
        SCOPED_TRACE(name);
        const QUrl url = helpPageUrl(name);
        ASSERT_TRUE(url.isValid());
        EXPECT_TRUE(resolves(url));
        static const QRegularExpression title("<title>\\s*\\S[^<]*</title>");
        EXPECT_TRUE(title.match(page(url)).hasMatch());
    }
}

TEST_F(HelpCollection, EveryLinkAndImageOfEveryPageResolves) {
    for (const QUrl& url : pages()) {
        const QString text = page(url);
        ASSERT_FALSE(text.isEmpty()) << url.toString().toStdString();
        for (const QString& target : targets(text)) {
            SCOPED_TRACE((url.fileName() + " -> " + target).toStdString());
            // No link leaves the guide: no scheme, no absolute path.
            EXPECT_TRUE(QUrl(target).scheme().isEmpty());
            EXPECT_FALSE(target.startsWith('/'));
            EXPECT_TRUE(resolves(url.resolved(QUrl(target))));
        }
    }
}

TEST_F(HelpCollection, ContentsAndIndexPointIntoThePages) {
    QFile project(CALVORA_TEST_SOURCE_DIR "/../doc/calvora.qhp");
    ASSERT_TRUE(project.open(QIODevice::ReadOnly));
    static const QRegularExpression ref(R"re(\bref="([^"]+)")re");
    int refs = 0;
    for (const QRegularExpressionMatch& m : ref.globalMatch(QString::fromUtf8(project.readAll()))) {
        SCOPED_TRACE(m.captured(1).toStdString());
        EXPECT_TRUE(resolves(helpPageUrl(m.captured(1))));
        ++refs;
    }
    EXPECT_GT(refs, 20);
    // The index finds its words.
    EXPECT_FALSE(s_engine->documentsForKeyword("Fadewand").isEmpty());
}

// The words a photographer looks up before sharing a photo (GPS, location,
// position, privacy, XMP, coordinates, the words that begin with "geo", and
// metadata) lead to the section on saving without the location, under its
// own heading, and nowhere else; metadata alone to what a saved file keeps.
TEST_F(HelpCollection, TheIndexLeadsToSavingWithoutTheLocation) {
    const QUrl section = helpPageUrl("index.htm#location");
    ASSERT_TRUE(resolves(section));
    EXPECT_TRUE(
        page(section).contains("<h3><a name=\"location\"></a>Saving without the location</h3>"));
    for (const char* word :
         {"GPS", "Location", "Position", "Privacy", "XMP", "Coordinates", "Geodata", "Geolocation",
          "Geotags", "Metadata without the location"}) {
        SCOPED_TRACE(word);
        const QList<QHelpLink> links = s_engine->documentsForKeyword(QString::fromLatin1(word));
        EXPECT_EQ(links.size(), 1);
        for (const QHelpLink& link : links)
            EXPECT_EQ(link.url.toString().toStdString(), section.toString().toStdString());
    }
    const QList<QHelpLink> metadata = s_engine->documentsForKeyword(QStringLiteral("Metadata"));
    ASSERT_EQ(metadata.size(), 1);
    EXPECT_EQ(metadata.front().url.toString().toStdString(),
              helpPageUrl("index.htm#keeps").toString().toStdString());
}

TEST_F(HelpCollection, EveryPageCanBeReachedFromTheStartPage) {
    QSet<QString> reached;
    QList<QUrl> todo{helpPageUrl(HelpPage::kUserGuide)};
    while (!todo.isEmpty()) {
        QUrl url = todo.takeFirst();
        url.setFragment(QString());
        if (reached.contains(url.toString()))
            continue;
        reached.insert(url.toString());
        for (const QString& target : targets(page(url))) {
            const QUrl next = url.resolved(QUrl(target));
            if (next.path().endsWith(".htm"))
                todo << next;
        }
    }
    for (const QUrl& url : pages())
        EXPECT_TRUE(reached.contains(url.toString())) << url.toString().toStdString();
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
