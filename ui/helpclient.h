#pragma once
// The user guide's pages and the seam to the program that shows them.
//
// The pages are compiled into a help collection in the documentation folder
// (calvora.qhc, with calvora.qch beside it) and addressed as
// qthelp://calvora.help/doc/<page>. Windows name a page by its file name,
// optionally with an anchor ("noise_filter.htm#preview"); helpPageUrl turns
// such a name into the address and refuses anything else, so that a link in
// a help text can never reach a file outside the collection or another
// scheme.
//
// GUI thread only. The application context owns the one HelpClient.

#include <QString>
#include <QUrl>

// The page names that the windows link.
namespace HelpPage {
inline constexpr const char* kUserGuide = "index.htm";
inline constexpr const char* kNoiseFilter = "noise_filter.htm";
inline constexpr const char* kProfiles = "profiles.htm";
inline constexpr const char* kFadewand = "fadewand.htm";
inline constexpr const char* kBatch = "batch.htm";
inline constexpr const char* kAutoLoader = "auto_loader.htm";
inline constexpr const char* kProfileAnnotations = "profile_annotations.htm";
inline constexpr const char* kAll[] = {kUserGuide, kNoiseFilter, kProfiles,          kFadewand,
                                       kBatch,     kAutoLoader,  kProfileAnnotations};
}  // namespace HelpPage

// The collection's namespace and its file name in the documentation folder.
inline QString helpNamespace() {
    return QStringLiteral("calvora.help");
}
inline QString helpCollectionFileName() {
    return QStringLiteral("calvora.qhc");
}

// The address of a page: file names of letters, digits, "_", "-" and "."
// (sub-folders allowed, ".." not), then an optional "#anchor". Anything else
// (a scheme, an absolute path, "..", a query, blanks) gives an empty QUrl.
QUrl helpPageUrl(const QString& page);

// Shows pages of the collection.
class HelpClient {
public:
    virtual ~HelpClient() = default;
    // Shows the page (an address from helpPageUrl). Gives an empty text when
    // the page is on its way to the screen, else the text to tell the user.
    [[nodiscard]] virtual QString show(const QUrl& page) = 0;
};
