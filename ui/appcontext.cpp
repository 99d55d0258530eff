/*
 * Runs the program-wide services from start-up to exit: the tile cache on its scratch file, the
 * help client and the notice about unsaved settings. create() registers the context as the
 * settings store first and only then starts the services, since start-up reads settings and may
 * open the preferences. The static calls look the context up again each time and do nothing when
 * there is none.
 */
#include "ui/appcontext.h"

#include <QCoreApplication>
#include <QDir>
#include <algorithm>

#include "core/io/jscratchfile.h"
#include "core/jex.h"
#include "core/tiles/jtilecache.h"
#include "noise/jprofilelibrary.h"
#include "process/settings/settingskeys.h"
#include "ui/assistantclient.h"
#include "ui/guikit.h"
#include "ui/helpclient.h"
#include "ui/jicons.h"
#include "ui/prompts.h"

bool AppContext::s_initializing = false;
bool AppContext::s_animateSelections = true;

namespace {

QString trContext(const char* text) {
    return QCoreApplication::translate("AppContext", text);
}

// Sets the flag for a scope and clears it on every way out.
class FlagScope {
public:
    // Leaving the scope clears the flag rather than restoring its former value, so scopes on the
    // same flag must not nest.
    explicit FlagScope(bool& flag) : m_flag(flag) { m_flag = true; }
    ~FlagScope() { m_flag = false; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    bool& m_flag;
};

}  // namespace

AppContext::AppContext(const Places& places) : AppSettings(places) {}

AppContext::~AppContext() {
    // The tile cache first: its threads must stop before anything they could
    // reach goes away. Neither step throws.
    g_tileCache.shutdown();
    m_help.reset();
}

bool AppContext::create() {
    // The cast holds because the store handed over on this line is an AppContext.
    auto& context = static_cast<AppContext&>(AppSettings::create(std::make_unique<AppContext>()));
    installImageSource();
    if (context.init())
        return true;
    // Runs the destructor, so a start-up given up halfway is taken down the same way as a normal
    // exit.
    AppSettings::destroy();
    return false;
}

AppContext* AppContext::instance() {
    // Gives null also when the store in place is a plain AppSettings, as in a program without this
    // context.
    return dynamic_cast<AppContext*>(appSettings());
}

bool AppContext::init() {
    {
        FlagScope initializing(s_initializing);
        // The criteria first: the preferences dialog of a retry copies them
        // and writes them back on OK, so they must be the stored ones. A
        // store that cannot give them leaves them unset.
        try {
            loadMatchCriteria();
        } catch (...) {
        }
        // Each turn reads the settings afresh, so a folder picked in the preferences takes effect
        // on the next attempt. The loop ends only with a running cache or a cancelled dialog.
        for (;;) {
            const QString failure = startTileCache();
            if (failure.isEmpty())
                break;
            showWarning(nullptr, failure);
            if (!prompts().editPreferences(nullptr, nullptr))
                return false;
        }
        m_help = std::make_unique<AssistantClient>(
            docDir() + QLatin1Char('/') + helpCollectionFileName(),
            AssistantClient::defaultSearchFolders(docDir()));
        JProfileLibrary::instance().setFolder(profilesFolder());
    }
    s_animateSelections = readBoolEntry(SettingsKey::kAnimateSelections, true);
    return true;
}

QString AppContext::startTileCache() {
    // Set before the attempt, so after a failure it names the folder that was tried; m_scratchFile
    // changes only once the cache has started.
    m_scratchDir = scratchDirFromSettings();
    const QString path = JScratchFile::freeScratchPath(m_scratchDir);
    const bool lazyWrite = readBoolEntry(SettingsKey::kCacheLazyWrite, true);
    const bool prefetch = readBoolEntry(SettingsKey::kCachePrefetch, true);
    // Shifted in 64 bits: 2048 MB and more must not wrap. A negative size
    // asks for no buffers; the cache then makes the few it needs.
    const int64_t megabytes = std::max<int32_t>(0, readNumEntry(SettingsKey::kCacheMBytes, 1024));
    try {
        // The shift turns megabytes into bytes: the default 1024 becomes 1,073,741,824.
        g_tileCache.init(path, megabytes << 20, prefetch, lazyWrite);
        m_scratchFile = path;
        return QString();
    } catch (const JEx& e) {
        return trContext("Unable to initialize scratch file.\n%1\nPlease choose a new location.")
            .arg(e.message());
    } catch (...) {
        return trContext(
            "Unable to initialize scratch file.\nReason unknown.\nPlease choose a new "
            "location.");
    }
}

QString AppContext::scratchDirFromSettings() const {
    const QString stored = readEntry(SettingsKey::kScratchDir, QString());
    // An empty entry counts as none, so clearing the setting returns to the system's temporary
    // folder.
    return stored.isEmpty() ? QDir::tempPath() : stored;
}

QString AppContext::docDir() const {
    return QDir::cleanPath(applicationDir() + QStringLiteral("/doc"));
}

void AppContext::showHelp(const QString& page) {
    AppContext* context = instance();
    if (!context || !context->m_help)
        return;
    const QUrl url = helpPageUrl(page);
    // The name is checked before the client is asked, so a bad one never starts the viewer.
    if (url.isEmpty()) {
        showWarning(nullptr, trContext("\"%1\" is not a page of the user guide.").arg(page));
        return;
    }
    const QString failure = context->m_help->show(url);
    if (!failure.isEmpty())
        showInfoBox(nullptr, failure);
}

void AppContext::tellIfSettingsUnsaved(QWidget* parent) {
    AppContext* context = instance();
    // The notice is taken last: while a dialog is open the test stops before it, and the notice
    // stays for a later call.
    if (!context || !noDialogOpen() || !context->takeWriteFailureNotice())
        return;
    // Two causes need different advice: a store file that was refused for not being a regular file
    // has to be removed, while one that cannot be written needs permission or disk space.
    if (!context->storeRefusal().isEmpty()) {
        showWarning(parent, trContext("Settings cannot be saved: %1 is not a regular file.\n"
                                      "Preferences and folder choices last only until the "
                                      "program ends. Remove it, and the program makes a new "
                                      "settings file when it starts next.")
                                .arg(QDir::toNativeSeparators(context->refusedFile())));
        return;
    }
    showWarning(parent, trContext("Settings cannot be saved: %1 cannot be written.\n"
                                  "Preferences and folder choices last only until the program "
                                  "ends. Check that the folder can be written and that the disk "
                                  "has room.")
                            .arg(QDir::toNativeSeparators(context->storeFile())));
}

void AppContext::setHelpClient(std::unique_ptr<HelpClient> client) {
    // The assignment destroys the former client. With a null one showHelp() returns without a
    // message.
    m_help = std::move(client);
}
