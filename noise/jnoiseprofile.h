#pragma once
// The noise of one camera setting: its header of camera metadata, the noise
// samples it was measured from, its default filter settings, and the noise
// model derived from the samples. For each channel (Y, Cr, Cb) and each of
// the five decomposition levels the model holds the noise level as a function
// of colour twice: as a curve over the 72 colour-chart cells and as an
// 8 x 8 x 8 table over Y, Cr and Cb (JNoiseTables), which the filter
// settings turn into the engine's thresholds. Stored as ".nzp" files.
//
// Threads: a profile is built, changed, read and written on one thread at a
// time (the GUI thread or a batch step); it takes no locks. The filter engine
// never reads a profile, only the settings' derived tables.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/colour/jbinnedtable.h"
#include "core/colour/jpointinterpolator.h"
#include "noise/jfiltersettings.h"
#include "noise/jnoisesample.h"
#include "noise/jnoisetables.h"
#include "noise/jprofileheader.h"

class JColorChart;
class JByteStream;
class QDataStream;

class JNoiseProfile : public JNoiseTables {
public:
    // File tags: the current version and the two older ones still read.
    static constexpr int32_t kTagV2 = 0xAE02;
    static constexpr int32_t kTagV3 = 0xAE03;
    static constexpr int32_t kTagV4 = 0xAE04;
    static constexpr int32_t kFormatNumber = 20;

    // How the profile came to its image; progress texts name it.
    enum HowChosen : int32_t { ByMatching = 0, Reused = 1, ByUser = 2, ByProfiler = 3 };

    // No samples, an unset header, factory settings, and the 30 curves seeded
    // with one point per colour-chart patch.
    JNoiseProfile();
    ~JNoiseProfile();
    JNoiseProfile(const JNoiseProfile&) = delete;
    JNoiseProfile& operator=(const JNoiseProfile&) = delete;

    // Removes every sample and zeroes the model; header, path, name,
    // howChosen, settings and highestLevel stay.
    void clear();

    // ---- samples ----
    void appendSample(const JNoiseSample& s);
    // Keeps the larger of overlapping samples: an overlapping sample at least
    // as large as s refuses it (added false); smaller ones met before are
    // removed. Answers whether any sample was removed.
    bool addSample(const JNoiseSample& s, bool* added);
    // Every sample whose rectangle contains (x, y), its right and bottom
    // edges counted as inside.
    void removeSamplesAt(int32_t x, int32_t y);
    // The first sample containing (x, y) by the same test, or null. The
    // pointer is valid until the sample list changes.
    const JNoiseSample* sampleAt(int32_t x, int32_t y) const;
    // Removes the element s points at, when it is one of this profile's.
    void removeSample(const JNoiseSample* s);
    int32_t sampleCount() const { return int32_t(m_samples.size()); }
    // 0 <= i < sampleCount().
    const JNoiseSample& sample(int32_t i) const { return m_samples[size_t(i)]; }

    // Rebuilds the model from the samples. Levels no sample measured are
    // first filled into the samples as half the level below.
    void recompute();

    // ---- model; channel c 0..2, level l 0..4 ----
    const JBinnedTable& noiseTable(int32_t c, int32_t l) const override;
    const JPointInterpolator& noiseCurve(int32_t c, int32_t l) const;
    // Largest and smallest value of the channel's curves of levels 0 to 3.
    float maxNoise(int32_t c) const;
    float minNoise(int32_t c) const;
    // Sums over the levels of the tables' means: Y for luma, Cr and Cb for chroma.
    void noiseTotals(float* luma, float* chroma) const;
    // The highest level 1..4 at which some sample has a positive Y value, 0
    // when none; set by recompute.
    int32_t highestLevel() const { return m_highestLevel; }

    // ---- owned parts ----
    JFilterSettings& filterSettings() { return *m_settings; }
    const JFilterSettings& filterSettings() const { return *m_settings; }
    JProfileHeader& header() { return m_header; }
    const JProfileHeader& header() const { return m_header; }
    void setHeader(const JProfileHeader& h) { m_header.assign(h); }
    void clearHeader() { m_header.assign(JProfileHeader()); }
    // Stores the path and takes the name from its file name without the
    // last extension.
    void setPath(const QString& path);
    const QString& path() const { return m_path; }
    const QString& name() const { return m_name; }
    HowChosen howChosen() const { return m_howChosen; }
    void setHowChosen(HowChosen how) { m_howChosen = how; }
    // How a profile is named wherever the program shows which one is in use
    // (the window's caption, the filter's progress text): "[Auto matched:
    // name.nzp]" and the like, or "[New profile: unnamed.nzp]" for none or an
    // unnamed one.
    static QString chosenLabel(const JNoiseProfile* profile);
    static const JColorChart& colorChart();

    // Header, settings values, samples (model recomputed), path and howChosen.
    void assign(const JNoiseProfile& other);

    // ---- stored forms ----
    // The ".nzp" stream of the current version. Throws JEx when the stream fails.
    void write(QDataStream& s) const;
    // Reads any accepted version: header, samples, then the settings values.
    // On any failure throws JEx ("Invalid version or corrupted noise profile",
    // or the settings' "Invalid filter settings file" for a bad settings
    // block) and leaves the profile exactly as it was.
    void read(QDataStream& s);
    // A whole file; the path is set only on success. load throws like read
    // (also when the file cannot be opened; JNotRegularFile for a pipe, device
    // or folder); save replaces the file only by
    // a complete copy and throws JEx when it cannot.
    void load(const QString& fileName);
    void save(const QString& fileName);
    // read from a memory block without copying it.
    void loadFromBytes(const char* data, int32_t length);
    // The bytes write produces. Throws JEx when they would exceed 2 GiB,
    // which loadFromBytes cannot take back.
    QByteArray saveToBytes() const;
    // Only the header of a file of the two newest versions, into `header`,
    // whose fields without an entry keep their values. False, with `header`
    // unchanged, for any other tag, an unreadable or damaged file.
    [[nodiscard]] static bool readHeader(const QString& fileName, JProfileHeader& header);
    [[nodiscard]] static bool readHeader(QDataStream& s, JProfileHeader& header);

    // Replace the samples, and clear the header, by those of an old
    // little-endian "Version 1" file: 512 samples, one per colour cell.
    // Throws JEx "Not a valid Version 1 profile" for a wrong magic, a level
    // count outside 1..5, a negative or oversized pair count or a reference
    // colour whose cell holds no noise; the byte stream's JEx when the data
    // end early. On failure the profile is unchanged.
    void importV1(const QString& fileName);
    void importV1FromBytes(const char* data, int32_t length);

private:
    struct Model;

    void readV1(JByteStream& in, int64_t size);

    JProfileHeader m_header;
    QString m_path;
    QString m_name;
    HowChosen m_howChosen = ByUser;
    std::vector<JNoiseSample> m_samples;
    std::unique_ptr<Model> m_model;  // on the heap: 30 curves and 60 tables of 4 KiB
    std::unique_ptr<JFilterSettings> m_settings;
    int32_t m_highestLevel = 0;
};
