#pragma once
// The program's own toolbar and button images, drawn at build time and kept
// in the resources as ":/icons/<name>" (names such as "folder.png"), and the
// icons made from them: a grey disabled state always, and muted colours for
// the normal and active states when "misc/desaturate_icons" asks for them.
//
// GUI thread only; the flag is process-wide and read when icons are made, so
// the main window sets it once before it builds its actions.

#include <QIcon>
#include <QImage>
#include <QString>

// The embedded image of that name, in its own format (24 x 24 ARGB32, the
// one 8-bit image "disk_blue_bw.png" Indexed8); a null image for a name
// that is not in the collection.
QImage findImage(const QString& name);

// Lets rich texts anywhere in the program (help popups, text views) show the
// embedded images by name: <img src="edit_annotations">.
void installImageSource();

class JIconFactory {
public:
    enum class Mute {
        Disabled,  // grey: (11 R + 16 G + 5 B) / 32, alpha kept
        Normal,    // halfway to that grey, only while desaturating
    };

    static JIconFactory& instance();

    void setDesaturate(bool desaturate) { m_desaturate = desaturate; }
    bool desaturate() const { return m_desaturate; }

    // The image with every pixel muted; Normal leaves it as it is unless the
    // factory desaturates. The result is ARGB32.
    QImage mute(const QImage& image, Mute mode) const;

    // An icon of the named image: grey when disabled, muted colours in the
    // normal and active states while desaturating. Empty for an unknown name.
    QIcon icon(const QString& name) const;
    // The image as it is in every state (the tab bar's check mark).
    static QIcon plainIcon(const QString& name);

    // One pixel's grey and its halfway-to-grey value, 8-bit channels; the
    // halfway value rounds to nearest.
    static int grey(int r, int g, int b) { return (11 * r + 16 * g + 5 * b) >> 5; }
    static int halfway(int channel, int grey) {
        return (32768 * channel + 32767 * grey + 32768) >> 16;
    }

private:
    bool m_desaturate = false;
};
