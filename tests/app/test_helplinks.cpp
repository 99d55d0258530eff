// Every help link of the main window's panels opens its page: each What's
// This text with a link, clicked as the help popup delivers it, reaches the
// help viewer with that page. A panel whose help text is never connected to
// its link slot shows a "More…" that does nothing. The guide names each link
// as it reads. And no help text sends the user to a web site, as there is
// none.

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QUrl>
#include <QWhatsThisClickedEvent>

#include "apptest.h"
#include "ui/appcontext.h"
#include "ui/helpclient.h"
#include "ui/jwhatsthis.h"

namespace {

class RecordingClient : public HelpClient {
public:
    explicit RecordingClient(QList<QUrl>& shown) : m_shown(shown) {}
    QString show(const QUrl& page) override {
        m_shown << page;
        return QString();
    }

private:
    QList<QUrl>& m_shown;
};

using HelpLinks = MainWindowTest;

}  // namespace

TEST_F(HelpLinks, EveryPanelLinkOpensItsPage) {
    QList<QUrl> shown;
    AppContext::instance()->setHelpClient(std::make_unique<RecordingClient>(shown));
    const QRegularExpression href(QStringLiteral("href=\"([^\"]+)\""));
    QStringList pages;
    for (JWhatsThis* help : window->findChildren<JWhatsThis*>()) {
        auto* widget = qobject_cast<QWidget*>(help->parent());
        ASSERT_NE(widget, nullptr);
        for (auto it = href.globalMatch(help->text()); it.hasNext();) {
            const QString page = it.next().captured(1);
            SCOPED_TRACE((widget->objectName() + " in " +
                          (widget->window() ? widget->window()->objectName() : QString()) + ": " +
                          page)
                             .toStdString());
            shown.clear();
            QWhatsThisClickedEvent click(page);
            QApplication::sendEvent(widget, &click);
            EXPECT_EQ(shown, QList<QUrl>{QUrl("qthelp://calvora.help/doc/" + page)});
            pages << page;
        }
    }
    // The guide tells where an overview's link is by the words it reads.
    QFile guide(QStringLiteral(CALVORA_TEST_SOURCE_DIR "/../doc/index.htm"));
    ASSERT_TRUE(guide.open(QIODevice::ReadOnly));
    const QString guideText = QString::fromUtf8(guide.readAll());
    const QRegularExpression anchor(QStringLiteral("<a href=[^>]*>([^<]+)</a>"));
    for (JWhatsThis* help : window->findChildren<JWhatsThis*>())
        for (auto it = anchor.globalMatch(help->text()); it.hasNext();) {
            const QString words = it.next().captured(1);
            EXPECT_TRUE(guideText.contains("<i>" + words + "</i>")) << words.toStdString();
        }
    // The overviews of the filter, the profiler and the brush at least.
    for (const char* page : {"noise_filter.htm", "profiles.htm", "fadewand.htm"})
        EXPECT_TRUE(pages.contains(page)) << page << " in " << pages.join(' ').toStdString();
    EXPECT_TRUE(scripted.asked.empty()) << "every link names a page of the guide";
}

// There is no web site to get profiles or anything else from, so no help
// text of the window may send the user to one.
TEST_F(HelpLinks, NoHelpTextPromisesAWebSite) {
    int texts = 0;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (w->whatsThis().isEmpty())
            continue;
        ++texts;
        for (const char* promise : {"web site", "website", "http:", "https:", "www."})
            EXPECT_FALSE(w->whatsThis().contains(promise, Qt::CaseInsensitive))
                << w->objectName().toStdString() << ": " << w->whatsThis().toStdString();
    }
    EXPECT_GT(texts, 20);
}

int main(int argc, char** argv) {
    return runGuiTests(argc, argv);
}
