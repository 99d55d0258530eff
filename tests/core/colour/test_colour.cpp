// Colour conversions, Lab distances, the gamma table and the row converters.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "core/colour/jcolor.h"
#include "core/colour/jgammatable.h"
#include "core/colour/jlabcoord.h"
#include "core/tiles/jpixelrows.h"

namespace {
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The members have no fixed meaning: they hold R, G, B or Y, Cr, Cb or L, a, b, depending on which
// side of which conversion the test fills.
struct Triple {
    float a, b, c;
};
struct ConversionCase {
    Triple in;
    Triple out;
};
}  // namespace

TEST(Colour, RgbToYCrCbCases) {
    // The rows for the pure primaries read the matrix one column at a time, with 0.5 added to both
    // chroma values. Red adds 0.2989 to Y, 0.5 to Cr and 0.3313 - 0.5 = -0.1687 to Cb. The Cb
    // column sums to -0.1687 - 0.3312 + 0.5 = 0.0001, hence 0.5001 for white.
    const ConversionCase cases[] = {
        {{1, 1, 1}, {1.0f, 0.5f, 0.5001f}},  // Cb weights do not cancel
        {{0, 0, 0}, {0.0f, 0.5f, 0.5f}},          {{1, 0, 0}, {0.2989f, 1.0f, 0.3313f}},
        {{0, 1, 0}, {0.5866f, 0.0817f, 0.1688f}}, {{0, 0, 1}, {0.1145f, 0.4183f, 1.0f}},
    };
    for (const auto& c : cases) {
        float y, cr, cb;
        rgbToYCrCb(c.in.a, c.in.b, c.in.c, y, cr, cb);
        SCOPED_TRACE(testing::Message() << c.in.a << "," << c.in.b << "," << c.in.c);
        EXPECT_NEAR(y, c.out.a, 1e-6);
        EXPECT_NEAR(cr, c.out.b, 1e-6);
        EXPECT_NEAR(cb, c.out.c, 1e-6);
    }
}

TEST(Colour, YCrCbToRgbClampsWithNaNAsOne) {
    // A NaN spreads only to the channels computed from it. A NaN luma turns all three to 1, while
    // a NaN Cr turns R and G to 1 and leaves B at 0.5, because B does not depend on Cr.
    const ConversionCase cases[] = {
        {{0.5f, 1.0f, 0.5f}, {1.0f, 0.14275f, 0.5f}},  // R clamped from 1.2011
        {{0.5f, 0.0f, 0.5f}, {0.0f, 0.85725f, 0.5f}},  // R clamped from -0.2011
        {{2.0f, 0.5f, 0.5f}, {1.0f, 1.0f, 1.0f}},     {{-1.0f, 0.5f, 0.5f}, {0.0f, 0.0f, 0.0f}},
        {{kNaN, 0.5f, 0.5f}, {1.0f, 1.0f, 1.0f}},     {{0.5f, kNaN, 0.5f}, {1.0f, 1.0f, 0.5f}},
        {{0.25f, 0.5f, 0.5f}, {0.25f, 0.25f, 0.25f}},
    };
    for (const auto& c : cases) {
        float r, g, b;
        yCrCbToRgb(c.in.a, c.in.b, c.in.c, r, g, b);
        SCOPED_TRACE(testing::Message() << c.in.a << "," << c.in.b << "," << c.in.c);
        EXPECT_NEAR(r, c.out.a, 1e-6);
        EXPECT_NEAR(g, c.out.b, 1e-6);
        EXPECT_NEAR(b, c.out.c, 1e-6);
    }
}

TEST(Colour, YCrCbRoundTripIsCloseOverTheCube) {
    // The two matrices are rounded inverses; the Cb weight error of 1e-4 times
    // 1.771 bounds the round trip.
    for (int ri = 0; ri <= 10; ++ri)
        for (int gi = 0; gi <= 10; ++gi)
            for (int bi = 0; bi <= 10; ++bi) {
                // The steps include exact 0 and 1, so the faces of the cube are covered, where the
                // clamp cuts off a small overshoot.
                const float r0 = ri / 10.0f, g0 = gi / 10.0f, b0 = bi / 10.0f;
                float y, cr, cb, r, g, b;
                rgbToYCrCb(r0, g0, b0, y, cr, cb);
                yCrCbToRgb(y, cr, cb, r, g, b);
                // The bound of 3e-4 leaves room for float rounding above the matrix error of about
                // 1.8e-4.
                ASSERT_NEAR(r, r0, 3e-4) << r0 << " " << g0 << " " << b0;
                ASSERT_NEAR(g, g0, 3e-4) << r0 << " " << g0 << " " << b0;
                ASSERT_NEAR(b, b0, 3e-4) << r0 << " " << g0 << " " << b0;
            }
}

TEST(Colour, SingleComponentsMatchThePixelConversion) {
    // One code step of red is 0.2989 / 65535. The tolerance is far below the usual 2e-6 because
    // that would already accept a result of half this size.
    EXPECT_NEAR(pixelLuma(JPixel16{1, 0, 0, 0}), 4.5609218e-6f, 1e-12);
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> channel(0, 65535);
    for (int i = 0; i < 2000; ++i) {
        const JPixel16 p{uint16_t(channel(rng)), uint16_t(channel(rng)), uint16_t(channel(rng)),
                         65535};
        // The single-component functions may round in another order than the full conversion, so
        // they are compared within 2e-6 and not bit for bit.
        float y, cr, cb;
        pixelToYCrCb(p, y, cr, cb);
        ASSERT_NEAR(pixelLuma(p), y, 2e-6);
        ASSERT_NEAR(pixelCr(p), cr, 2e-6);
        ASSERT_NEAR(pixelCb(p), cb, 2e-6);
    }
}

TEST(Colour, YCrCbToPixelTruncatesAndDefinesEveryInput) {
    struct Case {
        Triple in;
        JPixel16 out;
    };
    // In C++ the conversion of a NaN or of 1e30 to a 16-bit integer is undefined, so these rows
    // fix what such input must become: 65535 for NaN and overflow, 0 for large negative luma.
    const Case cases[] = {
        {{0.5f, 0.5f, 0.5f}, {32767, 32767, 32767, 65535}},  // 32767.5 truncated
        {{1.0f, 0.5f, 0.5f}, {65535, 65535, 65535, 65535}},
        {{kNaN, kNaN, kNaN}, {65535, 65535, 65535, 65535}},
        {{1e30f, 0.5f, 0.5f}, {65535, 65535, 65535, 65535}},
        {{-1e30f, 0.5f, 0.5f}, {0, 0, 0, 65535}},
        {{std::numeric_limits<float>::infinity(), 0.5f, 0.5f}, {65535, 65535, 65535, 65535}},
    };
    for (const auto& c : cases) {
        // The starting values differ from every expected one, so a channel left unwritten shows,
        // the fourth one included.
        JPixel16 p{1, 2, 3, 4};
        yCrCbToPixel(p, c.in.a, c.in.b, c.in.c);
        EXPECT_EQ(p, c.out) << c.in.a;
    }
}

TEST(Colour, LabOfReferenceColours) {
    // White must come out with a = b = 0, which holds only if the white point matches the RGB
    // matrix.
    const ConversionCase cases[] = {
        {{1, 1, 1}, {100.0f, 0.0f, 0.0f}},      {{0, 0, 0}, {0.0f, 0.0f, 0.0f}},
        {{1, 0, 0}, {53.24f, 80.09f, 67.20f}},  // gamma 2.2 of 1 is 1: the sRGB red
        {{0, 1, 0}, {87.73f, -86.18f, 83.18f}}, {{0, 0, 1}, {32.30f, 79.19f, -107.86f}},
    };
    for (const auto& c : cases) {
        float L, a, b;
        rgbToLab(c.in.a, c.in.b, c.in.c, L, a, b);
        SCOPED_TRACE(testing::Message() << c.in.a << "," << c.in.b << "," << c.in.c);
        // The reference values are given to two decimals, so the tolerance is a little wider than
        // their rounding.
        EXPECT_NEAR(L, c.out.a, 0.02);
        EXPECT_NEAR(a, c.out.b, 0.02);
        EXPECT_NEAR(b, c.out.c, 0.02);
    }
}

TEST(Colour, LabRoundTripCoversBothBranches) {
    // Dark values reach the linear branches of every axis; saturated ones the
    // cube-root branches. labToRgb must undo rgbToLab in both.
    const float levels[] = {0.0f, 0.01f, 0.03f, 0.06f, 0.1f, 0.25f, 0.5f, 0.75f, 1.0f};
    // Nine levels per channel give 729 colours, greys, primaries and near-black mixtures among
    // them.
    for (float r0 : levels)
        for (float g0 : levels)
            for (float b0 : levels) {
                JLabCoord lab;
                rgbToLab(r0, g0, b0, lab.L, lab.a, lab.b);
                float r, g, b;
                labToRgb(lab, r, g, b);
                // Compared in linear light: gamma 1/2.2 magnifies the float
                // rounding of a channel that is almost zero.
                auto lin = [](float v) { return std::pow(double(v), 2.2); };
                // An error of 1e-6 on a black channel would show as about 0.0019 after the 1/2.2
                // power. Undoing the power keeps one bound usable from black to white. A negative
                // channel would turn into NaN here and fail.
                ASSERT_NEAR(lin(r), lin(r0), 2e-6) << r0 << " " << g0 << " " << b0;
                ASSERT_NEAR(lin(g), lin(g0), 2e-6) << r0 << " " << g0 << " " << b0;
                ASSERT_NEAR(lin(b), lin(b0), 2e-6) << r0 << " " << g0 << " " << b0;
            }
}

TEST(Colour, LabToXyzAtLightnessEightIsLinear) {
    float x, y, z;
    labToXyz(8.0f, 0.0f, 0.0f, x, y, z);
    // Lightness 8 itself still belongs to the linear branch. Exact equality works because the
    // expected value is the same single float product, about 0.008856.
    EXPECT_EQ(y, 8.0f * 0.001107052f);
    labToXyz(8.01f, 0.0f, 0.0f, x, y, z);
    // Just above 8 the cubic branch takes over with about 0.00887, so the curve has no visible
    // jump at the switch.
    EXPECT_FLOAT_EQ(y, std::pow((8.01f + 16.0f) * 0.00862069f, 3.0f));
}

TEST(Colour, LabPixelsAndLightness) {
    const JPixel16 white = labToPixel(JLabCoord(100, 0, 0));
    // White may miss full scale by up to 35 codes, which leaves room for the rounding of the
    // matrices and the gamma power.
    EXPECT_GE(white.r, 65500);
    EXPECT_GE(white.g, 65500);
    EXPECT_GE(white.b, 65500);
    EXPECT_EQ(white.x, 65535);
    EXPECT_EQ(labToPixel(JLabCoord(0, 0, 0)), (JPixel16{0, 0, 0, 65535}));
    // Far outside the gamut still gives a valid pixel.
    const JPixel16 wild = labToPixel(JLabCoord(50, 1e6f, -1e6f));
    // Only the fourth channel is checked, since the colour of such a point depends on how each
    // channel is clamped.
    EXPECT_EQ(wild.x, 65535);

    for (uint16_t v : {0, 300, 5000, 32768, 65535}) {
        JPixel16 grey{v, v, v, 65535};
        JLabCoord lab;
        pixelToLab(lab, grey);
        // The lightness shortcut must give what the full conversion gives, from black to white.
        EXPECT_NEAR(pixelLightness(grey), lab.L, 2e-3) << v;
        // A grey has no colour, so a stays near 0 at every level tried.
        EXPECT_NEAR(lab.a, 0.0f, 2e-3) << v;
    }
}

TEST(Colour, FixedPointConversionFollowsTheFloatOne) {
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> code(0, 65535);
    for (int i = 0; i < 2000; ++i) {
        const int32_t y = code(rng), cr = code(rng), cb = code(rng);
        int32_t r, g, b;
        // Luma goes in with 16 fraction bits and chroma as plain codes. The product must be 64
        // bits wide: 65535 * 65536 = 4294901760 is beyond int32_t.
        yCrCbToRgbFixed(int64_t(y) * 65536, cr, cb, r, g, b);
        float fr, fg, fb;
        yCrCbToRgb(y / 65535.0f, cr / 65535.0f, cb / 65535.0f, fr, fg, fb);
        // The float result is already clamped to 0 .. 1, so staying within 3 codes of it also
        // requires the integer version to clamp.
        ASSERT_NEAR(r, fr * 65535.0f, 3.0) << y << " " << cr << " " << cb;
        ASSERT_NEAR(g, fg * 65535.0f, 3.0) << y << " " << cr << " " << cb;
        ASSERT_NEAR(b, fb * 65535.0f, 3.0) << y << " " << cr << " " << cb;
        // A clamped channel comes back as exactly 0 or 1, so the strict comparisons tell whether
        // one was cut.
        ASSERT_EQ(yCrCbInGamut(y / 65535.0f, cr / 65535.0f, cb / 65535.0f),
                  fr > 0 && fr < 1 && fg > 0 && fg < 1 && fb > 0 && fb < 1)
            << y << " " << cr << " " << cb;
    }
    EXPECT_FALSE(yCrCbInGamut(kNaN, 0.5f, 0.5f));
    // White gives 1 in each channel and still counts as inside: the limits belong to the gamut,
    // unlike in the strict comparison above.
    EXPECT_TRUE(yCrCbInGamut(1.0f, 0.5f, 0.5f));
}

TEST(Colour, SimilarMeans) {
    // The gap of 1.5 is enough on its own, whatever the spread.
    EXPECT_TRUE(similarMeans(10.0f, 100.0f, 50, 11.5f, 100.0f, 50));  // d < 2
    // A gap of 10 is over 2 and also huge against a spread of 0.01, so neither way of passing
    // applies.
    EXPECT_FALSE(similarMeans(10.0f, 0.01f, 50, 20.0f, 0.01f, 50));
    // Wide spread: d / pooled is small although d is large.
    EXPECT_TRUE(similarMeans(10.0f, 10000.0f, 5, 20.0f, 10000.0f, 5));
}

TEST(JLabCoord, Distances) {
    // The points differ by (3, 4, 0), a 3-4-5 triangle.
    const JLabCoord p(50, 10, 20), q(53, 14, 20);
    EXPECT_FLOAT_EQ(p.distance(q), 5.0f);
    EXPECT_FLOAT_EQ(p.distanceSquared(q), 25.0f);
    EXPECT_EQ(p, JLabCoord(50, 10, 20));
    // Equality is exact: one float step in a single coordinate already makes two colours
    // different.
    EXPECT_NE(p, JLabCoord(50, std::nextafter(10.0f, 11.0f), 20));

    EXPECT_FLOAT_EQ(p.deltaE94(p), 0.0f);
    // A pure lightness difference enters with weight 1, so 47 - 40 stays 7.
    EXPECT_FLOAT_EQ(JLabCoord(40, 0, 0).deltaE94(JLabCoord(47, 0, 0)), 7.0f);
    // Pure hue change at chroma 20: dH = 20·sqrt(2), weighted by 1 + 0.015·20.
    EXPECT_NEAR(JLabCoord(50, 20, 0).deltaE94(JLabCoord(50, 0, 20)), 20 * std::sqrt(2.0) / 1.3,
                1e-4);

    // The result reuses the Lab fields: L is kept, a becomes the chroma and b the hue in degrees.
    // For (0, -10) the angle of -90 is brought into 0 .. 360 as 270.
    JLabCoord lch;
    lch.setLChFromLab(JLabCoord(50, 0, -10));
    EXPECT_FLOAT_EQ(lch.L, 50.0f);
    EXPECT_FLOAT_EQ(lch.a, 10.0f);
    EXPECT_FLOAT_EQ(lch.b, 270.0f);
    // Hue is a circle, so 350 and 10 are 20 degrees apart and not 340.
    EXPECT_FLOAT_EQ(JLabCoord(50, 10, 350).lchDistance(JLabCoord(50, 10, 10)), 20.0f);
    // Hue is equal here, so only lightness and chroma count. They are weighted: a plain sum of
    // squares would give sqrt(1 + 9).
    EXPECT_FLOAT_EQ(JLabCoord(51, 13, 100).lchDistance(JLabCoord(50, 10, 100)),
                    std::sqrt(9.0f + 3.0f));
}

TEST(JGammaTable, IdentityEntriesAndApply) {
    JGammaTable t;
    EXPECT_EQ(t.entry(0), 0);
    EXPECT_EQ(t.entry(255), 65024);
    EXPECT_EQ(t.entry(256), 65279);
    JPixel16 p{65535, 0, 32768, 123};
    t.apply(p);
    // 65278 lies 255/256 of the way from entry 255 to entry 256: 65024 + 255 * 255 / 256,
    // truncated. Full scale therefore stops just short of the last entry.
    EXPECT_EQ(p.r, 65278);  // one below the last entry
    EXPECT_EQ(p.g, 0);
    // The fourth channel does not pass through the curve.
    EXPECT_EQ(p.x, 123);
}

TEST(JGammaTable, EveryGammaGivesAValidMonotoneCurve) {
    const float gammas[] = {
        0.5f, 2.2f, 10.0f, 0.0f, -1.0f, kNaN, std::numeric_limits<float>::infinity()};
    for (float gamma : gammas) {
        JGammaTable t;
        t.setGamma(gamma);
        // The range must hold for zero, negative and NaN gammas as well, or a later store into 16
        // bits would wrap.
        for (int32_t i = 0; i < JGammaTable::kEntries; ++i) {
            ASSERT_GE(t.entry(i), 0) << gamma;
            ASSERT_LE(t.entry(i), 65535) << gamma;
        }
        // Written as a negation so that NaN is skipped together with 0 and -1. Infinity goes on
        // and must give a rising curve too.
        if (!(gamma > 0))
            continue;
        int32_t last = -1;
        // Steps of 7 do not line up with multiples of 256, so values between the table entries are
        // tested, up to 65534.
        for (int32_t v = 0; v < 65536; v += 7) {
            JPixel16 p{uint16_t(v), uint16_t(v), uint16_t(v), 0};
            t.apply(p);
            ASSERT_GE(int32_t(p.r), last) << gamma << " at " << v;
            last = p.r;
        }
    }
    JGammaTable brighten;
    brighten.setGamma(2.2f);
    JPixel16 mid{32768, 32768, 32768, 0};
    brighten.apply(mid);
    // The curve raises to 1 / gamma, so 2.2 brightens: half scale goes to about 47823. The margin
    // of 200 covers the coarse table.
    EXPECT_NEAR(mid.r, std::pow(0.5, 1 / 2.2) * 65535, 200);
}

TEST(PixelRows, EightBitRoundTripsAreExact) {
    std::vector<uint8_t> rgb(256 * 3), back(256 * 3);
    for (int v = 0; v < 256; ++v) {
        // Three different ramps, the last wrapping modulo 256, make a mixed-up channel visible.
        rgb[3 * v] = uint8_t(v);
        rgb[3 * v + 1] = uint8_t(255 - v);
        rgb[3 * v + 2] = uint8_t(v * 7);
    }
    std::vector<JPixel16> px(256);
    rgb8ToPixels(rgb.data(), px.data(), 256);
    // Widening must reach full scale: 255 * 257 = 65535, whereas 255 * 256 would stop at 65280.
    EXPECT_EQ(px[255].r, 65535);
    EXPECT_EQ(px[0].r, 0);
    EXPECT_EQ(px[10].x, 65535);
    pixelsToRgb8(px.data(), back.data(), 256);
    EXPECT_EQ(back, rgb);
    // A red and blue swap made in both directions cancels out here, so this shows losslessness
    // only; ChannelOrderAndWidths fixes the order itself.
    bgr8ToPixels(rgb.data(), px.data(), 256);
    pixelsToBgr8(px.data(), back.data(), 256);
    EXPECT_EQ(back, rgb);

    std::vector<uint8_t> grey(256), greyBack(256);
    for (int v = 0; v < 256; ++v)
        grey[v] = uint8_t(v);
    gray8ToPixels(grey.data(), px.data(), 256);
    pixelsToGray8(px.data(), greyBack.data(), 256);
    EXPECT_EQ(greyBack, grey);
}

TEST(PixelRows, SixteenBitGreyRoundTripIsExactForEveryValue) {
    // All 65536 codes are tried, because a rounding error in the grey weights may touch only a few
    // of them.
    std::vector<uint16_t> grey(65536), back(65536);
    for (int v = 0; v < 65536; ++v)
        grey[v] = uint16_t(v);
    std::vector<JPixel16> px(65536);
    gray16ToPixels(grey.data(), px.data(), 65536);
    EXPECT_EQ(px[65535], (JPixel16{65535, 65535, 65535, 65535}));
    pixelsToGray16(px.data(), back.data(), 65536);
    EXPECT_EQ(back, grey);  // white stays 65535
}

// White-is-zero grey: 0 is white at both depths, and the scale mirrors exactly.
TEST(PixelRows, InvertedGreyMirrorsTheScale) {
    // Inverting comes before widening: 255 - 1 = 254 and 254 * 257 = 65278. At 16 bits it is 65535
    // - 1 = 65534.
    const uint8_t g8[3] = {0, 1, 255};
    const uint16_t g16[3] = {0, 1, 65535};
    JPixel16 out[3];
    grayInverted8ToPixels(g8, out, 3);
    EXPECT_EQ(out[0], (JPixel16{65535, 65535, 65535, 65535}));
    EXPECT_EQ(out[1], (JPixel16{65278, 65278, 65278, 65535}));
    EXPECT_EQ(out[2], (JPixel16{0, 0, 0, 65535}));
    grayInverted16ToPixels(g16, out, 3);
    EXPECT_EQ(out[0], (JPixel16{65535, 65535, 65535, 65535}));
    EXPECT_EQ(out[1], (JPixel16{65534, 65534, 65534, 65535}));
    EXPECT_EQ(out[2], (JPixel16{0, 0, 0, 65535}));
}

TEST(PixelRows, ChannelOrderAndWidths) {
    const JPixel16 src[2] = {{0x1234, 0x5678, 0x9ABC, 0xDEF0}, {257, 65535, 0, 65535}};
    uint8_t b8[8];
    // Narrowing keeps the high byte: 0x1234 gives 0x12 and 257 gives 1.
    pixelsToRgb8(src, b8, 2);
    EXPECT_EQ(std::vector<uint8_t>(b8, b8 + 6),
              (std::vector<uint8_t>{0x12, 0x56, 0x9A, 1, 255, 0}));
    // The fourth channel becomes alpha as the last byte, 0xDE; the three-channel writers drop it.
    pixelsToBgra8(src, b8, 2);
    EXPECT_EQ(std::vector<uint8_t>(b8, b8 + 8),
              (std::vector<uint8_t>{0x9A, 0x56, 0x12, 0xDE, 0, 255, 1, 255}));
    uint16_t w16[6];
    pixelsToRgb16(src, w16, 2);
    EXPECT_EQ(std::vector<uint16_t>(w16, w16 + 6),
              (std::vector<uint16_t>{0x1234, 0x5678, 0x9ABC, 257, 65535, 0}));
    pixelsToBgr16(src, w16, 2);
    EXPECT_EQ(w16[0], 0x9ABC);
    EXPECT_EQ(w16[2], 0x1234);

    JPixel16 out[2];
    rgb16ToPixels(w16, out, 1);  // w16 holds B, G, R now
    EXPECT_EQ(out[0], (JPixel16{0x9ABC, 0x5678, 0x1234, 65535}));
    bgr16ToPixels(w16, out, 1);
    EXPECT_EQ(out[0], (JPixel16{0x1234, 0x5678, 0x9ABC, 65535}));
    // Four-channel input keeps its own fourth value, while the three-channel readers above fill in
    // 65535.
    const uint16_t rgba16[4] = {1, 2, 3, 4};
    rgba16ToPixels(rgba16, out, 1);
    EXPECT_EQ(out[0], (JPixel16{1, 2, 3, 4}));
    const uint8_t rgba8[4] = {1, 2, 3, 128};
    // Alpha is widened like the colours: 128 * 257 = 32896.
    rgba8ToPixels(rgba8, out, 1);
    EXPECT_EQ(out[0], (JPixel16{257, 514, 771, 32896}));

    // Grey of pure primaries: the weights over 65536.
    const JPixel16 primaries[3] = {{65535, 0, 0, 0}, {0, 65535, 0, 0}, {0, 0, 65535, 0}};
    uint16_t g16[3];
    pixelsToGray16(primaries, g16, 3);
    // A full channel gives w * 65535 / 65536, truncated to w - 1, so the weights are 19589, 38443
    // and 7504. They add up to 65536, which is what brings grey values back unchanged.
    EXPECT_EQ(g16[0], 19588);
    EXPECT_EQ(g16[1], 38442);
    EXPECT_EQ(g16[2], 7503);

    // One pixel more than is filled, so that a write past the count is seen in row[4].
    JPixel16 row[5] = {};
    fillPixels(JPixel16{9, 8, 7, 6}, row, 4);
    EXPECT_EQ(row[3], (JPixel16{9, 8, 7, 6}));
    EXPECT_EQ(row[4], JPixel16{});
    fillPixels(JPixel16{1, 1, 1, 1}, row, -3);  // nothing
    EXPECT_EQ(row[0], (JPixel16{9, 8, 7, 6}));
}
