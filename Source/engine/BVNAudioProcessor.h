#pragma once

#include "engine/AudioProcessorWITHMidiInFilter.h"
#include "engine/Wavetable.h"
#include "formula/BlockMath.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

class Curve;
class FFT;

// One entry of the wavetable level list.
struct WavetableLevel
{
    double maxFrequency = 0.0;
    int32_t harmonics = 0;
};

// Processor base with the internal rate, block size and wavetable levels.
class BVNAudioProcessor : public AudioProcessorWITHMidiInFilter
{
public:
    BVNAudioProcessor();
    ~BVNAudioProcessor() override;

    // Device rate to internal rate: x2 below 88 kHz, x1 below 176 kHz, x0.5 from there on.
    enum class RateBand
    {
        doubled,
        same,
        halved
    };
    static RateBand rateBandOf(double deviceRate);
    // A count or position at the device rate, at the internal rate (halves round down).
    static int toInternal(int deviceSamples, RateBand band);

    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;

    virtual void curveChanged(Curve* curve) = 0;
    virtual void freeWavetables() = 0;
    virtual void allocateWavetables() = 0;

    void rebuildWavetableLevels();

    // Samples per period in every wavetable.  One set of a wavetable is a
    // single block of levelCount + 1 tables; table i starts at i x wavetableLength.
    static constexpr int32_t wavetableLength = 2048;

    // The value of a WAVE curve at phase x for one voice; prevPhase and level
    // are that voice's state.  Real-time safe.
    double wavetableLookup(double x, Curve* curve, const double* tables, double& prevPhase,
                           int32_t& level) const;
    // out[i] := wavetableLookup(x[i], ...) for i in [start, end) in order, the
    // voice's state kept in locals over the stretch and the curve's editing
    // flag read once for all of it.  rampStep, when a number, says that x is
    // a ramp of phases in [0, 1] that moves by rampStep (|rampStep| < 1) from
    // one sample to the next: then the steps after the first need no look
    // while the ramp's step lies well inside the level's band.
    void wavetableLookupStretch(const double* x, double* out, int start, int end, Curve* curve,
                                const double* tables, double& prevPhase, int32_t& level,
                                double rampStep = std::numeric_limits<double>::quiet_NaN()) const;
    // The same from the wavetable's published set, held for the whole stretch,
    // so that a rebuild on the message thread never changes what it reads.
    void wavetableLookupStretch(const double* x, double* out, int start, int end, Curve* curve,
                                const Wavetable& tables, double& prevPhase, int32_t& level,
                                double rampStep = std::numeric_limits<double>::quiet_NaN()) const;
    // out[j] := the lookup of a near ramp's phase count + j steps in
    // (BlockMath::nearRampPhases), for j in [0, length), without writing the
    // phases anywhere but the stack: what wavetableLookupStretch gives for
    // them, with the ramp's step.  False, changing nothing, where the level
    // would move, the curve is being edited or there are no tables.
    bool wavetableLookupRamp(double startPhase, double step, int count, double* out, int length, Curve* curve,
                             const Wavetable& tables, double& prevPhase, int32_t& level) const;
    // Allocates one wavetable for the current levelCount, contents undefined.
    void allocateLevelTables(Wavetable& tables) const;
    static void freeLevelTables(Wavetable& tables);

    int32_t maxInternalBlockSize = 64;
    float internalSampleRate = 88200.0f;
    double sampleInterval = 1.0 / 88200.0;
    double harmonicLimit = 88200.0 / 6.5;
    int32_t levelCount = 0;
    std::vector<WavetableLevel> wavetableLevels;
    std::unique_ptr<FFT> fft;

private:
    // The level a ramp of the given step reads at, from level, when the ramp's
    // step lies well inside that level's band and the step from prevPhase to
    // firstPhase inside it; else -1.
    int32_t rampLevel(double step, double firstPhase, double prevPhase, int32_t level) const;
    // The phases of a stretch (x wrapped into [0, 1]); true when every phase
    // step from the one before (cycles per second) stays within (below,
    // above], the band of the level in use.  Built for AVX2 and the baseline
    // alike: the declaration carries the clones as the definition does.
    BLOCKMATH_WIDE static bool phasesAndSteps(const double* x, double* phase, int length, double previous,
                                              double rate, double above, double below);
    // Interpolated reads of one table at the phases; inRange: all of them lie in [0, 1].
    static void readTable(const double* table, const double* phase, double* out, int length,
                          bool inRange = false);
};
