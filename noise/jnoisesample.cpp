#include "noise/jnoisesample.h"

#include <QDataStream>
#include <algorithm>
#include <memory>

#include "core/colour/jcolor.h"
#include "core/jex.h"
#include "core/tiles/jpixelrect.h"
#include "noise/jincrrasterarith.h"
#include "noise/jincrrasterblur.h"
#include "noise/jincrrasterio.h"

namespace {
// Level l is measured when the smaller patch side exceeds this.
constexpr int32_t kLevelSide[JNoiseSample::kLevels] = {0, 14, 22, 38, 54};

// Converts a mean absolute band value to the noise level profiles store.
constexpr float kMeanAbsToNoise = 0.6875f;

// Single precision for one read or write, whatever the caller's stream uses:
// the stored form is 4-byte floats, and Qt writes 8-byte ones by default.
class SinglePrecisionScope {
public:
    explicit SinglePrecisionScope(QDataStream& s) : m_stream(s), m_old(s.floatingPointPrecision()) {
        s.setFloatingPointPrecision(QDataStream::SinglePrecision);
    }
    ~SinglePrecisionScope() { m_stream.setFloatingPointPrecision(m_old); }
    SinglePrecisionScope(const SinglePrecisionScope&) = delete;
    SinglePrecisionScope& operator=(const SinglePrecisionScope&) = delete;

private:
    QDataStream& m_stream;
    const QDataStream::FloatingPointPrecision m_old;
};

void refuseSmallPatch(int32_t w, int32_t h) {
    if (w < JNoiseSample::kMinSide || h < JNoiseSample::kMinSide)
        throw JEx(JTR("A noise sample needs a patch of at least %1 by %1 pixels inside the "
                      "image; this one is %2 by %3.")
                      .arg(JNoiseSample::kMinSide)
                      .arg(std::max(w, 0))
                      .arg(std::max(h, 0)));
}
}  // namespace

JNoiseSample::JNoiseSample() {
    for (auto& channel : noise)
        std::fill(std::begin(channel), std::end(channel), -1.0f);
}

int32_t JNoiseSample::measurableLevels(int32_t side) {
    if (side < kMinSide)
        return 0;
    int32_t levels = 0;
    for (int32_t l = 0; l < kLevels; ++l)
        levels += side > kLevelSide[l] ? 1 : 0;
    return levels;
}

void JNoiseSample::setMeansFromLab() {
    labToYCrCb(lab, meanY, meanCr, meanCb);
    labToRgb(lab, meanR, meanG, meanB);
}

void JNoiseSample::measure(JImageAdapter* source, const JRect<int32_t>& rect) {
    if (!source)
        throw JEx(JTR("No image to measure a noise sample on."));
    // A reversed rectangle is empty and stays so.
    JRect<int32_t> clipped = rect;
    clipped.intersect(JRect<int32_t>(0, 0, source->width(), source->height()));
    refuseSmallPatch(clipped.width(), clipped.height());

    // Measured into a copy, so a failure leaves this sample as it was.
    JNoiseSample result(*this);
    result.rect = clipped;
    {
        JPixelRect planes(3);
        planes.fill(*source, clipped);
        result.lab.set(planes.mean(planes.plane(0)), planes.mean(planes.plane(1)),
                       planes.mean(planes.plane(2)));
    }
    result.setMeansFromLab();
    JImageRegionAdapter patch(source, clipped);
    for (int32_t c = 0; c < kChannels; ++c)
        result.measureChannel(&patch, c);
    *this = result;
}

void JNoiseSample::measureChannel(JImageAdapter* patch, int32_t channel) {
    if (!patch)
        throw JEx(JTR("No image to measure a noise sample on."));
    if (channel < 0 || channel >= kChannels)
        throw JEx(JTR("Invalid noise channel %1").arg(channel));
    const int32_t w = patch->width(), h = patch->height();
    refuseSmallPatch(w, h);
    const int32_t levels = measurableLevels(std::min(w, h));

    // Declared in build order, so they are destroyed measuring operators
    // first, then bands and blurs, then the two source operators; each
    // operator's sources outlive it.
    JIncrRaster_AdapterToRGBX rgbx(patch, 0, w - 1);
    JIncrRaster_RGBXToYCrCb plane(&rgbx, channel);
    JIncrRaster* bandPtrs[kLevels] = {};
    JIncrRaster* blurPtrs[kLevels] = {};
    buildBandDecomposition(&plane, kLevels, bandPtrs, blurPtrs);
    std::unique_ptr<JIncrRaster> blurs[kLevels], bands[kLevels];
    for (int32_t l = 0; l < kLevels; ++l) {
        blurs[l].reset(blurPtrs[l]);
        bands[l].reset(bandPtrs[l]);
    }
    // Bands of levels the patch is too small for are built but never
    // computed. Every measuring operator acquires its rows before the first
    // is computed, so rows shared between levels are computed once.
    std::unique_ptr<JIncrRaster_MeanAbs> meters[kLevels];
    for (int32_t l = 0; l < levels; ++l)
        meters[l] = std::make_unique<JIncrRaster_MeanAbs>(bands[l].get());

    float measured[kLevels];
    std::fill(std::begin(measured), std::end(measured), -1.0f);
    for (int32_t l = 0; l < levels; ++l)
        measured[l] = meters[l]->mean() / kMeanAbsToNoise;
    std::copy(std::begin(measured), std::end(measured), noise[channel]);
}

void JNoiseSample::write(QDataStream& s) const {
    const SinglePrecisionScope single(s);
    s << lab.L << lab.a << lab.b;
    for (const auto& channel : noise)
        for (float v : channel)
            s << v;
}

void JNoiseSample::read(QDataStream& s) {
    const SinglePrecisionScope single(s);
    JNoiseSample result(*this);
    s >> result.lab.L >> result.lab.a >> result.lab.b;
    for (auto& channel : result.noise)
        for (float& v : channel)
            s >> v;
    if (s.status() != QDataStream::Ok)
        return;
    result.setMeansFromLab();
    *this = result;
}
