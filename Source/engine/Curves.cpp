#include "engine/TessalyAudioProcessor.h"

#include "engine/Curve.h"

#include <cmath>

namespace
{
bool isCurveIndex(int index)
{
    return index >= 0 && index < 9;
}

// Creates a curve into an empty entry; returns whether it did.
bool createCurveIfMissing(Curve*& entry, std::pair<int32_t, int32_t> size, double yMin, double yMax,
                          double xMin, double xMax, double startValue, double rise,
                          const std::vector<CurvePoint>& extraPoints, bool removeMean)
{
    if (entry != nullptr)
        return false;
    entry = new Curve(size, yMin, yMax, xMin, xMax, startValue, rise, extraPoints, removeMean);
    return true;
}
} // namespace

// WAVE1..WAVE4 keep their mean, WAVE5..WAVE9 remove it.
void TessalyAudioProcessor::createWaveCurve(int index)
{
    if (!isCurveIndex(index))
        return;
    if (createCurveIfMissing(waveCurves[index], {225, 201}, -1.0, 1.0, 0.0, 1.0, 0.0, 0.0, {}, index >= 4))
        buildWavetable(wavetables[index], waveCurves[index]);
}

void TessalyAudioProcessor::createGCurve(int index)
{
    if (!isCurveIndex(index))
        return;
    createCurveIfMissing(gCurves[index], {225, 201}, -1.0, 1.0, -1.0, 1.0, 0.0, 0.0, {}, false);
}

// Attack: ln(60 t + 1) across, up to 30 s; 0..1 for ENV1..ENV4, -1..1 for
// ENV5..ENV9.  Release: ln(15.5555556 t + 1) across, up to 2 s, falling from
// 1 to 0 in its first three columns.
void TessalyAudioProcessor::createEnvelopeCurves(int index)
{
    if (!isCurveIndex(index))
        return;
    createCurveIfMissing(envAttackCurves[index], {173, 95}, index >= 4 ? -1.0 : 0.0, 1.0, 0.0,
                         std::log(1801.0), 1.0, 0.0, {}, false);
    createCurveIfMissing(envReleaseCurves[index], {38, 95}, 0.0, 1.0, 0.0, std::log(2.0 * 15.5555556 + 1.0),
                         1.0, -1.0, {{3, 94}}, false);
}
