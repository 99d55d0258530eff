// The settings store of the application context: how stored texts read as
// each type, the key rules, writes reaching the file at once, a file that
// cannot be written, "Clear settings", the fixed folders, and the family
// readers agreeing with the store's own reads.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/time.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringList>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

#include "core/jex.h"
#include "imageio/jsaveoptions.h"
#include "noise/jmatchcriteria.h"
#include "process/settings/appsettings.h"
#include "process/settings/settingskeys.h"
#include "support/files.h"
#include "support/lockwatchdog.h"
#include "support/nonregular.h"
#include "support/qtprint.h"
#include "support/tempdir.h"
#include "support/unprivileged.h"

namespace {

// Points the store and the home folder into the test's own directory. The .calvora folder is only
// named here: a store that writes makes it itself, while a test that puts something there by hand
// must call mkpath first. The application folder is just a text that the folder tests compare
// with.
AppSettings::Places placesIn(const TestDir& dir) {
    AppSettings::Places p;
    p.storeFile = dir.file(".calvora/Calvora.conf");
    p.applicationDir = "/opt/calvora/bin";
    p.home = dir.path();
    return p;
}

// Gives an empty text when the file cannot be opened, so a check that something is not in the file
// also passes when there is no file. Tests that rely on such a check make sure that the file
// exists.
QString fileText(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// ---------------------------------------------------------------------------
// Stored text x type

enum class Type { Bool, Int, Double, Text };

// A value, or nullopt where the read must give the caller's default.
using Value = std::variant<bool, int32_t, double, QString>;

struct ReadCase {
    const char* name;
    // The whole entry and not just its value, so that a key with nothing after the equals sign
    // ("v=") and a key that is not there (null) are separate cases.
    const char* line;  // the entry as it stands in the file; null for none
    Type type;
    std::optional<Value> expected;
};

void PrintTo(const ReadCase& c, std::ostream* os) {
    *os << c.name;
}

// The value must hold the alternative that belongs to the row's type, hence int32_t(42) and 7.0.
// Booleans are true, false, 1 and 0 in any case of letters; words such as yes and on give the
// default. Integers must fit 32 bits as a whole: 2147483648 is one too many and gives the default,
// with no wrapping. An empty entry is no value for the first three types, but for a text it is the
// value "", which must win over the default.
const ReadCase kReadCases[] = {
    {"BoolTrue", "v=true", Type::Bool, true},
    {"BoolTrueUpper", "v=TRUE", Type::Bool, true},
    {"BoolTrueMixed", "v=tRuE", Type::Bool, true},
    {"BoolFalseMixed", "v=False", Type::Bool, false},
    {"BoolOne", "v=1", Type::Bool, true},
    {"BoolZero", "v=0", Type::Bool, false},
    {"BoolYes", "v=yes", Type::Bool, std::nullopt},
    {"BoolOn", "v=on", Type::Bool, std::nullopt},
    {"BoolTwo", "v=2", Type::Bool, std::nullopt},
    {"BoolEmpty", "v=", Type::Bool, std::nullopt},
    {"BoolMissing", nullptr, Type::Bool, std::nullopt},
    {"IntPlain", "v=42", Type::Int, int32_t(42)},
    {"IntNegative", "v=-7", Type::Int, int32_t(-7)},
    {"IntLargest", "v=2147483647", Type::Int, int32_t(2147483647)},
    {"IntOverflow", "v=2147483648", Type::Int, std::nullopt},
    {"IntFraction", "v=1.5", Type::Int, std::nullopt},
    {"IntHex", "v=0x10", Type::Int, std::nullopt},
    {"IntTrailingText", "v=12abc", Type::Int, std::nullopt},
    {"IntWord", "v=true", Type::Int, std::nullopt},
    {"IntEmpty", "v=", Type::Int, std::nullopt},
    {"IntMissing", nullptr, Type::Int, std::nullopt},
    {"DoublePlain", "v=1.5", Type::Double, 1.5},
    {"DoubleNegative", "v=-0.25", Type::Double, -0.25},
    {"DoubleInteger", "v=7", Type::Double, 7.0},
    {"DoubleExponent", "v=1e3", Type::Double, 1000.0},
    {"DoubleDecimalComma", "v=1,5", Type::Double, std::nullopt},
    {"DoubleNan", "v=nan", Type::Double, std::nullopt},
    {"DoubleInfinity", "v=inf", Type::Double, std::nullopt},
    {"DoubleWord", "v=half", Type::Double, std::nullopt},
    {"DoubleEmpty", "v=", Type::Double, std::nullopt},
    {"DoubleMissing", nullptr, Type::Double, std::nullopt},
    {"TextPlain", "v=/home/ann/Bilder", Type::Text, QStringLiteral("/home/ann/Bilder")},
    {"TextEmpty", "v=", Type::Text, QString()},
    {"TextQuotedComma", "v=\"a, b\"", Type::Text, QStringLiteral("a, b")},
    {"TextBareComma", "v=a,b", Type::Text, QStringLiteral("a,b")},
    {"TextNumber", "v=12", Type::Text, QStringLiteral("12")},
    {"TextMissing", nullptr, Type::Text, std::nullopt},
};

class StoredText : public ::testing::TestWithParam<ReadCase> {};

// Reads with two different defaults: a default shows as the one passed, a
// value as the same answer both times.
TEST_P(StoredText, ReadsAsValueOrDefault) {
    const ReadCase& c = GetParam();
    TestDir dir;
    const AppSettings::Places places = placesIn(dir);
    ASSERT_TRUE(QDir().mkpath(dir.file(".calvora")));
    // The other group is written in every case. The rows without a line thus test a key missing
    // from a file that exists and has entries, and not a missing file.
    writeFile(places.storeFile, QByteArray("[group]\nother=1\n") +
                                    (c.line ? QByteArray("[t]\n") + c.line + "\n" : ""));
    const AppSettings store(places);
    const QString key = "t/v";
    // std::get throws when a row's value is of another type than its type column says, so a row
    // filled in wrongly fails instead of comparing something converted.
    switch (c.type) {
        case Type::Bool:
            for (bool def : {false, true})
                EXPECT_EQ(store.readBoolEntry(key, def),
                          c.expected ? std::get<bool>(*c.expected) : def);
            break;
        case Type::Int:
            for (int32_t def : {-99, 12345})
                EXPECT_EQ(store.readNumEntry(key, def),
                          c.expected ? std::get<int32_t>(*c.expected) : def);
            break;
        case Type::Double:
            // Exact comparison is right here: the expected numbers, 1.5, -0.25, 7 and 1000, have
            // exact binary forms, so a correct reader has nothing to round.
            for (double def : {-0.5, 3.25})
                EXPECT_EQ(store.readDoubleEntry(key, def),
                          c.expected ? std::get<double>(*c.expected) : def);
            break;
        case Type::Text:
            for (const QString& def : {QStringLiteral("first"), QStringLiteral("second")})
                EXPECT_EQ(store.readEntry(key, def).toStdString(),
                          (c.expected ? std::get<QString>(*c.expected) : def).toStdString());
            break;
    }
}

// The row names become parts of the test names, so they must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Table, StoredText, ::testing::ValuesIn(kReadCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Keys and writes

TEST(SettingsStore, WritesReadBackExactlyAndReachTheFileAtOnce) {
    TestDir dir;
    const AppSettings::Places places = placesIn(dir);
    AppSettings store(places);
    // Quotes, the comma, the equals sign and the brackets have a meaning in an INI file, and the
    // umlauts need an encoding. The text comes back whole only if writing and reading treat them
    // alike.
    const QString text = QStringLiteral("Ünïcode, \"quoted\" = [x] @start");
    store.writeEntry("a/bool", true);
    // The smallest 32-bit integer is spelt as a difference because 2147483648 alone does not fit
    // an int, so its negation would have a wider type.
    store.writeEntry("a/int", int32_t(-2147483647 - 1));
    // One third has no finite decimal form. It reads back equal only if the store writes enough
    // digits to tell neighbouring doubles apart, about 17; the usual six would fail the exact
    // comparison below.
    store.writeEntry("a/double", 1.0 / 3.0);
    store.writeEntry("a/text", text);
    store.writeEntry("a/literal", "_filtered");

    // The file holds every value already, as another process would read it.
    const QString written = fileText(places.storeFile);
    EXPECT_TRUE(written.contains("bool=true")) << written.toStdString();
    EXPECT_TRUE(written.contains("int=-2147483648")) << written.toStdString();
    // In C++ a string literal converts to bool more readily than to QString. A store with no
    // overload for literals would write literal=true here.
    EXPECT_TRUE(written.contains("literal=_filtered")) << written.toStdString();
    const AppSettings other(places);
    EXPECT_TRUE(other.readBoolEntry("a/bool", false));
    EXPECT_EQ(other.readNumEntry("a/int", 0), -2147483647 - 1);
    EXPECT_EQ(other.readDoubleEntry("a/double", 0.0), 1.0 / 3.0);
    EXPECT_EQ(other.readEntry("a/text", QString()).toStdString(), text.toStdString());
    EXPECT_EQ(other.readEntry("a/literal", QString()).toStdString(), "_filtered");
    // The writing store reads its own values the same way.
    EXPECT_EQ(store.readDoubleEntry("a/double", 0.0), 1.0 / 3.0);
    EXPECT_FALSE(store.readBoolEntry("a/literal", false));

    store.removeEntry("a/int");
    // The entry must leave the file at once, like a written value reaches it. None of the other
    // keys ends in "int", so the search can only find the removed one.
    EXPECT_FALSE(fileText(places.storeFile).contains("int="));
    EXPECT_EQ(store.readNumEntry("a/int", 5), 5);
}

// A store whose file cannot be written keeps the values for the run and says
// so once. Permissions do not stop root: the read-only folder runs as an
// unprivileged user; a plain file in the folder's place, or a folder in the
// file's, stops everybody.
struct UnwritableCase {
    // One way of spoiling the store's place. The same steps run for each case; whether spoil is
    // set decides if the write is expected to fail.
    const char* name;
    bool unprivileged;
    std::function<void(const TestDir&)> spoil;  // null: a store that works
};

void PrintTo(const UnwritableCase& c, std::ostream* os) {
    *os << c.name;
}

class UnwritableStore : public ::testing::TestWithParam<UnwritableCase> {};

TEST_P(UnwritableStore, KeepsTheValuesAndTellsOnce) {
    const UnwritableCase& c = GetParam();
    TestDir dir;
    // The others' right to enter the directory is needed by the unprivileged user, who must pass
    // through it to reach .calvora. Without it the case would fail for the wrong reason.
    ASSERT_TRUE(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                      QFile::ExeOwner | QFile::ReadOther |
                                                      QFile::ExeOther));
    // Calling an empty std::function throws, so the case that works has to be left out here.
    if (c.spoil)
        c.spoil(dir);
    const bool fails = bool(c.spoil);
    // Each broken expectation is thrown with its own text, and the text arrives in problem. The
    // first one ends the run, so the message names the first step that went wrong.
    const QString problem = attempt(
        [&] {
            AppSettings store(placesIn(dir));
            // An unwritable folder is noticed at the first write and not at construction. A store
            // file of the wrong kind, tested further down, is reported from the start.
            if (store.writeFailed())
                throw JEx("a failure before any write");
            store.writeEntry("a/folder", "/photos/today");
            if (store.writeFailed() != fails)
                throw JEx(fails ? "the failed write went unnoticed" : "a write that worked failed");
            if (store.readEntry("a/folder", QString()) != "/photos/today")
                throw JEx("the value is lost for the run");
            // Taking the notice also uses it up. writeFailed() is separate and stays set, which
            // the last check of this body relies on.
            if (store.takeWriteFailureNotice() != fails)
                throw JEx("the first notice is wrong");
            // Two more changes that cannot be saved either. They must not raise the notice again,
            // or the user would be told at every change of a setting.
            store.writeEntry("a/other", true);
            store.removeEntry("a/folder");
            if (store.takeWriteFailureNotice())
                throw JEx("told twice");
            if (store.writeFailed() != fails)
                throw JEx("the failure is forgotten");
        },
        c.unprivileged);
    EXPECT_EQ(problem.toStdString(), "");
}

// The writable row is the control: it shows that neither the failure flag nor the notice is raised
// when nothing is wrong.
const UnwritableCase kUnwritableCases[] = {
    {"Writable", false, nullptr},
    {"ReadOnlyFolder", true,
     [](const TestDir& d) {
         QDir().mkpath(d.file(".calvora"));
         // The file has to be made before the folder loses its write permission; afterwards
         // nothing could be created in it. Changing the file's own mode still works then, since
         // that needs ownership and not a writable folder.
         writeFile(d.file(".calvora/Calvora.conf"), "[a]\nkept=1\n");
         QFile::setPermissions(d.file(".calvora"), QFile::ReadOwner | QFile::ExeOwner |
                                                       QFile::ReadOther | QFile::ExeOther);
         QFile::setPermissions(d.file(".calvora/Calvora.conf"),
                               QFile::ReadOwner | QFile::ReadOther);
     }},
    {"FileInPlaceOfTheFolder", false,
     [](const TestDir& d) { writeFile(d.file(".calvora"), "not a folder"); }},
};

INSTANTIATE_TEST_SUITE_P(Cases, UnwritableStore, ::testing::ValuesIn(kUnwritableCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A store file that is no regular file: the toolkit would wait for ever
// reading a named pipe (the program never showed its window) and would
// replace a device by a file of its own. The store looks first, starts with
// the defaults in memory, keeps what is written for the run, says once that
// nothing can be saved, and leaves the thing as it was: also when it takes
// the file's place while the program runs. A run that waits in open(2)
// comes back as "blocked".
struct NotAFileStoreCase {
    // A thing to put where a regular file belongs. make returns false when the system refuses to
    // create it, and the test is then skipped. The lock file tests use the same rows and add some
    // with a null kind.
    const char* name;
    const char* kind;  // as the refusal words it
    std::function<bool(const QString&)> make;
};

void PrintTo(const NotAFileStoreCase& c, std::ostream* os) {
    *os << c.name;
}

bool makePipe(const QString& path) {
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}

const NotAFileStoreCase kNotAFileStores[] = {
    {"NamedPipe", "a named pipe", makePipe},
    {"LinkToANamedPipe", "a named pipe",
     [](const QString& p) {
         // The link holds just the file name of the pipe, which the system resolves in the link's
         // own folder. The refusal must name what the link leads to, a named pipe.
         return makePipe(p + ".fifo") && QFile::link(QFileInfo(p).fileName() + ".fifo", p);
     }},
    {"Folder", "a folder", [](const QString& p) { return QDir().mkpath(p); }},
    // Root only: anyone else is refused the node, and the case is skipped.
    {"Device", "a device",
     [](const QString& p) {
         return ::mknod(QFile::encodeName(p).constData(), S_IFCHR | 0666, makedev(1, 3)) == 0;
     }},
};

class NotAFileStore : public ::testing::TestWithParam<NotAFileStoreCase> {};

// lstat looks at the entry itself and not at what a link leads to, so a link replaced by a copy of
// its target shows as a change. Only the kind bits are kept. 0 stands for nothing there and equals
// no kind of file.
mode_t typeAt(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

TEST_P(NotAFileStore, StartsWithDefaultsAndTouchesNothing) {
    const NotAFileStoreCase& c = GetParam();
    TestDir dir;
    const AppSettings::Places places = placesIn(dir);
    ASSERT_TRUE(QDir().mkpath(dir.file(".calvora")));
    // Has to come before the store is constructed, because the refusal is expected from the very
    // first look.
    if (!c.make(places.storeFile))
        GTEST_SKIP() << "not allowed to make " << c.kind << " here";
    const mode_t type = typeAt(places.storeFile);
    // Hidden names are included so that a temporary file with a leading dot would show. Without
    // QDir::System, Qt leaves pipes and devices out of such a list; those are watched through
    // typeAt instead.
    const QStringList entries =
        QDir(dir.file(".calvora")).entryList(QDir::AllEntries | QDir::Hidden);
    // The store's whole life runs inside the call, construction and destruction included, since
    // either could be the one that waits on a pipe.
    const QString outcome = nonregular::refusalWithin(places.storeFile, [&] {
        AppSettings store(places);
        EXPECT_TRUE(store.writeFailed()) << "told from the start";
        EXPECT_EQ(store.storeRefusal(),
                  QString("Unable to write %1: it is %2, not a file. Choose a file.")
                      .arg(places.storeFile, c.kind));
        EXPECT_EQ(store.readNumEntry("cpu/num_threads", 3), 3);
        // Changes work in memory though nothing can be saved: the written 2 wins over the default
        // 3, and the removed folder gives its default again.
        store.writeEntry("cpu/num_threads", 2);
        store.writeEntry("a/folder", "/photos/today");
        store.removeEntry("a/folder");
        EXPECT_EQ(store.readNumEntry("cpu/num_threads", 3), 2) << "kept for the run";
        EXPECT_EQ(store.readEntry("a/folder", "none"), "none");
        // Clearing comes before the notice is taken, so it is one more change that must neither
        // wait nor touch the thing in the file's place.
        store.clearSettings();
        EXPECT_TRUE(store.takeWriteFailureNotice());
        EXPECT_FALSE(store.takeWriteFailureNotice()) << "told once";
    });
    EXPECT_EQ(outcome, QString());
    // A store that saved by renaming a new file over the old name would leave a regular file here,
    // and the kind would differ.
    EXPECT_EQ(typeAt(places.storeFile), type);
    EXPECT_EQ(QDir(dir.file(".calvora")).entryList(QDir::AllEntries | QDir::Hidden), entries)
        << "no lock or temporary file beside it";
}

INSTANTIATE_TEST_SUITE_P(Kinds, NotAFileStore, ::testing::ValuesIn(kNotAFileStores),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SettingsStore, APipeThatTakesTheFilesPlaceIsNotTouched) {
    TestDir dir;
    const AppSettings::Places places = placesIn(dir);
    const QString outcome = nonregular::refusalWithin(places.storeFile, [&] {
        AppSettings store(places);
        // The first write succeeds and creates a regular file, so the store has every reason to
        // take its place for good. Only a look before each write can find the pipe that follows.
        store.writeEntry("cpu/num_threads", 4);
        ASSERT_FALSE(store.writeFailed());
        // The file has to go first, because mkfifo fails on a name that exists.
        ASSERT_TRUE(QFile::remove(places.storeFile));
        ASSERT_TRUE(makePipe(places.storeFile));
        store.writeEntry("cpu/num_threads", 2);
        EXPECT_TRUE(store.writeFailed());
        EXPECT_TRUE(store.storeRefusal().contains("it is a named pipe"));
        EXPECT_TRUE(store.takeWriteFailureNotice());
    });
    EXPECT_EQ(outcome, QString());
    EXPECT_EQ(typeAt(places.storeFile), mode_t(S_IFIFO));
}

// The same kinds at the toolkit's lock file beside the store, which it takes
// for every write: a pipe there held the first write in open(2) for ever, and
// a folder or device there had it wait for ever for the lock. The store then
// keeps out as it does for its own file, and names the lock file. A run that
// waits is let go by the watchdog, which takes the thing away.
// A link of any kind at the lock file is refused as a link: the toolkit
// never takes one for a stale lock and waited for ever.
class NotAFileLock : public ::testing::TestWithParam<NotAFileStoreCase> {
protected:
    // A row without a kind expects the wording for links, which asks to remove the link. The link
    // to a named pipe has a kind, so for it the pipe's wording is expected.
    QString refusal(const QString& path) const {
        if (!GetParam().kind)
            return QString(
                       "Unable to write %1: it is a symbolic link, not a file. Remove the link.")
                .arg(path);
        return QString("Unable to write %1: it is %2, not a file. Choose a file.")
            .arg(path, GetParam().kind);
    }
};

// Takes over the rows for the store file and adds two links, one to a name that is never made and
// one to a regular file. Both have a null kind, which refusal() turns into the text about links.
std::vector<NotAFileStoreCase> lockCases() {
    std::vector<NotAFileStoreCase> cases(std::begin(kNotAFileStores), std::end(kNotAFileStores));
    cases.push_back({"LinkLeadingNowhere", nullptr, [](const QString& p) {
                         return QFile::link(QFileInfo(p).fileName() + ".gone", p);
                     }});
    cases.push_back({"LinkToAFile", nullptr, [](const QString& p) {
                         // Opening the target for writing creates it as an empty file, so this
                         // link leads to something real, unlike the one before.
                         QFile target(p + ".file");
                         return target.open(QIODevice::WriteOnly) &&
                                QFile::link(QFileInfo(p).fileName() + ".file", p);
                     }});
    return cases;
}

TEST_P(NotAFileLock, StartsWithDefaultsAndTouchesNothing) {
    const NotAFileStoreCase& c = GetParam();
    TestDir dir;
    const AppSettings::Places places = placesIn(dir);
    const QString lock = places.storeFile + ".lock";
    ASSERT_TRUE(QDir().mkpath(dir.file(".calvora")));
    // A good store file with a value other than the default. If the store read it in spite of the
    // lock file, the 5 would show in the read below, where 3 is expected.
    writeFile(places.storeFile, "[cpu]\nnum_threads=5\n");
    if (!c.make(lock))
        GTEST_SKIP() << "not allowed to make " << c.kind << " here";
    const mode_t type = typeAt(lock);
    const QStringList entries =
        QDir(dir.file(".calvora")).entryList(QDir::AllEntries | QDir::Hidden);
    // Started before the store, and asked for its result only after the store is gone, so that a
    // wait in the constructor or the destructor counts as well.
    LockWatchdog watchdog(lock);
    {
        AppSettings store(places);
        EXPECT_TRUE(store.writeFailed()) << "told from the start";
        EXPECT_EQ(store.storeRefusal(), refusal(lock));
        EXPECT_EQ(store.refusedFile(), lock);
        EXPECT_EQ(store.readNumEntry("cpu/num_threads", 3), 3) << "the defaults";
        store.writeEntry("cpu/num_threads", 2);
        store.removeEntry("a/folder");
        store.clearSettings();
        // Written after clearing, to show that the store still takes values for the run once it
        // has been cleared.
        store.writeEntry("a/folder", "/photos/today");
        EXPECT_EQ(store.readEntry("a/folder", "none"), "/photos/today") << "kept for the run";
        EXPECT_TRUE(store.takeWriteFailureNotice());
        EXPECT_FALSE(store.takeWriteFailureNotice()) << "told once";
    }
    EXPECT_FALSE(watchdog.finish()) << "waited on the lock file";
    EXPECT_EQ(typeAt(lock), type);
    // The settings of earlier runs must survive: neither the write nor the clearing may reach the
    // file while the lock file is refused.
    EXPECT_EQ(fileText(places.storeFile), "[cpu]\nnum_threads=5\n");
    EXPECT_EQ(QDir(dir.file(".calvora")).entryList(QDir::AllEntries | QDir::Hidden), entries);
}

// A stale lock file left by a crash is no hindrance; the thing that takes its
// place while the program runs stops the next write, and the store keeps
// what it holds.
TEST_P(NotAFileLock, ThatAppearsLaterStopsTheWrites) {
    const NotAFileStoreCase& c = GetParam();
    TestDir dir;
    const AppSettings::Places places = placesIn(dir);
    const QString lock = places.storeFile + ".lock";
    ASSERT_TRUE(QDir().mkpath(dir.file(".calvora")));
    writeFile(lock, "4711\n");
    // utimes takes the access time and then the modification time. Both are set years back, so
    // that the lock counts as left over by its age and the first write may take it.
    const timeval longAgo[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimes(QFile::encodeName(lock).constData(), longAgo), 0);
    // Filled only once the thing is in place, but declared out here because it must outlive the
    // store: finish() is asked after the block.
    std::optional<LockWatchdog> watchdog;
    mode_t type = 0;
    {
        AppSettings store(places);
        store.writeEntry("cpu/num_threads", 4);
        ASSERT_FALSE(store.writeFailed());
        // The write removed its lock again. That also frees the name, which the next step needs to
        // put the thing there.
        ASSERT_FALSE(QFileInfo::exists(lock)) << "the stale lock was taken";
        if (!c.make(lock))
            GTEST_SKIP() << "not allowed to make " << c.kind << " here";
        type = typeAt(lock);
        watchdog.emplace(lock);
        store.writeEntry("cpu/num_threads", 2);
        store.writeEntry("a/folder", "/photos/today");
        EXPECT_TRUE(store.writeFailed());
        EXPECT_EQ(store.storeRefusal(), refusal(lock));
        EXPECT_EQ(store.refusedFile(), lock);
        // The refused write is dropped: the read gives 4, the last value that reached the file,
        // and not 2. A store refused from the start behaves differently and gives back what was
        // written during the run.
        EXPECT_EQ(store.readNumEntry("cpu/num_threads", 3), 4) << "what it holds";
        EXPECT_TRUE(store.takeWriteFailureNotice());
        EXPECT_FALSE(store.takeWriteFailureNotice()) << "told once";
    }
    EXPECT_FALSE(watchdog->finish()) << "waited on the lock file";
    EXPECT_EQ(typeAt(lock), type);
    const QString written = fileText(places.storeFile);
    // The file still holds the first write alone. The text is printed on failure because a
    // half-written file would look different from a wrong value.
    EXPECT_TRUE(written.contains("num_threads=4")) << written.toStdString();
    EXPECT_FALSE(written.contains("folder")) << written.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Kinds, NotAFileLock, ::testing::ValuesIn(lockCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The key is written in one spelling and read or removed in the other. False is stored and true is
// the default, so an entry missed because of the slash shows as true.
TEST(SettingsStore, LeadingSlashNamesTheSameEntry) {
    TestDir dir;
    AppSettings store(placesIn(dir));
    store.writeEntry("/cache/do_prefetch", false);
    EXPECT_FALSE(store.readBoolEntry("cache/do_prefetch", true));
    store.writeEntry("cache/do_lazy_write", false);
    EXPECT_FALSE(store.readBoolEntry(SettingsKey::kCacheLazyWrite, true));
    store.removeEntry("/cache/do_prefetch");
    EXPECT_TRUE(store.readBoolEntry("cache/do_prefetch", true));
}

// A key needs a group and a name. One without a group is dropped silently, so gamma reads as its
// default 1.0 even in the store that has just been given 2.5.
TEST(SettingsStore, OneComponentKeyIsNeverStored) {
    TestDir dir;
    const AppSettings::Places places = placesIn(dir);
    {
        AppSettings store(places);
        store.writeEntry(SettingsKey::kGamma, 2.5);
        store.writeEntry("/gamma", 2.5);
        store.writeEntry("x/y", 1);  // so that the file exists
        EXPECT_EQ(store.readDoubleEntry(SettingsKey::kGamma, 1.0), 1.0);
    }
    EXPECT_FALSE(fileText(places.storeFile).contains("gamma"));
    // Not even a hand-written entry is read.
    writeFile(places.storeFile, "[General]\ngamma=2.5\n");
    // Qt's INI format keeps entries without a group under [General], which is where a hand-written
    // gamma would be looked for. The key rule has to stop the read before that, with or without
    // the leading slash.
    const AppSettings store(places);
    EXPECT_EQ(store.readDoubleEntry("gamma", 1.0), 1.0);
    EXPECT_EQ(store.readDoubleEntry("/gamma", 1.0), 1.0);
}

// Every key the program knows, spelt out here rather than taken from the
// header, so that a misspelt name there shows.
const char* const kEveryKey[] = {"cache/do_lazy_write",
                                 "cache/do_prefetch",
                                 "image_cache/mbytes",
                                 "scratch/scratch_dir",
                                 "cpu/num_threads",
                                 "misc/animate_selections",
                                 "misc/desaturate_icons",
                                 "misc/zoom_actual",
                                 "misc/usm_default_zero",
                                 "denoise/preview_size",
                                 "denoise/turbo",
                                 "denoise/show_advanced",
                                 "denoise/usm_suppress_halos",
                                 "profile_dlg/profiles_folder",
                                 "profile_dlg/dir",
                                 "profile_dlg/prev_path",
                                 "profile_dlg/auto_load",
                                 "profile_dlg/auto_name",
                                 "profile_dlg/auto_dir",
                                 "profiles/profile_install_dir",
                                 "filter_dlg/dir",
                                 "open_dlg/dir",
                                 "load_undo_dlg/dir",
                                 "save_dialog/ask_overwrite",
                                 "save_dialog/remember_dir",
                                 "save_dialog/suffix",
                                 "save_dialog/dir",
                                 "tiffopts/show_again",
                                 "jpegopts/show_again",
                                 "window/x",
                                 "window/y",
                                 "window/width",
                                 "window/height",
                                 "autoproc/autostart",
                                 "autoproc/profile_policy",
                                 "autoproc/filter_policy",
                                 "autoproc/output_policy",
                                 "autoproc/suffix",
                                 "autoproc/hot_folder",
                                 "batch/settings_dir",
                                 "batch/prev_src_dir",
                                 "batch/prev_dst_dir",
                                 "image_cache/path"};

// The order counts, as the test compares the list with the header's position by position. Each
// name also has to stand in kEveryKey, or the store would hold nothing to clear for it.
const char* const kClearedByName[] = {"open_dlg/dir",
                                      "save_dialog/dir",
                                      "denoise/turbo",
                                      "denoise/show_advanced",
                                      "filter_dlg/dir",
                                      "profile_dlg/dir",
                                      "save_dialog/suffix",
                                      "save_dialog/remember_dir",
                                      "save_dialog/ask_overwrite",
                                      "cpu/num_threads",
                                      "image_cache/mbytes",
                                      "image_cache/path",
                                      "window/height",
                                      "window/width",
                                      "window/x",
                                      "window/y",
                                      "misc/desaturate_icons",
                                      "profile_dlg/auto_name",
                                      "profile_dlg/auto_dir",
                                      "profile_dlg/auto_load",
                                      "profile_dlg/prev_path",
                                      "profile_dlg/profiles_folder"};

TEST(SettingsStore, ClearRemovesExactlyTheTwentyTwoKeys) {
    // The sizes are compared first and end the test if they differ, because the loop uses the
    // index of one list in the other.
    ASSERT_EQ(SettingsKey::kClearedKeys.size(), std::size(kClearedByName));
    for (size_t i = 0; i < std::size(kClearedByName); ++i)
        EXPECT_STREQ(SettingsKey::kClearedKeys[i], kClearedByName[i]) << "position " << i;

    TestDir dir;
    const AppSettings::Places places = placesIn(dir);
    QSet<QString> families;
    {
        AppSettings store(places);
        // Every key gets an entry, so each one missing after the clearing was really removed and
        // was not absent before.
        for (const char* k : kEveryKey)
            store.writeEntry(k, "1");
        TiffOptions().writeSettings(store, kTiffOptionsPrefix);
        JpegOptions().writeSettings(store, kJpegOptionsPrefix);
        JMatchCriteria().save(store);
        store.sync();
        // The families are collected from what their writers stored. The prefixes include the
        // second level, so tiffopts/show_again and jpegopts/show_again are not taken for family
        // keys; they are in kEveryKey already.
        for (const QString& k : store.allKeys())
            if (k.startsWith("tiffopts/TiffOptions/") || k.startsWith("jpegopts/JpegOptions/") ||
                k.startsWith("automatch/"))
                families << k;
        // Nine TIFF, seven JPEG and 27 matching entries, 43 in all. A field added to one of the
        // three types changes its number here.
        EXPECT_EQ(families.size(), 9 + 7 + 27);
        store.clearSettings();
    }
    const AppSettings back(places);
    QSet<QString> expected = families;
    for (const char* k : kEveryKey)
        expected << k;
    // What must be left is worked out from the spelt-out names and not from the header's list, so
    // a wrong name there cannot excuse itself.
    for (const char* k : kClearedByName)
        expected.remove(k);
    const QStringList left = back.allKeys();
    EXPECT_EQ(QSet<QString>(left.begin(), left.end()), expected);
    // The sets would hide a key listed twice, so the length is checked as well: 43 keys less 22
    // cleared plus 43 family entries is 64.
    EXPECT_EQ(left.size(), int(std::size(kEveryKey)) - 22 + families.size());
}

// ---------------------------------------------------------------------------
// Folders and the one context

TEST(SettingsStore, FoldersAreFixedAtConstruction) {
    TestDir dir;
    AppSettings::Places places = placesIn(dir);
    // An untidy path on purpose: the part "/../bin" has to be gone from the application folder and
    // from the folders built on it.
    places.applicationDir = "/opt/calvora/bin/../bin";
    {
        const AppSettings store(places);
        EXPECT_EQ(store.applicationDir().toStdString(), "/opt/calvora/bin");
        EXPECT_EQ(store.imagesDir().toStdString(), "/opt/calvora/bin/Images");
        EXPECT_EQ(store.filterSettingsDir().toStdString(), "/opt/calvora/bin/FilterSettings");
        EXPECT_EQ(store.batchSettingsDir().toStdString(), "/opt/calvora/bin/BatchSettings");
        EXPECT_EQ(store.profilesFolder().toStdString(),
                  (dir.path() + "/Tarnwick/Calvora2/NoiseProfiles").toStdString());
    }
    places.home.clear();  // HOME unset or empty: the application folder
    {
        AppSettings store(places);
        EXPECT_EQ(store.profilesFolder().toStdString(),
                  "/opt/calvora/bin/Tarnwick/Calvora2/NoiseProfiles");
        // A stored folder wins, from the next construction on.
        store.writeEntry(SettingsKey::kProfilesFolder, "/srv/profiles");
        // The running store keeps the folder it worked out at construction, so paths already
        // handed out stay valid for the run. The store constructed below is the first to use the
        // new one.
        EXPECT_EQ(store.profilesFolder().toStdString(),
                  "/opt/calvora/bin/Tarnwick/Calvora2/NoiseProfiles");
    }
    EXPECT_EQ(AppSettings(places).profilesFolder().toStdString(), "/srv/profiles");
}

// The stored profiles folder is made absolute and cleaned once, so the
// library, the texts that name it and the paths built on it agree.
TEST(SettingsStore, ProfilesFolderIsAbsoluteAndClean) {
    const QString cwd = QDir::currentPath();
    // In the first row "x/.." cancels out and the double and closing slashes go, which leaves
    // /a/prof/sub. A double slash at the very front shrinks to one. A relative folder is taken
    // from the current directory, so the last row becomes lib/cams below it.
    const struct {
        const char* stored;
        QString expected;
    } cases[] = {
        {"/a/x/../prof//sub/", "/a/prof/sub"},
        {"/a/./prof/", "/a/prof"},
        {"//srv//profiles", "/srv/profiles"},
        {"profiles/../lib/./cams", cwd + "/lib/cams"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        TestDir dir;
        const AppSettings::Places places = placesIn(dir);
        // This store lives for the one statement. The folder is read at construction, so the check
        // below needs a second store.
        AppSettings(places).writeEntry(SettingsKey::kProfilesFolder, c.stored);
        EXPECT_EQ(AppSettings(places).profilesFolder().toStdString(), c.expected.toStdString());
    }
    // The default too, with a home that is written untidily.
    TestDir dir;
    AppSettings::Places places = placesIn(dir);
    // The folder x is never made: the path is tidied as text, without asking the disk.
    places.home = dir.path() + "//x/..";
    EXPECT_EQ(AppSettings(places).profilesFolder().toStdString(),
              (dir.path() + "/Tarnwick/Calvora2/NoiseProfiles").toStdString());
}

TEST(SettingsStore, TheContextLivesInTheHomeFolder) {
    TestDir dir;
    // Must come before create(), which works out the home folder from the environment. The other
    // tests pass their places in and do not depend on it.
    qputenv("HOME", dir.path().toUtf8());
    // Ends the test if a context is left over, since create() below would throw then.
    ASSERT_EQ(appSettings(), nullptr);
    AppSettings& context = AppSettings::create();
    EXPECT_EQ(appSettings(), &context);
    EXPECT_EQ(&context.settings(), &context);
    EXPECT_EQ(AppSettings::appName().toStdString(), "Calvora");
    EXPECT_EQ(AppSettings::version().toStdString(), "2.2.0");
    // Just one context may exist at a time. The refused second call must leave the first one
    // usable, which the writes below show.
    EXPECT_THROW(AppSettings::create(), JEx);
    EXPECT_EQ(context.storeFile().toStdString(),
              (dir.path() + "/.calvora/Calvora.conf").toStdString());
    context.writeEntry(SettingsKey::kNumThreads, 4);
    EXPECT_TRUE(fileText(dir.file(".calvora/Calvora.conf")).contains("num_threads=4"));

    // The criteria in use come from the store when asked.
    context.writeEntry("automatch/iso_defined", true);
    context.writeEntry("automatch/iso_val", 800);
    // Writing the entries does not touch the criteria already in memory. They change only when
    // loadMatchCriteria() is called, and the flag iso_defined decides whether the ISO value counts
    // as set.
    EXPECT_FALSE(context.matchCriteria().header.iso.isSet());
    context.loadMatchCriteria();
    EXPECT_EQ(context.matchCriteria().header.iso, JOptional<int32_t>(800));

    AppSettings::destroy();
    EXPECT_EQ(appSettings(), nullptr);
    // Calling destroy() with no context must do nothing, so that ending twice does no harm.
    AppSettings::destroy();  // nothing left to end
}

// ---------------------------------------------------------------------------
// The family readers read every text as the store does.

TEST(SettingsStore, FamilyReadersAgreeWithTheStore) {
    // A mix on which careless readers differ: "yes" is no boolean, "8.0" is a number but no
    // integer, and "0x8" and "eight" are no integers either.
    const char* const texts[] = {"yes", "TRUE", "False", "0",   "1",  "",
                                 "2",   "8",    "8.0",   "0x8", "-3", "eight"};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        TestDir dir;
        AppSettings store(placesIn(dir));
        const QString tiffBool = QString(kTiffOptionsPrefix) + "/useOrigDepth";
        const QString tiffInt = QString(kTiffOptionsPrefix) + "/depth";
        const QString jpegInt = QString(kJpegOptionsPrefix) + "/compressionQuality";
        // All seven keys get the same text, whatever their type. The two flags of the matching
        // criteria are therefore equal, and one value of defined serves for both fields below.
        for (const QString& key :
             {tiffBool, tiffInt, jpegInt, QStringLiteral("automatch/iso_defined"),
              QStringLiteral("automatch/iso_val"), QStringLiteral("automatch/shutterspeed_defined"),
              QStringLiteral("automatch/shutterspeed_val")})
            store.writeEntry(key, QString::fromLatin1(text));

        TiffOptions t;
        t.readSettings(store, kTiffOptionsPrefix);
        // The expected value comes from the store's own read, with the default taken from a fresh
        // object. The test thus stays right if a default changes, and fails only when the two
        // readers differ.
        EXPECT_EQ(t.useOrigDepth, store.readBoolEntry(tiffBool, TiffOptions().useOrigDepth));
        EXPECT_EQ(t.depth, store.readNumEntry(tiffInt, TiffOptions().depth));
        JpegOptions j;
        j.readSettings(store, kJpegOptionsPrefix);
        EXPECT_EQ(j.compressionQuality, store.readNumEntry(jpegInt, 100));

        JMatchCriteria c;
        c.load(store);
        const bool defined = store.readBoolEntry("automatch/iso_defined", false);
        ASSERT_EQ(c.header.iso.isSet(), defined);
        // Only "TRUE" and "1" get here. With "1" the ISO value is 1; with "TRUE" the flag is set
        // but the number is unreadable, so both readers must give 0.
        if (defined) {
            EXPECT_EQ(c.header.iso.value(), store.readNumEntry("automatch/iso_val", 0));
        }
        ASSERT_EQ(c.header.shutterspeed.isSet(), defined);
        if (defined) {
            // The field is a float and the store reads a double, so the expected value is narrowed
            // in the same way before the exact comparison.
            EXPECT_EQ(c.header.shutterspeed.value(),
                      float(store.readDoubleEntry("automatch/shutterspeed_val", 0.0)));
        }
    }
}

}  // namespace
