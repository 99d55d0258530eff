#pragma once
// One image taken through the steps of JImageSteps by an unattended run (the
// batch engine, the automatic processing): it owns the document, the noise
// profile and the filter settings of that one image, made afresh for it, and
// knows which step it is in, so that a failure can be reported as "while
// loading image" and the like.
//
// Calling order: the profile (loadProfile, useProfile, or buildProfile after
// open) and the settings (loadFilterSettings or useFilterSettings; without
// either the profile's own settings are used) in any order, open, then
// filter, then save. A false answer means the status asked to cancel: the
// caller ends the image there. Every failure is a JEx (or whatever a lower
// layer let through); step() still names the step that failed.
//
// Threads: the calling thread only.

#include <QString>
#include <cstdint>
#include <memory>
#include <optional>

#include "process/jimagesteps.h"

class JFilterSettings;
class JImage;
class JMatchCriteria;
class JProfileLibrary;
class JStatus;

class JImageProcess {
public:
    enum class Step {
        None,
        LoadingProfile,
        LoadingFilterSettings,
        LoadingImage,
        CreatingProfile,
        Filtering,
        Saving,
    };

    // "loading profile", "loading filter settings", "loading image", "creating
    // profile", "filtering", "saving filtered image" (translated); "" for None.
    static QString stepText(Step step);

    // A new empty profile and no settings of its own; status (not owned, may
    // be null) is handed to every step.
    explicit JImageProcess(JStatus* status);
    ~JImageProcess();
    JImageProcess(const JImageProcess&) = delete;
    JImageProcess& operator=(const JImageProcess&) = delete;

    Step step() const { return m_step; }
    QString stepText() const { return stepText(m_step); }

    // The profile from a file, marked with how it was chosen.
    void loadProfile(const QString& path, JNoiseProfile::HowChosen howChosen, bool usmDefaultZero);
    // A copy of a profile already in use (its settings included).
    void useProfile(const JNoiseProfile& profile);
    // Settings from a file, used instead of the profile's own.
    void loadFilterSettings(const QString& path, bool usmDefaultZero);
    // A copy of settings already in use, used instead of the profile's own.
    void useFilterSettings(const JFilterSettings& settings);

    [[nodiscard]] bool open(const QString& path);
    // The library profile for the opened image's camera data, or "".
    QString matchProfile(const JMatchCriteria& criteria, JProfileLibrary& library) const;
    // Replaces the profile by one the automatic profiler makes from the image.
    // Scans on `threads` threads, as the filter uses workers.
    [[nodiscard]] bool buildProfile(int32_t threads = 1);
    [[nodiscard]] bool filter(const JFilterRun& run);
    // `rules` say what the save does with a link or a file at the path; what
    // the file holds less than the document, none when cancelled
    // (JImageSteps::save).
    [[nodiscard]] std::optional<JSaveReport> save(const JOutputFormat& format, const QString& path,
                                                  JSaveRules rules = {});

    // Null before open.
    JImage* image() const { return m_image.get(); }
    JNoiseProfile& profile() { return *m_profile; }
    // The settings the filter uses: the loaded or given ones, else the profile's.
    JFilterSettings& settings();

private:
    JImage& openedImage() const;

    JStatus* m_status;  // not owned
    Step m_step = Step::None;
    std::unique_ptr<JNoiseProfile> m_profile;     // never null
    std::unique_ptr<JFilterSettings> m_settings;  // null: the profile's own
    std::unique_ptr<JImage> m_image;
};
