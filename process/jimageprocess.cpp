/*
 * Runs one image through JImageSteps while holding what the steps share: the image, the profile,
 * the optional settings and the current step. Each step method records its step before the call
 * that may throw, and a result is stored once that call returns, so a failed load leaves the
 * earlier object in place.
 */
#include "process/jimageprocess.h"

#include "core/jex.h"
#include "core/jstatus.h"
#include "imageio/jimage.h"
#include "noise/jfiltersettings.h"
#include "noise/jnoiseprofile.h"
#include "noise/jprofilelibrary.h"

QString JImageProcess::stepText(Step step) {
    switch (step) {
        case Step::None:
            return QString();
        case Step::LoadingProfile:
            return JTR("loading profile");
        case Step::LoadingFilterSettings:
            return JTR("loading filter settings");
        case Step::LoadingImage:
            return JTR("loading image");
        case Step::CreatingProfile:
            return JTR("creating profile");
        case Step::Filtering:
            return JTR("filtering");
        case Step::Saving:
            return JTR("saving filtered image");
    }
    // Reached for a value that is none of the enumerators.
    return QString();
}

JImageProcess::JImageProcess(JStatus* status)
    : m_status(status), m_profile(std::make_unique<JNoiseProfile>()) {}

// Defined here, where the types held by the unique_ptrs are complete.
JImageProcess::~JImageProcess() = default;

void JImageProcess::loadProfile(const QString& path, JNoiseProfile::HowChosen howChosen,
                                bool usmDefaultZero) {
    m_step = Step::LoadingProfile;
    m_profile = JImageSteps::loadProfile(path, howChosen, usmDefaultZero);
}

// Copies into the existing profile object and leaves step() as it was.
void JImageProcess::useProfile(const JNoiseProfile& profile) {
    m_profile->assign(profile);
}

void JImageProcess::loadFilterSettings(const QString& path, bool usmDefaultZero) {
    m_step = Step::LoadingFilterSettings;
    m_settings = JImageSteps::loadFilterSettings(path, usmDefaultZero);
}

void JImageProcess::useFilterSettings(const JFilterSettings& settings) {
    // The copy is finished before the old settings are released, so passing this object's own
    // settings() works, and a throw keeps the old ones.
    auto copy = std::make_unique<JFilterSettings>();
    copy->assign(settings);
    m_settings = std::move(copy);
}

JFilterSettings& JImageProcess::settings() {
    return m_settings ? *m_settings : m_profile->filterSettings();
}

// Called before the step is set, so without an image step() still names the earlier one.
JImage& JImageProcess::openedImage() const {
    if (!m_image)
        throw JEx("Internal error: no image opened");
    return *m_image;
}

bool JImageProcess::open(const QString& path) {
    m_step = Step::LoadingImage;
    m_image = JImageSteps::open(path, false, m_status);
    // Null means cancelled, and an image opened earlier is gone by then.
    return m_image != nullptr;
}

QString JImageProcess::matchProfile(const JMatchCriteria& criteria,
                                    JProfileLibrary& library) const {
    return library.findProfile(openedImage().metadata(), criteria, nullptr);
}

bool JImageProcess::buildProfile(int32_t threads) {
    JImage& image = openedImage();
    m_step = Step::CreatingProfile;
    return JImageSteps::buildProfile(image, *m_profile, m_status, threads);
}

bool JImageProcess::filter(const JFilterRun& run) {
    JImage& image = openedImage();
    m_step = Step::Filtering;
    return JImageSteps::filter(image, *m_profile, settings(), run, m_status);
}

std::optional<JSaveReport> JImageProcess::save(const JOutputFormat& format, const QString& path,
                                               JSaveRules rules) {
    JImage& image = openedImage();
    m_step = Step::Saving;
    return JImageSteps::save(image, format, path, m_status, rules);
}
