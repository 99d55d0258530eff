#pragma once
// What the user chooses for one noise-filter run besides the profile: per
// channel (Y, Cr, Cb) how strongly noise is removed, how smooth the result
// may be and how much contrast the bands keep; the luminance unsharp mask;
// the colour samples through which strength varies by colour; and the tables
// derived from all of these and a noise profile, which the filter engine
// reads for every pixel. Stored as ".nzf" files and at the end of every
// profile file.
//
// Threads: settings are edited, read, written and their tables derived on
// one thread at a time (the GUI thread or a batch step). While a filter runs,
// its workers only read the derived tables; nothing may change the settings
// then.

#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/colour/jbinnedtable.h"
#include "core/colour/jlabcoord.h"
#include "core/jtypes.h"

class JNoiseTables;
class QDataStream;

// One colour through which the strength of each channel is scaled: for its
// own colour and for the extra colours the user picked near it (points).
struct JColorSample {
    JLabCoord color{0.0f, 0.0f, 0.0f};
    float factor[3] = {1.0f, 1.0f, 1.0f};        // multiplies the channel's strength
    float secondFactor[3] = {1.0f, 1.0f, 1.0f};  // stored and copied, used by no computation
    std::vector<JLabCoord> points;
};

class JFilterSettings {
public:
    static constexpr int32_t kChannels = 3;  // Y, Cr, Cb
    static constexpr int32_t kLevels = 5;
    // File tags: the one written, and the older one that lacks the halo switch.
    static constexpr int32_t kTag = 0x1238;
    static constexpr int32_t kTagWithoutHalos = 0x1237;
    static constexpr int32_t kFormatNumber = 20;

    // Factory values and one colour sample per colour-chart patch, in chart
    // order; preview rectangle (0, 0, 350, 350); the derived tables empty.
    JFilterSettings();
    ~JFilterSettings();
    JFilterSettings(const JFilterSettings&) = delete;
    JFilterSettings& operator=(const JFilterSettings&) = delete;

    // Factory values of every value, and no colour points; the samples and
    // their factors stay.
    void reset();
    void resetColorPoints();

    // Copies every value and the sample list, but neither the preview
    // rectangle nor the derived tables.
    void assign(const JFilterSettings& other);
    void assignColorSamples(const JFilterSettings& other);

    JRect<int32_t>& previewRect() { return m_previewRect; }
    const JRect<int32_t>& previewRect() const { return m_previewRect; }

    // Channel c is 0..2. Setters store without checking ranges.
    float strength(int32_t c) const { return m_strength[c]; }
    void setStrength(int32_t c, float v) { m_strength[c] = v; }
    float smoothness(int32_t c) const { return m_smoothness[c]; }
    void setSmoothness(int32_t c, float v) { m_smoothness[c] = v; }
    float contrast(int32_t c) const { return m_contrast[c]; }
    void setContrast(int32_t c, float v) { m_contrast[c] = v; }
    // 1 means no sharpening.
    float usmAmount() const { return m_usmAmount; }
    void setUsmAmount(float v) { m_usmAmount = v; }
    float usmRadius() const { return m_usmRadius; }
    void setUsmRadius(float v) { m_usmRadius = v; }
    bool suppressHalos() const { return m_suppressHalos; }
    void setSuppressHalos(bool v) { m_suppressHalos = v; }
    // Reset with the sharpening group; neither stored nor read by the engine.
    bool usmFindEdges() const { return m_usmFindEdges; }
    void setUsmFindEdges(bool v) { m_usmFindEdges = v; }
    // Five decomposition levels instead of four.
    bool filterCoarseNoise() const { return m_filterCoarseNoise; }
    void setFilterCoarseNoise(bool v) { m_filterCoarseNoise = v; }
    // Stored and copied; no computation reads it.
    int32_t extraOption() const { return m_extraOption; }
    void setExtraOption(int32_t v) { m_extraOption = v; }

    // Slider ranges: minimum, default (the middle for amount and radius) and maximum.
    static void strengthRange(int32_t c, float& min, float& def, float& max);
    static void smoothnessRange(float& min, float& def, float& max);
    static void contrastRange(float& min, float& def, float& max);
    static void usmAmountRange(float& min, float& def, float& max);
    static void usmRadiusRange(float& min, float& def, float& max);
    static void colorFactorRange(float& min, float& def, float& max);

    // The sample nearest to q by Lab distance, the earlier one on a tie;
    // null for an empty list. Pointers into the list stay valid until the
    // list changes (remove, assign, read).
    JColorSample* nearestColorSample(const JLabCoord& q);
    const JColorSample* nearestColorSample(const JLabCoord& q) const;
    // Adds q to the nearest sample's points unless it is there already;
    // returns that sample (null for an empty list).
    JColorSample* addColorPoint(const JLabCoord& q);
    // Removes the first sample whose colour equals the nearest sample's colour.
    void removeNearestColorSample(const JLabCoord& q);
    int32_t colorSampleCount() const { return int32_t(m_samples.size()); }
    // 0 <= i < colorSampleCount().
    const JColorSample& colorSample(int32_t i) const { return m_samples[size_t(i)]; }
    JColorSample& colorSample(int32_t i) { return m_samples[size_t(i)]; }

    // No sample scales channel c by more than 0.001 either way.
    bool isChannelNeutral(int32_t c) const;

    // The least fraction of a band that channel c keeps at a colour no sample
    // scales: 1 - strength, strengths above 1 acting as 1. The colour-strength
    // tables hold the same rule for the strength scaled by each sample.
    float keptFraction(int32_t c) const;

    // The derived tables, valid after computeTables. Indexed by Y, Cr, Cb.
    // colorStrengthTable: the least fraction of a band kept at a colour.
    const JBinnedTable& colorStrengthTable(int32_t c) const;
    // noiseTable: the squared noise threshold of channel c at level l (0..4).
    const JBinnedTable& noiseTable(int32_t c, int32_t l) const;
    // Derives every table from the values, the samples and a profile's
    // noise tables. Null counts as a profile without samples.
    void computeTables(const JNoiseTables* noise);

    // The stream form, tag 0x1238. write throws JEx when the stream fails.
    void write(QDataStream& s) const;
    // Reads any accepted version. On any failure (a wrong tag, a short or
    // damaged stream, values the filter cannot use) throws JEx "Invalid
    // filter settings file" and leaves the settings as they were. The
    // preview rectangle, usmFindEdges and the derived tables are not part
    // of the stream and stay; so does suppressHalos with the older tag.
    void read(QDataStream& s);
    // A whole ".nzf" file. save replaces the file only by a complete copy and
    // throws JEx when it cannot; load throws like read, or JEx "Error opening
    // %1: %2" when the file cannot be opened (JNotRegularFile for a pipe,
    // device or folder).
    void save(const QString& fileName) const;
    void load(const QString& fileName);

private:
    struct Tables;

    static float keptFractionOf(float strength);
    void readFields(QDataStream& s);
    bool valuesUsable() const;

    JRect<int32_t> m_previewRect{0, 0, 350, 350};
    float m_strength[kChannels];
    float m_smoothness[kChannels];
    float m_contrast[kChannels];
    float m_usmAmount;
    float m_usmRadius;
    bool m_suppressHalos;
    bool m_usmFindEdges;
    bool m_filterCoarseNoise;
    int32_t m_extraOption;
    std::vector<JColorSample> m_samples;
    std::unique_ptr<Tables> m_tables;  // on the heap: 18 tables of 4 KiB each
};
