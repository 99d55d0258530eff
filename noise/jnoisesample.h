#pragma once
// One measured noise sample: a small uniform patch of an image with its mean
// colour and the noise of its Y, Cr and Cb channels at the five scales of the
// filter's band decomposition. Noise profiles are built from lists of them and
// store them in a fixed 72-byte form.
//
// A plain value type. Threads: one thread at a time measures or reads a
// sample; copies may then be read anywhere. measure builds a private operator
// graph and computes it on the calling thread.

#include <cstdint>

#include "core/colour/jlabcoord.h"
#include "core/jtypes.h"
#include "core/tiles/jimageadapter.h"

class QDataStream;

class JNoiseSample {
public:
    static constexpr int32_t kChannels = 3;  // Y, Cr, Cb
    static constexpr int32_t kLevels = 5;    // steps 1, 2, 4, 8, 16
    // Bytes of the stream form: 18 single-precision floats.
    static constexpr int32_t kStreamBytes = 72;
    // The smallest patch side that gives a reliable measurement: a single
    // pixel has no neighbour to differ from and would read as noise-free.
    static constexpr int32_t kMinSide = 2;

    // Empty rectangle, all means and the colour 0, every noise level -1.
    JNoiseSample();

    // Measures rectangle `rect` of the source (right and bottom exclusive),
    // clipped to the source first. Throws JEx when the clipped patch is
    // smaller than kMinSide in either direction; then, and when the adapter or
    // the operators throw, the sample keeps its previous values.
    void measure(JImageAdapter* source, const JRect<int32_t>& rect);

    // Fills noise[channel][0 .. 4] from a patch presented as a whole image.
    // Levels the patch is too small for are set to -1. Throws JEx for a channel
    // outside 0..2 or a patch smaller than kMinSide; on any exception the
    // channel's values stay as they were.
    void measureChannel(JImageAdapter* patch, int32_t channel);

    // How many levels a patch whose smaller side is `side` pixels measures:
    // level 0 always, level l a side larger than 14, 22, 38 and 54 for
    // l = 1 .. 4; 0 below kMinSide, where measuring is refused. A measured
    // sample has exactly this many non-negative levels.
    static int32_t measurableLevels(int32_t side);

    // The stream form: L*, a*, b*, then the Y, Cr and Cb noise levels 0 .. 4,
    // as single-precision floats in the stream's byte order. Both switch the
    // stream to single precision for the call and restore its setting after,
    // so the form is 72 bytes whatever the caller chose. The rectangle is not
    // part of it.
    void write(QDataStream& s) const;
    // Reads the stream form and recomputes the six means from the colour. When
    // the stream runs short or was already failed (see its status), the sample
    // is left unchanged.
    void read(QDataStream& s);

    // The measured rectangle in image coordinates.
    JRect<int32_t> rect;
    // Mean colour as Y, Cr, Cb and as R, G, B in 0..1, both derived from lab.
    float meanY = 0.0f, meanCr = 0.0f, meanCb = 0.0f;
    float meanR = 0.0f, meanG = 0.0f, meanB = 0.0f;
    // Mean colour; profiles place the sample by it.
    JLabCoord lab{0.0f, 0.0f, 0.0f};
    // [channel][level]; a negative value marks a level that was not measured.
    float noise[kChannels][kLevels];

private:
    void setMeansFromLab();
};
