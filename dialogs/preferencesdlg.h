#pragma once
// The preferences dialog, for now its image-cache page: the size of the tile
// cache and the folder of its scratch file. The folder is stored as soon as
// it is chosen (it survives Cancel); the cache size on OK. Both take effect at
// the next start, except during start-up, when the scratch-file retry uses
// them at once.
//
// GUI thread only; needs the application context. Built, run once and
// deleted by its caller.

#include <QDialog>

class JImageMetadata;
class QLabel;
class QPushButton;
class QSlider;

class PreferencesDlg : public QDialog {
    Q_OBJECT
public:
    explicit PreferencesDlg(QWidget* parent);

    // Loads the settings into the page, runs modally and writes back on OK.
    // `metadata` is the active image's record or null. True after OK.
    virtual bool run(const JImageMetadata* metadata);

    // The preferences editor that the Prompts seam calls: builds a dialog,
    // runs it and deletes it.
    static bool edit(QWidget* parent, const JImageMetadata* metadata);

public slots:
    virtual void memSlider_valueChanged(int value);
    virtual void tmpfileBtn_clicked();

private:
    QLabel* memLabel;
    QSlider* memSlider;
    QLabel* tmpfileLabel;
    QPushButton* tmpfileBtn;

    const JImageMetadata* imageMetadata = nullptr;
};
