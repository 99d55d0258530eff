#include "view/imagestack.h"

#include <QEvent>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

#include "imageio/jimage.h"
#include "ui/jicons.h"
#include "view/imageviewer.h"

ImageStack::ImageStack(QWidget* parent) : QFrame(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Sunken);
    setLineWidth(1);

    m_tabBar = new QTabBar(this);
    m_tabBar->setIconSize(QSize(12, 12));
    m_tabBar->setExpanding(false);
    m_tabBar->installEventFilter(this);
    m_pages = new QStackedWidget(this);
    m_pages->setFrameShape(QFrame::StyledPanel);
    m_pages->setFrameShadow(QFrame::Plain);
    m_pages->setLineWidth(0);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);
    layout->addWidget(m_tabBar);
    layout->addWidget(m_pages);

    connect(m_tabBar, &QTabBar::currentChanged, this, &ImageStack::selectPage);
}

ImageStack::~ImageStack() {
    for (int i = 0; i < count(); ++i)
        disconnect(page(i), &QObject::destroyed, this, &ImageStack::pageDestroyed);
}

QString ImageStack::elideLabel(const QString& text) {
    if (text.size() <= kMaxLabel)
        return text;
    return text.left(kMaxLabel) + QStringLiteral("...");
}

int ImageStack::count() const {
    return m_tabBar->count();
}

ImageViewer* ImageStack::page(int index) const {
    if (index < 0 || index >= m_tabBar->count())
        return nullptr;
    return static_cast<ImageViewer*>(m_tabBar->tabData(index).value<QObject*>());
}

int ImageStack::tabOf(const QObject* page) const {
    for (int i = 0; i < m_tabBar->count(); ++i)
        if (m_tabBar->tabData(i).value<QObject*>() == page)
            return i;
    return -1;
}

int ImageStack::indexOf(const ImageViewer* page) const {
    return page ? tabOf(static_cast<const QObject*>(page)) : -1;
}

ImageViewer* ImageStack::currentPage() const {
    return page(m_tabBar->currentIndex());
}

void ImageStack::addPage(ImageViewer* page, const QString& label) {
    // The page goes in first, so that the tab bar's switch to a first tab
    // finds it.
    m_pages->addWidget(page);
    connect(page, &QObject::destroyed, this, &ImageStack::pageDestroyed);
    // The first tab becomes current by itself: that is the stack's own doing,
    // not the user's choice of an image.
    const QSignalBlocker quiet(m_tabBar);
    const int index = m_tabBar->addTab(elideLabel(label));
    m_tabBar->setTabData(index, QVariant::fromValue(static_cast<QObject*>(page)));
}

void ImageStack::removePage(ImageViewer* page) {
    const int index = indexOf(page);
    if (index < 0)
        return;
    disconnect(page, &QObject::destroyed, this, &ImageStack::pageDestroyed);
    {
        const QSignalBlocker quiet(m_tabBar);
        m_tabBar->removeTab(index);
    }
    m_pages->removeWidget(page);
    if (count() > 0)
        showPage(this->page(0));
}

void ImageStack::pageDestroyed(QObject* page) {
    // The page holder forgets a deleted child by itself; the tab is ours.
    const int index = tabOf(page);
    if (index < 0)
        return;
    {
        const QSignalBlocker quiet(m_tabBar);
        m_tabBar->removeTab(index);
    }
    if (count() > 0)
        showPage(this->page(0));
}

void ImageStack::showPage(ImageViewer* page) {
    const int index = indexOf(page);
    if (index < 0)
        return;
    m_pages->setCurrentWidget(page);
    page->show();
    const QSignalBlocker quiet(m_tabBar);
    m_tabBar->setCurrentIndex(index);
}

void ImageStack::selectPage(int index) {
    ImageViewer* p = page(index);
    if (!p)
        return;
    m_pages->setCurrentWidget(p);
    if (p->isHidden())
        p->show();
    // The stack's own changes are silent, so this is the tab bar's: a click,
    // the wheel or a key. The page shown must be the image commands act on;
    // a press has reported its tab already, and moves to it once.
    if (index == m_pressedTab)
        m_pressedTab = -1;
    else
        emit onSelectPage(p->image());
}

bool ImageStack::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_tabBar && event->type() == QEvent::MouseButtonPress) {
        const auto* me = static_cast<const QMouseEvent*>(event);
        m_pressedTab = m_tabBar->tabAt(me->position().toPoint());
        if (ImageViewer* p = page(m_pressedTab))
            emit onSelectPage(p->image());
    } else if (watched == m_tabBar && event->type() == QEvent::MouseButtonRelease) {
        m_pressedTab = -1;
    }
    return QFrame::eventFilter(watched, event);
}

void ImageStack::moveFirstPageFrom(ImageStack& source) {
    ImageViewer* p = source.page(0);
    if (!p)
        return;
    const QString label = source.m_tabBar->tabText(0);
    source.removePage(p);
    addPage(p, label);
}

void ImageStack::moveAllPagesFrom(ImageStack& source) {
    while (source.count() > 0)
        moveFirstPageFrom(source);
}

void ImageStack::fillFrom(ImageStack& source) {
    if (count() == 0 && source.count() >= 2)
        moveFirstPageFrom(source);
}

void ImageStack::highlight(JImage* image) {
    // The image as it is, neither greyed nor muted, shown at the tab bar's
    // 12 x 12.
    const QIcon mark = JIconFactory::plainIcon(QStringLiteral("check2.png"));
    for (int i = 0; i < count(); ++i) {
        const ImageViewer* p = page(i);
        m_tabBar->setTabIcon(i, image && p->image() == image ? mark : QIcon());
    }
    m_tabBar->update();
}

void ImageStack::updateTabs() {
    for (int i = 0; i < count(); ++i)
        m_tabBar->setTabText(i, elideLabel(page(i)->image()->metadata().fileName()));
}
