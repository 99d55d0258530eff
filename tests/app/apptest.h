#pragma once
// The main window's fixture: a started context in a temporary home, the
// window shown offscreen, and small RGB TIFF files written on demand.

#include <QDataStream>
#include <QFile>
#include <QProgressBar>
#include <QStatusBar>
#include <QTabBar>
#include <memory>

#include "app/mainwindow.h"
#include "imageio/jimage.h"
#include "support/guitest.h"
#include "view/imagerecord.h"
#include "view/imagestack.h"

// An uncompressed 8-bit RGB TIFF of w x h pixels, a soft gradient; with
// `noise` above 0 each sample moves by up to that many levels either way
// (the same pattern every time).
inline void writeSmallTiff(const QString& path, int w, int h, int noise = 0) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    QDataStream s(&f);
    s.setByteOrder(QDataStream::LittleEndian);
    const quint32 bitsAt = 8 + 2 + 10 * 12 + 4, dataAt = bitsAt + 6;
    s.writeRawData("II", 2);
    s << quint16(42) << quint32(8) << quint16(10);
    auto entry = [&](quint16 tag, quint16 type, quint32 count, quint32 value) {
        s << tag << type << count;
        if (type == 3 && count == 1)
            s << quint16(value) << quint16(0);
        else
            s << value;
    };
    entry(256, 3, 1, quint32(w));
    entry(257, 3, 1, quint32(h));
    entry(258, 3, 3, bitsAt);
    entry(259, 3, 1, 1);
    entry(262, 3, 1, 2);
    entry(273, 4, 1, dataAt);
    entry(277, 3, 1, 3);
    entry(278, 3, 1, quint32(h));
    entry(279, 4, 1, quint32(w * h * 3));
    entry(284, 3, 1, 1);
    s << quint32(0) << quint16(8) << quint16(8) << quint16(8);
    quint32 seed = 12345;
    auto jitter = [&] {
        if (noise <= 0)
            return 0;
        seed = seed * 1664525u + 1013904223u;
        return int((seed >> 16) % quint32(2 * noise + 1)) - noise;
    };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int r = 40 + x * 150 / w + jitter(), g = 60 + y * 150 / h + jitter(),
                      b = 120 + jitter();
            s << quint8(r) << quint8(g) << quint8(b);
        }
}

class MainWindowTest : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        presetQuickStart();
        ASSERT_TRUE(AppContext::create());
        window = std::make_unique<MainWindow>();
        window->resize(900, 700);
        window->show();
    }
    void TearDown() override {
        for (ImageRecord* r : window->records())
            r->image()->setModified(false);
        window.reset();
        GuiTest::TearDown();
    }
    QString photo(const QString& name, int w = 40, int h = 30) {
        const QString path = home() + "/" + name;
        if (!QFile::exists(path))
            writeSmallTiff(path, w, h);
        return path;
    }
    QStringList tabs(int stack = 0) const {
        QStringList t;
        for (int i = 0; i < window->imageStack(stack)->count(); ++i)
            t << window->imageStack(stack)->tabBar()->tabText(i);
        return t;
    }
    JImage* active() const { return window->activeRecord()->image(); }

    std::unique_ptr<MainWindow> window;
};
