/*
 * Keeps the adjustable values of the noise filter, turns them into the lookup tables that
 * filtering reads, and saves and restores them as a binary stream. Values per channel are joined
 * by a list of colour samples, each with its own factors and the colours picked for it. Only
 * computeTables() fills the tables, combining the present values with a profile's noise, so it has
 * to run again after values, samples or the profile change; assigning and reading leave the tables
 * alone. Reading goes through a scratch object that is checked before it replaces anything.
 */
#include "noise/jfiltersettings.h"

#include <QDataStream>
#include <QFile>
#include <algorithm>
#include <cmath>

#include "core/colour/jcolor.h"
#include "core/io/jqt3stream.h"
#include "core/io/jsavefile.h"
#include "core/io/jstreamdevice.h"
#include "core/jex.h"
#include "noise/jcolorchart.h"
#include "noise/jnoisetables.h"

// computeTables() uses the same c and l to index this class's tables and those of JNoiseTables, so
// the counts must agree.
static_assert(JFilterSettings::kChannels == JNoiseTables::kChannels &&
              JFilterSettings::kLevels == JNoiseTables::kLevels);

// Derived data: neither copied by assign() nor written to the stream. strength holds the fraction
// of a band to keep at a colour, noise the scaled square of the expected noise per channel and
// level.
struct JFilterSettings::Tables {
    JBinnedTable strength[kChannels];
    JBinnedTable noise[kChannels][kLevels];
};

namespace {

// strengthRange() repeats these numbers as literals, so a change here has to be made there too.
constexpr float kFactoryStrength[3] = {0.55f, 0.75f, 0.75f};
constexpr float kFactorySmoothness = 3.0f;
constexpr float kFactoryContrast = 1.0f;
constexpr float kFactoryUsmAmount = 1.6f;
constexpr float kFactoryUsmRadius = 1.2f;
constexpr int32_t kFactoryExtraOption = 3;
// A factor this close to 1 leaves its channel neutral.
constexpr float kNeutralTolerance = 0.001f;
// Each sample in the stream takes at least its colour, six factors and the
// point count; each point three floats.
constexpr int64_t kSampleBytes = 40;
constexpr int64_t kPointBytes = 12;

QString invalidFileText() {
    return JTR("Invalid filter settings file");
}

// Of these tags only kTagWithoutHalos changes the layout readFields() expects; the others are
// parsed alike.
bool acceptedTag(int32_t tag) {
    return tag == JFilterSettings::kTagWithoutHalos || tag == JFilterSettings::kTag ||
           tag == 0x1299 || tag == 0x1300;
}

bool finite(const JLabCoord& c) {
    return std::isfinite(c.L) && std::isfinite(c.a) && std::isfinite(c.b);
}

void addAt(JBinnedTable& t, const JLabCoord& lab, float v) {
    float y, cr, cb;
    labToYCrCb(lab, y, cr, cb);
    t.add(y, cr, cb, v);
}

}  // namespace

// Starts with one sample per chart patch, row by row. That order matters later: between equally
// near samples the earlier one wins.
JFilterSettings::JFilterSettings() : m_tables(std::make_unique<Tables>()) {
    const JColorChart& chart = JColorChart::instance();
    m_samples.reserve(size_t(chart.rows() * chart.columns()));
    for (int32_t row = 0; row < chart.rows(); ++row)
        for (int32_t col = 0; col < chart.columns(); ++col) {
            JColorSample s;
            s.color = chart.patch(row, col);
            m_samples.push_back(std::move(s));
        }
    reset();
}

// Defined here because unique_ptr can delete Tables only where the struct is complete.
JFilterSettings::~JFilterSettings() = default;

// Restores the values and drops the picked colours, but leaves the sample list with its colours
// and factors as it is.
void JFilterSettings::reset() {
    for (int32_t c = 0; c < kChannels; ++c) {
        m_strength[c] = kFactoryStrength[c];
        m_smoothness[c] = kFactorySmoothness;
        m_contrast[c] = kFactoryContrast;
    }
    m_usmAmount = kFactoryUsmAmount;
    m_usmRadius = kFactoryUsmRadius;
    m_suppressHalos = true;
    m_usmFindEdges = false;
    m_filterCoarseNoise = false;
    m_extraOption = kFactoryExtraOption;
    resetColorPoints();
}

void JFilterSettings::resetColorPoints() {
    for (JColorSample& s : m_samples)
        s.points.clear();
}

void JFilterSettings::assign(const JFilterSettings& o) {
    // std::copy must not be given a destination that starts inside its own source range, which
    // self-assignment would do.
    if (&o == this)
        return;
    std::copy(o.m_strength, o.m_strength + kChannels, m_strength);
    std::copy(o.m_smoothness, o.m_smoothness + kChannels, m_smoothness);
    std::copy(o.m_contrast, o.m_contrast + kChannels, m_contrast);
    m_usmAmount = o.m_usmAmount;
    m_usmRadius = o.m_usmRadius;
    m_suppressHalos = o.m_suppressHalos;
    m_usmFindEdges = o.m_usmFindEdges;
    m_filterCoarseNoise = o.m_filterCoarseNoise;
    m_extraOption = o.m_extraOption;
    assignColorSamples(o);
}

void JFilterSettings::assignColorSamples(const JFilterSettings& o) {
    // Replaces the whole list, so pointers got earlier from nearestColorSample() or
    // addColorPoint() no longer hold.
    if (&o != this)
        m_samples = o.m_samples;
}

// The ranges here and below are not enforced by read(): valuesUsable() would accept a smoothness
// of 20, for instance.
void JFilterSettings::strengthRange(int32_t c, float& min, float& def, float& max) {
    min = 0.0f;
    def = c == 0 ? 0.55f : 0.75f;
    max = 1.0f;
}
void JFilterSettings::smoothnessRange(float& min, float& def, float& max) {
    min = 0.0f;
    def = 3.0f;
    max = 8.0f;
}
void JFilterSettings::contrastRange(float& min, float& def, float& max) {
    min = 0.5f;
    def = 1.0f;
    max = 1.5f;
}
void JFilterSettings::usmAmountRange(float& min, float& def, float& max) {
    min = 1.0f;
    max = 5.0f;
    // The midpoint, (1 + 5) / 2 = 3; reset() does not use it but takes kFactoryUsmAmount.
    def = (min + max) * 0.5f;
}
void JFilterSettings::usmRadiusRange(float& min, float& def, float& max) {
    min = 0.4f;
    max = 3.0f;
    def = (min + max) * 0.5f;
}
void JFilterSettings::colorFactorRange(float& min, float& def, float& max) {
    min = 0.0f;
    def = 1.0f;
    max = 2.0f;
}

// Linear search; null when there are no samples. The strict comparison keeps the first of several
// equally near samples.
const JColorSample* JFilterSettings::nearestColorSample(const JLabCoord& q) const {
    const JColorSample* best = nullptr;
    float bestDistance = 1e38f;
    for (const JColorSample& s : m_samples) {
        const float d = s.color.distance(q);
        if (d < bestDistance) {
            bestDistance = d;
            best = &s;
        }
    }
    return best;
}

JColorSample* JFilterSettings::nearestColorSample(const JLabCoord& q) {
    return const_cast<JColorSample*>(std::as_const(*this).nearestColorSample(q));
}

// Attaches q to the sample nearest to it, so the colour takes that sample's factors in
// computeTables(). An exactly equal point is not stored twice. The returned pointer leads into
// m_samples and lasts only until that list changes.
JColorSample* JFilterSettings::addColorPoint(const JLabCoord& q) {
    JColorSample* s = nearestColorSample(q);
    if (!s)
        return nullptr;
    if (std::find(s->points.begin(), s->points.end(), q) == s->points.end())
        s->points.push_back(q);
    return s;
}

void JFilterSettings::removeNearestColorSample(const JLabCoord& q) {
    const JColorSample* nearest = nearestColorSample(q);
    if (!nearest)
        return;
    // Copied by value, since erasing shifts the elements that nearest points into. The sample goes
    // with its factors and points, and just one is erased even if others share its colour.
    const JLabCoord colour = nearest->color;
    const auto it = std::find_if(m_samples.begin(), m_samples.end(),
                                 [&](const JColorSample& s) { return s.color == colour; });
    if (it != m_samples.end())
        m_samples.erase(it);
}

// True also for an empty list. With the tolerance of 0.001 a factor of 1.0005 counts as neutral,
// 1.002 does not.
bool JFilterSettings::isChannelNeutral(int32_t c) const {
    return std::none_of(m_samples.begin(), m_samples.end(), [&](const JColorSample& s) {
        return std::fabs(s.factor[c] - 1.0f) > kNeutralTolerance;
    });
}

// A strength of 0.55 keeps 0.45 of the band. The clamp matters once a colour factor is multiplied
// in: 0.75 * 2 = 1.5 acts as 1 and keeps 0, never a negative fraction.
float JFilterSettings::keptFractionOf(float strength) {
    return 1.0f - std::clamp(strength, 0.0f, 1.0f);
}

float JFilterSettings::keptFraction(int32_t c) const {
    return keptFractionOf(m_strength[c]);
}

const JBinnedTable& JFilterSettings::colorStrengthTable(int32_t c) const {
    return m_tables->strength[c];
}

const JBinnedTable& JFilterSettings::noiseTable(int32_t c, int32_t l) const {
    return m_tables->noise[c][l];
}

void JFilterSettings::computeTables(const JNoiseTables* noise) {
    for (int32_t c = 0; c < kChannels; ++c) {
        JBinnedTable& t = m_tables->strength[c];
        t.reset();
        auto keep = [&](const JColorSample& s) {
            return keptFractionOf(m_strength[c] * s.factor[c]);
        };
        // Picked colours first, with the colour of the sample they belong to...
        for (const JColorSample& s : m_samples) {
            const float v = keep(s);
            for (const JLabCoord& p : s.points)
                addAt(t, p, v);
            // The sample's own colour is added once, however many points it has. This also fills
            // its bin, so the second pass skips it.
            if (!s.points.empty())
                addAt(t, s.color, v);
        }
        // ...then every sample where nothing has reached its bin yet.
        for (const JColorSample& s : m_samples) {
            float y, cr, cb;
            labToYCrCb(s.color, y, cr, cb);
            // Tested against the table as it grows: of two samples without points that share a
            // bin, only the earlier one counts.
            if (!t.isFilled(y, cr, cb))
                t.add(y, cr, cb, keep(s));
        }
        t.finalize();
    }

    static const JBinnedTable kSilent;  // a profile without samples: no noise anywhere
    for (int32_t c = 0; c < kChannels; ++c) {
        const long double scale = static_cast<long double>(m_smoothness[c]) * 1.5L;
        for (int32_t l = 0; l < kLevels; ++l) {
            const JBinnedTable& n = noise ? noise->noiseTable(c, l) : kSilent;
            JBinnedTable& t = m_tables->noise[c][l];
            t.clear();
            for (int32_t i = 0; i < JBinnedTable::size(); ++i) {
                const long double v = n.value(i);
                // With smoothness 3 the scale is 4.5, so a noise of 0.01 gives 0.0001 * 4.5 =
                // 0.00045. The added 1e-8 keeps the entry above zero where the noise or the
                // smoothness is 0.
                t.setValue(i, float(v * v * scale + 1e-8L));
            }
        }
    }
}

// ---- stream and file ----

void JFilterSettings::write(QDataStream& s) const {
    JQt3Writer w(s);
    w.writeInt32(kTag);
    w.writeInt32(kFormatNumber);
    for (int32_t c = 0; c < kChannels; ++c) {
        w.writeFloat(m_strength[c]);
        w.writeFloat(m_smoothness[c]);
        w.writeFloat(m_contrast[c]);
    }
    w.writeFloat(m_usmAmount);
    w.writeFloat(m_usmRadius);
    w.writeInt32(m_suppressHalos ? 1 : 0);
    w.writeInt32(m_filterCoarseNoise ? 1 : 0);
    w.writeInt32(m_extraOption);
    w.writeInt32(int32_t(m_samples.size()));
    for (const JColorSample& cs : m_samples) {
        w.writeFloat(cs.color.L);
        w.writeFloat(cs.color.a);
        w.writeFloat(cs.color.b);
        for (int32_t c = 0; c < kChannels; ++c) {
            w.writeFloat(cs.factor[c]);
            w.writeFloat(cs.secondFactor[c]);
        }
        w.writeInt32(int32_t(cs.points.size()));
        for (const JLabCoord& p : cs.points) {
            w.writeFloat(p.L);
            w.writeFloat(p.a);
            w.writeFloat(p.b);
        }
    }
    w.check();
}

void JFilterSettings::read(QDataStream& s) {
    // Into a copy first: a bad stream must leave these settings untouched.
    JFilterSettings parsed;
    // Seeds the copy with the present values, so a field the stream lacks, such as the halo flag
    // under kTagWithoutHalos, keeps its present setting.
    parsed.assign(*this);
    parsed.readFields(s);
    const bool findEdges = m_usmFindEdges;
    assign(parsed);
    m_usmFindEdges = findEdges;
}

// Overwrites members while it parses, so a failure midway leaves a mixture; read() therefore calls
// it on a scratch object only.
void JFilterSettings::readFields(QDataStream& s) {
    JQt3Reader r(s, invalidFileText());
    const int32_t tag = r.readInt32();
    if (!acceptedTag(tag))
        r.fail();
    r.readInt32();  // format number
    for (int32_t c = 0; c < kChannels; ++c) {
        m_strength[c] = r.readFloat();
        m_smoothness[c] = r.readFloat();
        m_contrast[c] = r.readFloat();
    }
    m_usmAmount = r.readFloat();
    m_usmRadius = r.readFloat();
    if (tag != kTagWithoutHalos)
        m_suppressHalos = r.readInt32() != 0;
    m_filterCoarseNoise = r.readInt32() != 0;
    m_extraOption = r.readInt32();
    const int32_t count = r.readInt32();
    // Samples vary in size with their points, so the count is checked against the smallest one: 3
    // + 6 + 1 values of 4 bytes make 40.
    r.requireItems(count, kSampleBytes);
    std::vector<JColorSample> samples;
    for (int32_t i = 0; i < count; ++i) {
        JColorSample cs;
        cs.color.L = r.readFloat();
        cs.color.a = r.readFloat();
        cs.color.b = r.readFloat();
        for (int32_t c = 0; c < kChannels; ++c) {
            cs.factor[c] = r.readFloat();
            cs.secondFactor[c] = r.readFloat();
        }
        const int32_t points = r.readInt32();
        // Must precede the reserve: a negative count cast to size_t would become an enormous size.
        r.requireItems(points, kPointBytes);
        cs.points.reserve(size_t(points));
        for (int32_t p = 0; p < points; ++p) {
            const float L = r.readFloat();
            const float a = r.readFloat();
            const float b = r.readFloat();
            cs.points.emplace_back(L, a, b);
        }
        samples.push_back(std::move(cs));
    }
    m_samples = std::move(samples);
    // Comes last because it examines the members, including the samples just moved in.
    if (!valuesUsable())
        r.fail();
}

// Values the filter would turn into amplified noise, undefined pixels or a
// sharpening kernel of no width are refused: a negative strength raises the
// kept fraction of pure noise above the whole band, a negative smoothness
// makes every threshold negative, a negative contrast inverts the bands.
// Strengths above 1 act as 1 and are kept.
bool JFilterSettings::valuesUsable() const {
    for (int32_t c = 0; c < kChannels; ++c) {
        if (!(m_strength[c] >= 0.0f && std::isfinite(m_strength[c])))
            return false;
        if (!(m_smoothness[c] >= 0.0f && std::isfinite(m_smoothness[c])))
            return false;
        if (!(m_contrast[c] >= 0.0f && std::isfinite(m_contrast[c])))
            return false;
    }
    // Any finite amount passes, as JDenoiser leaves sharpening out below kMinSharpenAmount.
    if (!std::isfinite(m_usmAmount))
        return false;
    if (!(m_usmRadius > 0.0f && std::isfinite(m_usmRadius)))
        return false;
    for (const JColorSample& s : m_samples) {
        if (!finite(s.color))
            return false;
        // Negative factors may pass, since keptFractionOf() clamps the product to 0 and keeps the
        // whole band. An infinite one may not: times a strength of 0 it gives NaN, which the clamp
        // lets through.
        for (float f : s.factor)
            if (!std::isfinite(f))
                return false;
        for (const JLabCoord& p : s.points)
            if (!finite(p))
                return false;
    }
    return true;
}

void JFilterSettings::save(const QString& fileName) const {
    saveStreamAtomically(fileName, [this](QDataStream& s) { write(s); });
}

// The tables still reflect the old values afterwards; computeTables() must follow before
// filtering.
void JFilterSettings::load(const QString& fileName) {
    QFile file;
    openRegularFile(file, fileName);
    QDataStream s(&file);
    read(s);
}
