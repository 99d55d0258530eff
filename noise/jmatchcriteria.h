#pragma once
// The user's criteria for choosing a library profile for a newly opened image:
// override values that replace the image's own camera data before matching,
// and for each of the twelve fields from `iso` to `colorspace` a match policy.
// The distance that scores a profile against an image under these criteria is
// JProfileHeader::matchDistance.
//
// Threads: a plain copyable value, used by one thread at a time. save and load
// use the QSettings object the caller hands in, on the caller's thread.

#include <QSettings>
#include <array>
#include <cstdint>

#include "noise/jprofileheader.h"

class JMatchCriteria {
public:
    // Match policies. Any stored value other than SoftMatch and ExactMatch
    // acts as Ignore.
    enum Mode : int32_t {
        SoftMatch = 0,   // add a weighted difference, or a penalty when a side lacks the field
        ExactMatch = 1,  // the profile cannot match unless both sides agree
        Ignore = 2,      // the field is not compared
    };
    // The policies cover the header fields Iso .. ColorSpace, in id order.
    static constexpr int32_t FirstModedField = JProfileHeader::Iso;
    static constexpr int32_t LastModedField = JProfileHeader::ColorSpace;
    static constexpr int32_t ModeCount = LastModedField - FirstModedField + 1;
    // Fields Maker .. ColorSpace take part in overrides and in the settings.
    static constexpr int32_t OverrideFieldCount = JProfileHeader::ColorSpace + 1;

    // Set fields are the override values; author and comment play no part.
    JProfileHeader header;
    // One policy per field Iso .. ColorSpace (index = field id - FirstModedField).
    std::array<int32_t, ModeCount> modes{};

    // All fields unset, every policy SoftMatch.
    JMatchCriteria() = default;

    // The index into `modes` of a field, or -1 for a field without a policy
    // (maker, model and film must always agree; author and comment never count).
    static int32_t modeIndex(int32_t fieldId);
    // The policy of a field that has one, as stored (a value outside the
    // named policies included); SoftMatch for a field without one.
    Mode mode(int32_t fieldId) const;
    // Sets the policy of a field that has one; other fields are ignored. Takes
    // any stored value, as settings written by hand may hold one.
    void setMode(int32_t fieldId, int32_t mode);

    // Stores every override that is set (fields Maker .. ColorSpace) into
    // `target`, value and flag; the other fields of `target` stay.
    void applyOverrides(JProfileHeader& target) const;

    // Writes the keys "automatch/<field>_defined" (always), "_val" (only for a
    // set field, so an older value stays behind and is ignored on reading)
    // and "_mode" (fields with a policy). Failures of the store are its own.
    void save(QSettings& settings) const;
    // Reads the same keys as every reader of the store does (JSettingsValue):
    // a missing or unreadable entry takes its default (false, "", 0 or 0.0).
    // A field whose "_defined" is false is cleared (its value stays). Values
    // are taken as read.
    void load(QSettings& settings);
};

// Base-2 logarithm with arguments below 0.000001 raised to that value, so
// that zero and negative counts give a large finite negative number.
float safeLog2(float x);
