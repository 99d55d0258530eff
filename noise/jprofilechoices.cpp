// Choice tables of the profile header fields and the conversions between
// shutter speed, exposure compensation and temperature values and table rows.

#include <QCoreApplication>
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>

#include "core/jex.h"
#include "core/jutil.h"
#include "noise/jprofileheader.h"

namespace {

constexpr int32_t kShutterRows = 24;
constexpr int32_t kExposureRows = 25;
constexpr int32_t kTemperatureRows = 17;
constexpr float kShortestShutter = 0.000125f;  // 1/8000 s

// The seconds behind each shutter-speed row. The short times are exact
// doublings of 1/8000 s, the next three single-precision thirds.
const std::array<float, kShutterRows>& shutterSeconds() {
    static const std::array<float, kShutterRows> seconds = {kShortestShutter,
                                                            kShortestShutter * 2.0f,
                                                            kShortestShutter * 4.0f,
                                                            kShortestShutter * 8.0f,
                                                            kShortestShutter * 16.0f,
                                                            kShortestShutter * 32.0f,
                                                            kShortestShutter * 64.0f,
                                                            1.0f / 60.0f,
                                                            1.0f / 30.0f,
                                                            1.0f / 15.0f,
                                                            0.125f,
                                                            0.25f,
                                                            0.5f,
                                                            1.0f,
                                                            2.0f,
                                                            4.0f,
                                                            8.0f,
                                                            15.0f,
                                                            30.0f,
                                                            60.0f,
                                                            120.0f,
                                                            240.0f,
                                                            480.0f,
                                                            900.0f};
    return seconds;
}

// The stops behind each exposure row: the two-decimal numbers users see,
// not exact thirds.
constexpr std::array<float, kExposureRows> kExposureStops = {
    -3.0f, -2.67f, -2.5f, -2.33f, -2.0f, -1.67f, -1.5f, -1.33f, -1.0f, -0.67f, -0.5f, -0.33f, 0.0f,
    0.33f, 0.5f,   0.67f, 1.0f,   1.33f, 1.5f,   1.67f, 2.0f,   2.33f, 2.5f,   2.67f, 3.0f};

struct ProfileChoiceTables {
    ChoiceList illuminant;
    ChoiceList level;
    ChoiceList quality;
    ChoiceList multisampling;
    ChoiceList temperature;
    ChoiceList shutterSpeed;
    ChoiceList exposureComp;
    QStringList colorSpace;
    QStringList iso;
    QStringList megapixels;
};

std::atomic<bool> g_ready{false};

QString translated(const QString& label) {
    return QCoreApplication::translate("Calvora", label.toUtf8().constData());
}

ChoiceList numberedLabels(const char* const* labels, int32_t count) {
    ChoiceList list;
    list.reserve(size_t(count));
    for (int32_t i = 0; i < count; ++i)
        list.emplace_back(i, QString::fromLatin1(labels[i]));
    return list;
}

ProfileChoiceTables buildTables() {
    ProfileChoiceTables t;
    // A copy of the shell's light-source list as it stands; the shell rebuilds
    // its own lists when the language changes.
    t.illuminant = lightSourceChoices();
    t.level = {{1, JTR("Lowest")},
               {2, JTR("Low")},
               {3, JTR("Medium")},
               {4, JTR("High")},
               {5, JTR("Highest")}};
    t.quality = {{1, JTR("RAW/Tiff")},
                 {2, JTR("JPEG Fine")},
                 {3, JTR("JPEG Medium")},
                 {4, JTR("JPEG Coarse")}};
    t.multisampling = {{1, QStringLiteral("1X")},   {2, QStringLiteral("2X")},
                       {4, QStringLiteral("4X")},   {8, QStringLiteral("8X")},
                       {12, QStringLiteral("12X")}, {16, QStringLiteral("16X")}};
    // Row labels in the same form as a header's temperature text.
    for (int32_t i = 0; i < kTemperatureRows; ++i) {
        JProfileHeader h;
        h.temperature.set(JProfileHeader::temperatureFromIndex(i));
        t.temperature.emplace_back(i, translated(h.temperatureText()));
    }
    static const char* const kShutterLabels[kShutterRows] = {
        "1/8000", "1/4000", "1/2000", "1/1000", "1/500", "1/250", "1/125", "1/60",
        "1/30",   "1/15",   "1/8",    "1/4",    "1/2",   "1 sec", "2 sec", "4 sec",
        "8 sec",  "15 sec", "30 sec", "1 min",  "2 min", "4 min", "8 min", "15 min"};
    t.shutterSpeed = numberedLabels(kShutterLabels, kShutterRows);
    static const char* const kExposureLabels[kExposureRows] = {
        "-3.00 stops", "-2.67 stops", "-2.50 stops", "-2.33 stops", "-2.00 stops",
        "-1.67 stops", "-1.50 stops", "-1.33 stops", "-1.00 stops", "-0.67 stops",
        "-0.50 stops", "-0.33 stops", " 0.00 stops", "+0.33 stops", "+0.50 stops",
        "+0.67 stops", "+1.00 stops", "+1.33 stops", "+1.50 stops", "+1.67 stops",
        "+2.00 stops", "+2.33 stops", "+2.50 stops", "+2.67 stops", "+3.00 stops"};
    t.exposureComp = numberedLabels(kExposureLabels, kExposureRows);

    t.colorSpace = {"Adobe RGB",    "Apple RGB",   "Best RGB",       "Beta RGB",
                    "Bruce RGB",    "CIE RGB",     "ColorMatch RGB", "Don RGB",
                    "ECI RGB",      "EktaSpace",   "NTSC RGB",       "PAL/SECAM RGB",
                    "ProPhoto RGB", "SMPTE-C RGB", "sRGB",           "Wide Gamut RGB"};
    t.iso = {"6",    "12",   "25",   "50",   "100",  "125",  "160",  "200",  "250",
             "320",  "400",  "500",  "640",  "800",  "1000", "1200", "1600", "2000",
             "2400", "3200", "4000", "4800", "6400", "8000", "9600", "12800"};
    for (int32_t mp = 1; mp <= 20; ++mp)
        t.megapixels << QString::number(mp);
    for (int32_t mp : {25, 30, 35, 40, 45, 50, 60, 70, 80, 90, 100})
        t.megapixels << QString::number(mp);
    return t;
}

// Built on first use, not during static initialisation: labels go through the
// translation hook, and no translator exists before the program starts.
const ProfileChoiceTables& tables() {
    static const ProfileChoiceTables t = [] {
        ProfileChoiceTables built = buildTables();
        g_ready.store(true);
        return built;
    }();
    return t;
}

}  // namespace

void initProfileChoices() {
    (void)tables();
}
bool profileChoicesReady() {
    return g_ready.load();
}

const ChoiceList& illuminantChoices() {
    return tables().illuminant;
}
const ChoiceList& levelChoices() {
    return tables().level;
}
const ChoiceList& qualityChoices() {
    return tables().quality;
}
const ChoiceList& multisamplingChoices() {
    return tables().multisampling;
}
const ChoiceList& temperatureChoices() {
    return tables().temperature;
}
const ChoiceList& shutterSpeedChoices() {
    return tables().shutterSpeed;
}
const ChoiceList& exposureCompChoices() {
    return tables().exposureComp;
}
const QStringList& colorSpaceChoices() {
    return tables().colorSpace;
}
const QStringList& isoChoices() {
    return tables().iso;
}
const QStringList& megapixelsChoices() {
    return tables().megapixels;
}

int32_t JProfileHeader::shutterSpeedIndex(float seconds) {
    // Also catches NaN, which has no row.
    if (!(seconds >= kShortestShutter))
        return 0;
    // Single-precision log2, rounded: each row's nominal time lands on its row.
    float l = logf(seconds) / logf(2.0f);
    // An infinite time would overflow the rounding; log2 of the largest float
    // is below 128.
    if (l > 128.0f)
        l = 128.0f;
    return roundToInt(l) + 13;
}

float JProfileHeader::shutterSpeedFromIndex(int32_t index) {
    if (index < 0)
        return shutterSeconds().front();
    if (index >= kShutterRows)
        return shutterSeconds().back();
    return shutterSeconds()[size_t(index)];
}

int32_t JProfileHeader::exposureCompIndex(float stops) {
    // Nearest row; ties go to the lower row and NaN to row 0. Values beyond
    // the ends are brought to them first, so that huge or infinite values,
    // whose distances cannot beat the starting bound, still get the end row.
    stops = std::clamp(stops, kExposureStops.front(), kExposureStops.back());
    int32_t best = 0;
    float bestDistance = 1e38f;
    for (int32_t i = 0; i < kExposureRows; ++i) {
        const float d = std::fabs(stops - kExposureStops[size_t(i)]);
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return best;
}

float JProfileHeader::exposureCompFromIndex(int32_t index) {
    if (index < 0)
        return kExposureStops.front();
    if (index >= kExposureRows)
        return kExposureStops.back();
    return kExposureStops[size_t(index)];
}

int32_t JProfileHeader::temperatureIndex(float celsius) {
    if (std::isnan(celsius))
        return 0;
    if (celsius < -30.0f)
        return 0;
    if (celsius > 50.0f)
        return kTemperatureRows - 1;
    return roundToInt((celsius + 30.0f) / 5.0f);
}

float JProfileHeader::temperatureFromIndex(int32_t index) {
    // In float so that no index can overflow.
    return 5.0f * float(index) - 30.0f;
}
