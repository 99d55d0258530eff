#pragma once
// The main window's four image stacks in a two-by-two grid of the image
// area, and the four view layouts that show one, two (side by side or one
// above the other) or all four of them. Every open image has its page in the
// first stack when it opens; a layout that shows more stacks fills each shown
// stack from the others, and one that shows fewer moves the pages of the
// hidden stacks into the shown ones.
//
// GUI thread only. Ownership: the stacks are Qt children of the area.

#include <array>
#include <cstddef>
#include <initializer_list>

class ImageStack;
class ImageViewer;
class JImage;
class QFrame;

class ImageStacks {
public:
    static constexpr int kCount = 4;

    // Makes the stacks in `area`; only the first is shown.
    explicit ImageStacks(QFrame* area);

    ImageStack* operator[](int index) const { return m_stacks[size_t(index)]; }
    auto begin() const { return m_stacks.begin(); }
    auto end() const { return m_stacks.end(); }

    void single();
    void splitH();
    void splitV();
    void split4();

    // Brings the viewer's page to the top of every stack that holds it and
    // marks the image's tabs (none for null).
    void showActive(ImageViewer* viewer, JImage* image) const;
    void removePage(ImageViewer* viewer) const;
    void updateTabs() const;

private:
    // Each of `shown` takes the pages it lacks from every other stack.
    void fill(std::initializer_list<ImageStack*> shown) const;
    void showOnly(std::initializer_list<ImageStack*> shown) const;

    std::array<ImageStack*, size_t(kCount)> m_stacks{};
};
