#pragma once
// One image that the main window has open: its document, the viewer that
// shows it, and the noise profile and filter settings that the tool panels
// build for it, made on first use.
//
// Threads: GUI thread only. Ownership: the record owns all four. The viewer
// lives in an image stack's page holder but dies with the record; should the
// Qt tree delete it first, the record notices.

#include <QPointer>
#include <memory>

class ImageViewer;
class JFilterSettings;
class JImage;
class JImageMetadata;
class JNoiseProfile;

class ImageRecord {
public:
    ImageRecord();
    ~ImageRecord();
    ImageRecord(const ImageRecord&) = delete;
    ImageRecord& operator=(const ImageRecord&) = delete;

    JImage* image() const { return m_image.get(); }
    void setImage(std::unique_ptr<JImage> image);
    ImageViewer* viewer() const;
    // The record takes the viewer over, to delete it with itself.
    void setViewer(ImageViewer* viewer);

    // A new empty profile on the first call; with "misc/usm_default_zero" set
    // at that moment its settings sharpen nothing (amount 1).
    JNoiseProfile* profile();
    // On the first call a copy of the profile's settings (the preview
    // rectangle aside), under the same sharpening rule.
    JFilterSettings* filterSettings();
    // The image's metadata record; null without an image.
    JImageMetadata* metadata() const;

private:
    std::unique_ptr<JImage> m_image;
    QPointer<ImageViewer> m_viewer;
    std::unique_ptr<JNoiseProfile> m_profile;
    std::unique_ptr<JFilterSettings> m_filterSettings;
};
