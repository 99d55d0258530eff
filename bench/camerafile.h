// A noisy camera TIFF for the benchmarks that start from a file: the noisy
// scene of flat cells (tests/support/noisyscene.h) at any size, 16 bits per
// channel, with the camera record of the file tests (EXIF, GPS, IPTC) and a
// made-up ICC block. Written row by row, so the image is never held whole.
#pragma once

#include <QByteArray>
#include <QString>
#include <random>
#include <vector>

#include "core/metadata/jimagemetadata.h"
#include "core/tiles/jimageadapter.h"
#include "imageio/jsaveoptions.h"
#include "imageio/jtiffwriter.h"
#include "tests/support/camerarecord.h"
#include "tests/support/noisyscene.h"

namespace benchfile {

// The scene's rows, made when the writer asks (in order); the noise of row y
// depends only on the seed and y.
class SceneRows : public JImageAdapter {
public:
    SceneRows(int32_t width, int32_t height, uint32_t seed)
        : m_width(width), m_height(height), m_seed(seed), m_row(size_t(width)) {}

    int32_t width() const override { return m_width; }
    int32_t height() const override { return m_height; }
    void readRow(int32_t y, int32_t x0, int32_t x1, JPixel16* dst) override {
        if (y != m_y) {
            std::mt19937 rng(m_seed * 2654435761u + uint32_t(y));
            std::normal_distribution<float> noise(0.0f, scene::kSigma);
            for (int32_t x = 0; x < m_width; ++x) {
                const scene::Rgb c = scene::kPalette[scene::colourOf(x, y)];
                m_row[size_t(x)] =
                    JPixel16{scene::to16(c.r + noise(rng)), scene::to16(c.g + noise(rng)),
                             scene::to16(c.b + noise(rng)), 65535};
            }
            m_y = y;
        }
        std::copy(m_row.begin() + x0, m_row.begin() + x1 + 1, dst);
    }
    void writeRow(int32_t, int32_t, int32_t, const JPixel16*) override {}

private:
    int32_t m_width, m_height;
    uint32_t m_seed;
    std::vector<JPixel16> m_row;
    int32_t m_y = -1;
};

// A made-up 3 kB block standing in for an ICC profile: its bytes are only
// carried.
inline QByteArray madeUpProfile() {
    QByteArray icc(3144, 0);
    for (int32_t i = 0; i < icc.size(); ++i)
        icc[i] = char(uint8_t(uint32_t(i) * 131u));
    return icc;
}

inline void writeCameraTiff(const QString& path, int32_t width, int32_t height, uint32_t seed) {
    JImageMetadata record;
    fillCameraRecord(record, madeUpProfile());
    JSaveInfo info;
    info.path = path;
    info.fileType = JImageFileType::TiffExif;
    info.depth = 16;
    info.setDefaults(record);
    info.saveICC = info.saveIPTC = info.saveGPS = true;
    SceneRows rows(width, height, seed);
    writeTiffFile(record, rows, info, nullptr);
}

}  // namespace benchfile
