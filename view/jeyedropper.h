#pragma once
// Reports the mean L*a*b* colour of the 5 x 5 image block under a click (the
// noise-filter panel's colour-specific controls).
//
// Threads: GUI thread only.

#include "core/colour/jlabcoord.h"
#include "view/jmousetool.h"

class JRaster;

class JEyeDropper : public JMouseTool {
    Q_OBJECT
public:
    JEyeDropper();

    // Every press samples, whatever the button.
    void press(int32_t x, int32_t y, JViewport& viewport) override;
    void doubleClick(int32_t, int32_t, JViewport&) override {}

    // The mean colour of the 5 x 5 block centred on (x, y), moved inside the
    // raster at its edges; only pixels inside the raster count, so a raster
    // smaller than the block gives the mean of what there is.
    static JLabCoord sampleAt(const JRaster& raster, int32_t x, int32_t y);

signals:
    void sampled(const JLabCoord& colour);
};
