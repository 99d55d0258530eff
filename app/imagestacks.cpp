/*
 * Keeps four image stacks in a grid and changes layout by moving pages between them and then
 * switching visibility. A layout that hides stacks first moves their pages into a shown neighbour,
 * so no page is left only in a hidden stack. A split then fills the shown stacks from the others,
 * and the visibility change comes last.
 */
#include "app/imagestacks.h"

#include <QFrame>
#include <QGridLayout>
#include <algorithm>
#include <initializer_list>

#include "view/imagestack.h"

ImageStacks::ImageStacks(QFrame* area) {
    auto* grid = new QGridLayout(area);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    for (int i = 0; i < kCount; ++i) {
        m_stacks[size_t(i)] = new ImageStack(area);
        m_stacks[size_t(i)]->setVisible(i == 0);
        // Row i / 2 and column i % 2: stacks 0 and 1 form the top row, 2 and 3 the bottom one.
        grid->addWidget(m_stacks[size_t(i)], i / 2, i % 2);
    }
}

void ImageStacks::fill(std::initializer_list<ImageStack*> shown) const {
    for (ImageStack* s : shown)
        for (ImageStack* from : m_stacks)
            if (from != s)
                s->fillFrom(*from);
}

void ImageStacks::showOnly(std::initializer_list<ImageStack*> shown) const {
    for (ImageStack* s : shown)
        s->show();
    for (ImageStack* s : m_stacks)
        if (std::find(shown.begin(), shown.end(), s) == shown.end())
            s->hide();
}

void ImageStacks::single() {
    ImageStack &a = *m_stacks[0], &b = *m_stacks[1], &c = *m_stacks[2], &d = *m_stacks[3];
    a.moveAllPagesFrom(b);
    a.moveAllPagesFrom(c);
    a.moveAllPagesFrom(d);
    showOnly({&a});
}

void ImageStacks::splitH() {
    ImageStack &a = *m_stacks[0], &b = *m_stacks[1], &c = *m_stacks[2], &d = *m_stacks[3];
    // Each column folds into its top stack.
    a.moveAllPagesFrom(c);
    b.moveAllPagesFrom(d);
    fill({&a, &b});
    showOnly({&a, &b});
}

void ImageStacks::splitV() {
    ImageStack &a = *m_stacks[0], &b = *m_stacks[1], &c = *m_stacks[2], &d = *m_stacks[3];
    // Each row folds into its left stack.
    a.moveAllPagesFrom(b);
    c.moveAllPagesFrom(d);
    fill({&a, &c});
    showOnly({&a, &c});
}

void ImageStacks::split4() {
    fill({m_stacks[0], m_stacks[1], m_stacks[2], m_stacks[3]});
    showOnly({m_stacks[0], m_stacks[1], m_stacks[2], m_stacks[3]});
}

void ImageStacks::showActive(ImageViewer* viewer, JImage* image) const {
    for (ImageStack* s : m_stacks) {
        if (viewer && s->indexOf(viewer) >= 0)
            s->showPage(viewer);
        // Called for stacks without the viewer too, so old tab marks go.
        s->highlight(image);
    }
}

void ImageStacks::removePage(ImageViewer* viewer) const {
    for (ImageStack* s : m_stacks)
        s->removePage(viewer);
}

void ImageStacks::updateTabs() const {
    for (ImageStack* s : m_stacks)
        s->updateTabs();
}
