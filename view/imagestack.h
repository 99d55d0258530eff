#pragma once
// A tabbed holder of image viewers: a tab bar above a stack of pages, one
// page per open image shown in it. The main window lays out four of them.
//
// A press on a tab reports the tab's image at once through onSelectPage,
// whether or not the tab is current, before the tab bar reacts; the main
// window activates that image. A tab the tab bar makes current on its own
// (the wheel, the keyboard) is reported too, so the page shown is always
// the image commands act on. The stack's own changes (addPage, showPage,
// a removal) report nothing.
//
// Threads: GUI thread only. Ownership: the pages are the image records'
// viewers; the stack reparents them into its page holder but never deletes
// them, and drops the tab of a viewer that is deleted.

#include <QFrame>

class ImageViewer;
class JImage;
class QStackedWidget;
class QTabBar;

class ImageStack : public QFrame {
    Q_OBJECT
public:
    // Labels longer than this are cut and end in "...".
    static constexpr int kMaxLabel = 32;

    explicit ImageStack(QWidget* parent = nullptr);
    // Pages still here die with the page holder, unheard.
    ~ImageStack() override;

    void addPage(ImageViewer* page, const QString& label);
    // Nothing when the page is not here; otherwise the page leaves the page
    // holder (neither deleted nor reparented) with its tab, and the first
    // remaining tab's page is shown.
    void removePage(ImageViewer* page);
    // Raises the page and makes its tab current; nothing when it is not here.
    void showPage(ImageViewer* page);
    void moveFirstPageFrom(ImageStack& source);
    void moveAllPagesFrom(ImageStack& source);
    // Takes the source's first page when this stack is empty and the source
    // has two or more.
    void fillFrom(ImageStack& source);
    static QString elideLabel(const QString& text);

    int count() const;
    ImageViewer* page(int index) const;
    int indexOf(const ImageViewer* page) const;
    ImageViewer* currentPage() const;
    QTabBar* tabBar() const { return m_tabBar; }

public slots:
    // A 12 x 12 check mark on the tab of the image's page only; null clears
    // every mark.
    void highlight(JImage* image);
    // Labels every tab again from its image's file name.
    void updateTabs();

signals:
    void onSelectPage(JImage* image);

protected slots:
    void selectPage(int index);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void pageDestroyed(QObject* page);

private:
    // The tab index whose data is this object, or -1; compares pointers
    // only, so it serves pages already being destroyed.
    int tabOf(const QObject* page) const;

    QTabBar* m_tabBar;        // Qt child
    QStackedWidget* m_pages;  // Qt child
    int m_pressedTab = -1;    // the tab under the button held on the tab bar, reported
};
