// The noise model of a profile: samples in, per-colour noise curves and
// tables out.

#include "noise/jnoiseprofile.h"

#include <QFileInfo>
#include <algorithm>
#include <limits>

#include "core/colour/jcolor.h"
#include "core/jex.h"
#include "noise/jcolorchart.h"

// Holds the noise model behind a profile and builds it from measured samples. Samples gather in
// one list; recompute carries them into curves over the chart cells, then bins curves into tables
// over Y, Cr and Cb. Adding or removing a sample leaves curves and tables as they were, so the
// queries show the change only after recompute. The constructor seeds the curves with their
// points, which recompute relies on, and clear empties samples and model together.
struct JNoiseProfile::Model {
    // Noise of level l relative to level 0, and absolute noise, per chart cell...
    JPointInterpolator relativeCurves[kChannels][kLevels];
    JPointInterpolator absoluteCurves[kChannels][kLevels];
    // ...and binned over Y, Cr, Cb.
    JBinnedTable relativeTables[kChannels][kLevels];
    JBinnedTable absoluteTables[kChannels][kLevels];
};

namespace {

// Distance of two chart cells: lightness weighs two and a half times as much
// as the colour axes, as noise changes faster with tone than with hue.
double colorCellMetric(const JPointInterpolator::Point& p, const JPointInterpolator::Point& q) {
    // Scaling L in both points makes a lightness gap of 4 enter the distance as 10.
    const JLabCoord a(2.5f * p.x, p.y, p.z);
    const JLabCoord b(2.5f * q.x, q.y, q.z);
    return double(a.distanceSquared(b));
}

// Bins the 72 cell values of a curve into a table over Y, Cr, Cb.
void binCurve(const JPointInterpolator& curve, JBinnedTable& table) {
    table.reset();
    for (int32_t k = 0; k < curve.size(); ++k) {
        const JPointInterpolator::Point& p = curve.point(k);
        float y, cr, cb;
        labToYCrCb(JLabCoord(p.x, p.y, p.z), y, cr, cb);
        table.add(y, cr, cb, p.value);
    }
    table.finalize();
}

// With left 10 and right 20, both x = 10 and x = 20 are inside. Where two samples share an edge, a
// point on it belongs to both: sampleAt answers the one stored first, removeSamplesAt drops both.
bool containsInclusive(const JRect<int32_t>& r, int32_t x, int32_t y) {
    return r.left <= x && x <= r.right && r.top <= y && y <= r.bottom;
}

}  // namespace

JNoiseProfile::JNoiseProfile()
    : m_model(std::make_unique<Model>()), m_settings(std::make_unique<JFilterSettings>()) {
    clear();
    const JColorChart& chart = colorChart();
    for (int32_t c = 0; c < kChannels; ++c)
        for (int32_t l = 0; l < kLevels; ++l)
            for (JPointInterpolator* curve :
                 {&m_model->relativeCurves[c][l], &m_model->absoluteCurves[c][l]}) {
                curve->setMetric(&colorCellMetric);
                for (int32_t row = 0; row < chart.rows(); ++row)
                    for (int32_t col = 0; col < chart.columns(); ++col) {
                        // Every curve receives the patches in the same row-by-row order, so index
                        // k means the same chart cell in all of them. recompute pairs points of
                        // different curves by that index.
                        const JLabCoord p = chart.patch(row, col);
                        curve->addPoint(p.L, p.a, p.b);
                    }
            }
}

JNoiseProfile::~JNoiseProfile() = default;

const JColorChart& JNoiseProfile::colorChart() {
    return JColorChart::instance();
}

void JNoiseProfile::clear() {
    m_samples.clear();
    for (int32_t c = 0; c < kChannels; ++c)
        for (int32_t l = 0; l < kLevels; ++l) {
            m_model->relativeCurves[c][l].reset();
            m_model->absoluteCurves[c][l].reset();
            m_model->relativeTables[c][l].clear();
            m_model->absoluteTables[c][l].clear();
        }
}

void JNoiseProfile::appendSample(const JNoiseSample& s) {
    m_samples.push_back(s);
}

bool JNoiseProfile::addSample(const JNoiseSample& s, bool* added) {
    bool removed = false;
    for (auto it = m_samples.begin(); it != m_samples.end();) {
        if (!it->rect.intersects(s.rect)) {
            ++it;
            continue;
        }
        // On equal areas the stored sample wins. The two answers are independent: if s has area 50
        // and overlaps stored samples of 30 and then 80, the first is erased, the second refuses
        // s, and the result is true with added false.
        if (s.rect.area() <= it->rect.area()) {
            if (added)
                *added = false;
            return removed;
        }
        it = m_samples.erase(it);
        removed = true;
    }
    m_samples.push_back(s);
    if (added)
        *added = true;
    return removed;
}

void JNoiseProfile::removeSamplesAt(int32_t x, int32_t y) {
    std::erase_if(m_samples,
                  [&](const JNoiseSample& s) { return containsInclusive(s.rect, x, y); });
}

const JNoiseSample* JNoiseProfile::sampleAt(int32_t x, int32_t y) const {
    for (const JNoiseSample& s : m_samples)
        if (containsInclusive(s.rect, x, y))
            return &s;
    return nullptr;
}

void JNoiseProfile::removeSample(const JNoiseSample* s) {
    // Compares addresses, not contents, so a null pointer or a pointer to a copy removes nothing.
    // The loop must end right after the erase, which invalidates the iterator.
    for (auto it = m_samples.begin(); it != m_samples.end(); ++it)
        if (&*it == s) {
            m_samples.erase(it);
            return;
        }
}

void JNoiseProfile::recompute() {
    Model& m = *m_model;

    // 1. A level no sample measured in Y is filled, in every channel, with
    // half the level below; ascending, so two missing steps give a quarter.
    bool hasData[kLevels] = {};
    m_highestLevel = 0;
    for (int32_t i = 1; i < kLevels; ++i) {
        hasData[i] = std::any_of(m_samples.begin(), m_samples.end(),
                                 [&](const JNoiseSample& s) { return s.noise[0][i] > 0.0f; });
        if (hasData[i])
            m_highestLevel = i;
    }
    for (int32_t c = 0; c < kChannels; ++c)
        for (int32_t j = 1; j < kLevels; ++j) {
            if (hasData[j])
                continue;
            // With 0.8 at level 2 and no data above, level 3 becomes 0.4 and level 4 becomes 0.2.
            // A sample with exactly 0 at the level below keeps what it already holds here.
            for (JNoiseSample& s : m_samples)
                if (s.noise[c][j - 1] != 0.0f)
                    s.noise[c][j] = s.noise[c][j - 1] * 0.5f;
        }

    for (int32_t c = 0; c < kChannels; ++c) {
        // 2. Each level relative to level 0, averaged per cell.
        for (int32_t l = 0; l < kLevels; ++l) {
            JPointInterpolator& rel = m.relativeCurves[c][l];
            rel.clearValues();
            for (const JNoiseSample& s : m_samples) {
                const float a = s.noise[c][0], b = s.noise[c][l];
                // A positive a keeps the division defined, and a negative b is left out. Noise of
                // 4 at level 0 and 1 at level l gives the ratio 0.25; for l = 0 each accepted
                // sample gives 1.
                if (a > 0.0f && b >= 0.0f)
                    rel.accumulate(s.lab.L, s.lab.a, s.lab.b, b / a);
            }
            rel.finalize();
        }
        // 3. Level 0: the largest measurement per cell.
        JPointInterpolator& base = m.absoluteCurves[c][0];
        base.clearValues();
        for (const JNoiseSample& s : m_samples)
            if (s.noise[c][0] >= 0.0f)
                base.accumulateMax(s.lab.L, s.lab.a, s.lab.b, s.noise[c][0]);
        base.finalize();
        // 4. The other levels: level 0 scaled by the relative curve.
        for (int32_t l = 1; l < kLevels; ++l) {
            JPointInterpolator& abs = m.absoluteCurves[c][l];
            const JPointInterpolator& rel = m.relativeCurves[c][l];
            // The loop below runs over the seeded points, so it needs reset to keep them. A base
            // of 4 and a ratio of 0.25 store 1; the count only tells whether the ratio's cell was
            // measured, not how often.
            abs.reset();
            for (int32_t k = 0; k < abs.size(); ++k)
                abs.setPoint(k, base.point(k).value * rel.point(k).value,
                             rel.point(k).count > 0 ? 1 : 0);
        }
        // 5, 6. Tables of the relative curves and of level 0.
        for (int32_t l = 0; l < kLevels; ++l)
            binCurve(m.relativeCurves[c][l], m.relativeTables[c][l]);
        binCurve(base, m.absoluteTables[c][0]);
        // 7. The other levels as products of two tables, bin by bin.
        const JBinnedTable& base0 = m.absoluteTables[c][0];
        for (int32_t l = 1; l < kLevels; ++l) {
            JBinnedTable& t = m.absoluteTables[c][l];
            const JBinnedTable& rel = m.relativeTables[c][l];
            t.clear();
            for (int32_t k = 0; k < JBinnedTable::size(); ++k)
                t.setValue(k, rel.value(k) * base0.value(k));
        }
    }
}

const JBinnedTable& JNoiseProfile::noiseTable(int32_t c, int32_t l) const {
    return m_model->absoluteTables[c][l];
}

const JPointInterpolator& JNoiseProfile::noiseCurve(int32_t c, int32_t l) const {
    return m_model->absoluteCurves[c][l];
}

float JNoiseProfile::maxNoise(int32_t c) const {
    // Starts at the lowest finite float; numeric_limits::min() is a small positive number and
    // would hide a maximum of zero.
    float v = -std::numeric_limits<float>::max();
    for (int32_t l = 0; l < 4; ++l)
        v = std::max(v, m_model->absoluteCurves[c][l].maxValue());
    return v;
}

float JNoiseProfile::minNoise(int32_t c) const {
    float v = std::numeric_limits<float>::max();
    for (int32_t l = 0; l < 4; ++l)
        v = std::min(v, m_model->absoluteCurves[c][l].minValue());
    return v;
}

void JNoiseProfile::noiseTotals(float* luma, float* chroma) const {
    float y = 0.0f, crcb = 0.0f;
    for (int32_t l = 0; l < kLevels; ++l) {
        y += m_model->absoluteTables[0][l].mean();
        // Cr and Cb are added, not averaged: means of 0.2 and 0.3 at each of the five levels give
        // a chroma total of 2.5.
        crcb += m_model->absoluteTables[1][l].mean() + m_model->absoluteTables[2][l].mean();
    }
    if (luma)
        *luma = y;
    if (chroma)
        *chroma = crcb;
}

void JNoiseProfile::setPath(const QString& path) {
    m_path = path;
    // Only the last extension goes: "cam.iso400.nzp" gives "cam.iso400". chosenLabel puts ".nzp"
    // back.
    m_name = QFileInfo(path).completeBaseName();
}

void JNoiseProfile::assign(const JNoiseProfile& o) {
    // Without this test, clear would empty the very samples that are about to be copied.
    if (&o == this)
        return;
    clear();
    m_header.assign(o.m_header);
    m_settings->assign(*o.m_settings);
    m_samples = o.m_samples;
    // The model itself is not copied but rebuilt, so the samples must be in place first.
    recompute();
    setPath(o.m_path);
    m_howChosen = o.m_howChosen;
}

QString JNoiseProfile::chosenLabel(const JNoiseProfile* profile) {
    if (!profile || profile->name().isEmpty())
        return JTR("[New profile: unnamed.nzp]");
    QString prefix;
    switch (profile->howChosen()) {
        case ByMatching:
            prefix = JTR("Auto matched:");
            break;
        case Reused:
            prefix = JTR("Using previous:");
            break;
        default:  // by the user or by the automatic profiler
            prefix = JTR("User selected:");
            break;
    }
    // The two-argument arg fills both places in one pass, so a profile name that contains "%1" or
    // "%2" is shown as it is; chained calls would substitute into it.
    return QStringLiteral("[%1 %2.nzp]").arg(prefix, profile->name());
}
