#pragma once
// The TIFF and JPEG save-option dialogs. editOptions() lets the user edit an
// options record; it also honours the "Show next time" preference: while the
// user has switched a dialog off, a call that does not force it returns true
// at once with the options as they are.
//
// A dialog keeps nothing between calls, so one object can serve many saves.
// Threads: GUI thread only. Owned by its caller (or its Qt parent).

#include <QDialog>

#include "imageio/jsaveoptions.h"

class QCheckBox;
class QGridLayout;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QRadioButton;
class QSlider;
class QSpacerItem;

class TiffOptionsDlg : public QDialog {
    Q_OBJECT
public:
    explicit TiffOptionsDlg(QWidget* parent = nullptr, const char* name = nullptr,
                            bool modal = false, Qt::WindowFlags flags = {});

    // True when the options are to be used (accepted, or not shown at all);
    // false after Cancel. `options` changes only when the dialog was shown
    // and accepted; then "tiffopts/show_again" takes the box's state.
    virtual bool editOptions(TiffOptions& options, bool forceShow);
    // Adds the What's This button and the help texts; called once.
    virtual void init();

    // Record to controls and back; public so that tests can check the
    // mapping without a modal run.
    void loadFields(const TiffOptions& options);
    void storeFields(TiffOptions& options) const;

    QGroupBox* fileFormatGroup;
    QRadioButton* rbtnTiffExif;
    QRadioButton* rbtnTiffEP;
    QRadioButton* rbtnTiff;
    QRadioButton* rbtnSameFormat;
    QGroupBox* metadataGroup;
    QCheckBox* chkIPTC;
    QCheckBox* chkGPS;
    QCheckBox* chkICCProfile;
    QGroupBox* pixelTypeGroup;
    QRadioButton* rbtnRGB;
    QRadioButton* rbtnGrayscale;
    QRadioButton* rbtnSamePixel;
    QGroupBox* channelDepthGroup;
    QRadioButton* rbtn8Bit;
    QRadioButton* rbtn16Bit;
    QRadioButton* rbtnSameDepth;
    QCheckBox* chkShowAgain;
    QPushButton* buttonOk;
    QPushButton* buttonCancel;

protected:
    QGridLayout* TiffOptionsDlgLayout;
    QHBoxLayout* buttonLayout;
    QSpacerItem* spacer1;
    QSpacerItem* spacer2;

protected slots:
    virtual void languageChange();
};

class JpegOptionsDlg : public QDialog {
    Q_OBJECT
public:
    explicit JpegOptionsDlg(QWidget* parent = nullptr, const char* name = nullptr,
                            bool modal = false, Qt::WindowFlags flags = {});

    // As TiffOptionsDlg::editOptions, with "jpegopts/show_again".
    virtual bool editOptions(JpegOptions& options, bool forceShow);

    void loadFields(const JpegOptions& options);
    void storeFields(JpegOptions& options) const;

    QGroupBox* pixelTypeGroup;
    QRadioButton* rbtnRGB;
    QRadioButton* rbtnGrayscale;
    QRadioButton* rbtnSamePixel;
    QGroupBox* metadataGroup;
    QCheckBox* chkExif;
    QCheckBox* chkIPTC;
    QCheckBox* chkGPS;
    QCheckBox* chkICCProfile;
    QGroupBox* qualityGroup;
    QSlider* compressSlider;
    QLabel* textLabel1_2;
    QLabel* compressLbl;
    QLabel* textLabel1;
    QCheckBox* chkShowAgain;
    QPushButton* buttonOk;
    QPushButton* buttonCancel;

public slots:
    virtual void compressSlider_valueChanged(int value);
    virtual void init();

protected:
    QGridLayout* JpegOptionsDlgLayout;
    QHBoxLayout* buttonLayout;
    QSpacerItem* spacer1;
    QSpacerItem* spacer2;

protected slots:
    virtual void languageChange();

private:
    // The GPS box cannot be changed: it shows whether the position is
    // written (JpegOptions::writesGps), which also takes the EXIF box, and
    // OK stores the loaded choice unchanged.
    void showGps();
    bool m_saveGps = true;
};
