#pragma once
// The automatic-processing panel. Automatic processing is not built yet: the
// panel says so, is never active and so never takes files from the window.
//
// GUI thread only.

#include <QStringList>

#include "view/toolbase.h"

class AutoProcessor : public ToolBase {
    Q_OBJECT
public:
    explicit AutoProcessor(QWidget* parent = nullptr);

    // Whether opened files go to the panel's queue instead of a viewer.
    bool isActive() const { return false; }
    // Takes files to process; unused while the panel is never active.
    void queueFiles(const QStringList& paths) { m_queue << paths; }

public slots:
    void activate() override {}
    void deactivate() override {}
    // Stops a running job and empties the queue.
    void cancelProcessing() { m_queue.clear(); }

private:
    QStringList m_queue;
};
