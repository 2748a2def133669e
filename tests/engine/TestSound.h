#pragma once

#include "engine/Curve.h"
#include "engine/TessalyAudioProcessor.h"
#include "formula/FormulaSlot.h"

#include <gtest/gtest.h>
#include <initializer_list>
#include <vector>

// Sets an existing slot's formula and prepares every formula, as the editor does.
inline bool setSlotFormula(TessalyAudioProcessor& p, int slotIndex, const char* text)
{
    const juce::ScopedLock lock(p);
    FormulaSlot* slot = p.formulaSlots[slotIndex];
    if (slot == nullptr)
        return false;
    slot->text = text;
    const bool taken =
        p.setFormula(slot, slotIndex < TessalyAudioProcessor::frequencySlot ? slotIndex : -1, {}, {});
    p.prepareAllFormulas(-1);
    return taken;
}

// Replaces a curve's points (columns and rows of its grid) and rebuilds what depends on it.
inline void setCurvePoints(TessalyAudioProcessor& p, Curve* curve, std::initializer_list<CurvePoint> points)
{
    ASSERT_NE(curve, nullptr);
    std::vector<int32_t> record{(int32_t)(points.size() * 8)};
    for (const auto& point : points)
    {
        record.push_back(point.x);
        record.push_back(point.y);
    }
    const char* cursor = reinterpret_cast<const char*>(record.data());
    ASSERT_TRUE(curve->readPoints(cursor, cursor + record.size() * sizeof(int32_t)));
    p.curveChanged(curve);
}
