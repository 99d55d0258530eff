/*
 * Ties one open image to its viewer, noise profile and filter settings. Asking for the settings
 * first also creates the profile, since they start as a copy of the profile's own; later calls
 * return the same objects.
 */
#include "view/imagerecord.h"

#include "imageio/jimage.h"
#include "noise/jfiltersettings.h"
#include "noise/jnoiseprofile.h"
#include "process/settings/appsettings.h"
#include "process/settings/settingskeys.h"
#include "view/imageviewer.h"

namespace {
// An unsharp-mask amount of 1 sharpens nothing.
constexpr float kNoSharpening = 1.0f;

bool sharpenNothingByDefault() {
    // Without a settings store the answer is no, and new objects keep their own sharpening.
    const AppSettings* store = appSettings();
    return store && store->readBoolEntry(SettingsKey::kUsmDefaultZero, false);
}
}  // namespace

ImageRecord::ImageRecord() = default;

ImageRecord::~ImageRecord() {
    // The viewer shows the document: it goes first.
    delete m_viewer.data();
    m_image.reset();
    m_profile.reset();
    m_filterSettings.reset();
}

void ImageRecord::setImage(std::unique_ptr<JImage> image) {
    m_image = std::move(image);
}

ImageViewer* ImageRecord::viewer() const {
    return m_viewer.data();
}

void ImageRecord::setViewer(ImageViewer* viewer) {
    m_viewer = viewer;
}

JNoiseProfile* ImageRecord::profile() {
    if (!m_profile) {
        auto profile = std::make_unique<JNoiseProfile>();
        if (sharpenNothingByDefault())
            profile->filterSettings().setUsmAmount(kNoSharpening);
        m_profile = std::move(profile);
    }
    return m_profile.get();
}

JFilterSettings* ImageRecord::filterSettings() {
    if (!m_filterSettings) {
        auto settings = std::make_unique<JFilterSettings>();
        settings->assign(profile()->filterSettings());
        // The preference may have changed since the profile was made: off then and on now gives
        // settings with amount 1, while the profile keeps its own.
        if (sharpenNothingByDefault())
            settings->setUsmAmount(kNoSharpening);
        m_filterSettings = std::move(settings);
    }
    return m_filterSettings.get();
}

JImageMetadata* ImageRecord::metadata() const {
    return m_image ? &m_image->metadata() : nullptr;
}
