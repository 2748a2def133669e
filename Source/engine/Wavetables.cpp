#include "engine/TessalyAudioProcessor.h"

#include "engine/Curve.h"
#include "engine/FFT.h"
#include "formula/BlockMath.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace
{
// Far above the longest list the rate bands give (8 entries).
constexpr int32_t maxLevelCount = 64;
// The construction rate, used when the internal rate gives no usable list.
constexpr double fallbackInternalRate = 88200.0;
constexpr int32_t fftOrder = 11;
// Samples per stretch of a wavetable lookup.
constexpr int stretch = 256;

// x minus its integer part (toward zero), in [0, 1].
inline double reducedPhase(double x)
{
    const double p = x - std::trunc(x);
    return p < 0.0 ? p + 1.0 : p;
}

// The phase step from before to p in cycles per second, the shorter way round.
inline double phaseStep(double p, double before, double rate)
{
    const double d = std::fabs(p - before);
    return rate * (d > 0.5 ? 1.0 - d : d);
}

// p = 1 reads sample 0 with nothing to add; the last sample interpolates towards
// sample 0; 0 and a phase that is not a number read sample 0.
inline void readTableSampleBySample(const double* t, const double* phase, double* out, int length)
{
    constexpr int32_t size = BVNAudioProcessor::wavetableLength;
    for (int n = 0; n < length; ++n)
    {
        const double p = phase[n];
        const bool positive = p > 0.0;
        const double q = (positive ? p : 0.0) * size;
        const auto j = (int32_t)q;
        const double frac = q - (double)j;
        const double here = t[j & (size - 1)];
        const double next = t[(j + 1) & (size - 1)];
        out[n] = positive ? here + (next - here) * frac : t[0];
    }
}

// x minus its integer part (truncated), in [0, 1]; beyond 2^51 and for
// values that are not finite, one at a time.
void wrapPhases(const double* x, double* phase, int length)
{
    constexpr double shift = 6755399441055744.0;
    constexpr double nearLimit = 2251799813685248.0;
    long far = 0;
    for (int n = 0; n < length; ++n)
    {
        const double v = x[n];
        const double magnitude = std::fabs(v);
        far |= (long)!(magnitude < nearLimit);
        const double rounded = (magnitude + shift) - shift;
        const double whole = rounded > magnitude ? rounded - 1.0 : rounded;
        const double p = v - (v < 0.0 ? -whole : whole);
        phase[n] = p < 0.0 ? p + 1.0 : p;
    }
    if (far != 0)
        for (int n = 0; n < length; ++n)
        {
            const double v = x[n];
            const double whole = std::fabs(v) < 4503599627370496.0 ? (double)(int64_t)v : v;
            const double p = v - whole;
            phase[n] = p < 0.0 ? p + 1.0 : p;
        }
}

// Whether every x lies in [0, 1), where it is its own phase, and every phase
// step stays in the level's band: then the table reads x as it is.
BLOCKMATH_WIDE bool phasesAsTheyAreAndSteady(const double* x, int length, double previous, double rate,
                                             double above, double below)
{
    const double first = phaseStep(x[0], previous, rate);
    long leaves = (long)(first > above) | (long)(below >= first) | (long)!(x[0] >= 0.0 && x[0] < 1.0);
    for (int n = 1; n < length; ++n)
    {
        const double a = phaseStep(x[n], x[n - 1], rate);
        leaves |= (long)(a > above) | (long)(below >= a) | (long)!(x[n] >= 0.0 && x[n] < 1.0);
    }
    return leaves == 0;
}

// The same four samples at a time, the table read by gathering.
#ifdef BLOCKMATH_AVX2
// The same with the processor's rounding, which needs no second look.
__attribute__((target("avx2"))) void wrapPhasesRounding(const double* x, double* phase, int length)
{
    for (int n = 0; n < length; ++n)
    {
        const double p = x[n] - std::trunc(x[n]);
        phase[n] = p < 0.0 ? p + 1.0 : p;
    }
}

// Phases known to lie in [0, 1] need no test: 0 and 1 interpolate to t[0] by a fraction of 0.
template <bool inRange>
__attribute__((target("avx2"))) void readTableGathered(const double* t, const double* phase, double* out,
                                                       int length)
{
    constexpr int32_t size = BVNAudioProcessor::wavetableLength;
    const __m256d zero = _mm256_setzero_pd();
    const __m256d scale = _mm256_set1_pd((double)size);
    const __m256d first = _mm256_set1_pd(t[0]);
    const __m128i mask = _mm_set1_epi32(size - 1);
    const __m128i one = _mm_set1_epi32(1);
    const __m256d all = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
    int n = 0;
    for (; n + 4 <= length; n += 4)
    {
        const __m256d p = _mm256_loadu_pd(phase + n);
        const __m256d positive = inRange ? all : _mm256_cmp_pd(p, zero, _CMP_GT_OQ);
        const __m256d q = _mm256_mul_pd(inRange ? p : _mm256_and_pd(p, positive), scale);
        const __m128i j = _mm256_cvttpd_epi32(q);
        const __m256d frac = _mm256_sub_pd(q, _mm256_cvtepi32_pd(j));
        const __m256d here = _mm256_mask_i32gather_pd(zero, t, _mm_and_si128(j, mask), all, 8);
        const __m256d next =
            _mm256_mask_i32gather_pd(zero, t, _mm_and_si128(_mm_add_epi32(j, one), mask), all, 8);
        const __m256d value = _mm256_add_pd(here, _mm256_mul_pd(_mm256_sub_pd(next, here), frac));
        _mm256_storeu_pd(out + n, inRange ? value : _mm256_blendv_pd(first, value, positive));
    }
    readTableSampleBySample(t, phase + n, out + n, length - n);
}
#endif
} // namespace

void BVNAudioProcessor::rebuildWavetableLevels()
{
    freeWavetables();

    // A zero, negative or non-finite internal rate gives no list: derive it
    // from the construction rate instead.
    double internal = (double)internalSampleRate;
    double limit = harmonicLimit;
    if (!(std::isfinite(internal) && internal > 0.0 && std::isfinite(limit) && limit > 0.0 &&
          limit * 4.0 < internal))
    {
        internal = fallbackInternalRate;
        limit = fallbackInternalRate / 6.5;
    }

    // The framework reports a rate of 0 until a player or host sets one.  The
    // rate bands never give a host rate below half the internal rate, so an
    // unknown or lower one counts as that half.  With m >= internal / 2 and
    // limit < internal / 4 the harmonic counts fall at every step.
    const double host = getSampleRate();
    double m = internal * 0.5;
    if (std::isfinite(host) && host > 0.0 && host <= (double)std::numeric_limits<float>::max())
        m = std::max(std::min((double)(float)host, internal), internal * 0.5);

    wavetableLevels.clear();
    double f = 1024.0;
    while ((int32_t)wavetableLevels.size() < maxLevelCount)
    {
        const double g = (m - limit) / f;
        const double harmonics = std::trunc(limit / g);
        wavetableLevels.push_back({g, (int32_t)harmonics});
        if (g > limit / 2.0)
            break;
        f = harmonics;
    }

    levelCount = (int32_t)wavetableLevels.size();
    allocateWavetables();
}

double BVNAudioProcessor::wavetableLookup(double x, Curve* curve, const double* tables, double& prevPhase,
                                          int32_t& level) const
{
    const double p = reducedPhase(x);
    if (curve != nullptr && curve->editing.load(std::memory_order_acquire))
        return curve->lookup(p);
    if (tables == nullptr)
        return curve != nullptr ? curve->lookup(p) : 0.0;

    double d = std::fabs(p - prevPhase);
    prevPhase = p;
    if (d > 0.5)
        d = 1.0 - d;
    const double a = (double)internalSampleRate * d;

    // A stored level above the current list (after a rate change) starts the
    // walk at its top.
    const int32_t count = std::min(levelCount, (int32_t)wavetableLevels.size());
    const WavetableLevel* levels = wavetableLevels.data();
    int32_t i = std::min(std::max(level, 0), std::max(count, 0));
    while (i < count && a > levels[i].maxFrequency)
        ++i;
    while (i > 0 && levels[i - 1].maxFrequency >= a)
        --i;
    level = i;

    const double* t = tables + (size_t)i * wavetableLength;
    if (!(p > 0.0)) // also a NaN phase, from a non-finite x
        return t[0];

    const double q = p * wavetableLength;
    const double whole = std::trunc(q);
    const double frac = q - whole;
    if (whole >= wavetableLength)
        return t[0];
    const auto j = (int32_t)whole;
    if (j == wavetableLength - 1)
        return t[j] + (t[0] - t[j]) * frac;
    return t[j] + (t[j + 1] - t[j]) * frac;
}

void BVNAudioProcessor::wavetableLookupStretch(const double* x, double* out, int start, int end, Curve* curve,
                                               const double* tables, double& prevPhase, int32_t& level,
                                               double rampStep) const
{
    // While the curve is being edited, the curve itself for the whole stretch,
    // so that a stretch reads either the curve or one set of tables.
    if (curve != nullptr && curve->editing.load(std::memory_order_acquire))
    {
        for (int i = start; i < end; ++i)
            out[i] = curve->lookup(reducedPhase(x[i]));
        return;
    }
    // Without tables, sample by sample.
    if (tables == nullptr)
    {
        for (int i = start; i < end; ++i)
            out[i] = wavetableLookup(x[i], curve, tables, prevPhase, level);
        return;
    }

    const int32_t count = std::min(levelCount, (int32_t)wavetableLevels.size());
    const WavetableLevel* levels = wavetableLevels.data();
    const double rate = (double)internalSampleRate;
    int32_t i = std::min(std::max(level, 0), std::max(count, 0));
    // The band of phase steps the current level serves.
    double above = i < count ? levels[i].maxFrequency : std::numeric_limits<double>::infinity();
    double below = i > 0 ? levels[i - 1].maxFrequency : -std::numeric_limits<double>::infinity();

    // A ramp whose level holds reads its phases as they are.
    if (rampStep == rampStep && start < end)
    {
        const int32_t rampAt = rampLevel(rampStep, x[start], prevPhase, level);
        if (rampAt >= 0)
        {
            readTable(tables + (size_t)rampAt * wavetableLength, x + start, out + start, end - start, true);
            prevPhase = x[end - 1] == 1.0 ? 0.0 : x[end - 1];
            level = rampAt;
            return;
        }
    }

    double phase[stretch];
    double previous = prevPhase;
    for (int from = start; from < end; from += stretch)
    {
        const int length = std::min(stretch, end - from);
        // Phases of a ramp are their own wrapped values.
        if (phasesAsTheyAreAndSteady(x + from, length, previous, rate, above, below))
        {
            readTable(tables + (size_t)i * wavetableLength, x + from, out + from, length);
            previous = x[from + length - 1];
            continue;
        }
        const bool steady = phasesAndSteps(x + from, phase, length, previous, rate, above, below);
        const double before = previous;
        previous = phase[length - 1];
        if (steady)
        {
            readTable(tables + (size_t)i * wavetableLength, phase, out + from, length);
            continue;
        }
        // The level moves: walk it sample by sample.
        const double* t = tables + (size_t)i * wavetableLength;
        for (int n = 0; n < length; ++n)
        {
            const double a = phaseStep(phase[n], n > 0 ? phase[n - 1] : before, rate);
            if ((i < count && a > levels[i].maxFrequency) || (i > 0 && levels[i - 1].maxFrequency >= a))
            {
                while (i < count && a > levels[i].maxFrequency)
                    ++i;
                while (i > 0 && levels[i - 1].maxFrequency >= a)
                    --i;
                t = tables + (size_t)i * wavetableLength;
            }
            readTable(t, phase + n, out + from + n, 1);
        }
        above = i < count ? levels[i].maxFrequency : std::numeric_limits<double>::infinity();
        below = i > 0 ? levels[i - 1].maxFrequency : -std::numeric_limits<double>::infinity();
    }
    prevPhase = previous;
    level = i;
}

BLOCKMATH_WIDE bool BVNAudioProcessor::phasesAndSteps(const double* x, double* phase, int length,
                                                      double previous, double rate, double above,
                                                      double below)
{
#ifdef BLOCKMATH_AVX2
    if (BlockMath::hasAvx2)
        wrapPhasesRounding(x, phase, length);
    else
        wrapPhases(x, phase, length);
#else
    wrapPhases(x, phase, length);
#endif

    // Whether every phase step stays in the level's band.
    const double first = phaseStep(phase[0], previous, rate);
    long leaves = (long)(first > above) | (long)(below >= first);
    for (int n = 1; n < length; ++n)
    {
        const double a = phaseStep(phase[n], phase[n - 1], rate);
        leaves |= (long)(a > above) | (long)(below >= a);
    }
    return leaves == 0;
}

void BVNAudioProcessor::readTable(const double* t, const double* phase, double* out, int length, bool inRange)
{
#ifdef BLOCKMATH_AVX2
    if (BlockMath::hasAvx2)
    {
        if (inRange)
            readTableGathered<true>(t, phase, out, length);
        else
            readTableGathered<false>(t, phase, out, length);
        return;
    }
#else
    (void)inRange;
#endif
    readTableSampleBySample(t, phase, out, length);
}

// Each step of a ramp is its step but for the rounding of the phases (far
// below 1e-9 of a turn); with the ramp's step that far inside the band and the
// first step inside it, no step leaves it.  Phases of 1 read as 0.
int32_t BVNAudioProcessor::rampLevel(double step, double firstPhase, double prevPhase, int32_t level) const
{
    if (!(std::fabs(step) < 1.0))
        return -1;
    const int32_t count = std::min(levelCount, (int32_t)wavetableLevels.size());
    const WavetableLevel* levels = wavetableLevels.data();
    const double rate = (double)internalSampleRate;
    const int32_t i = std::min(std::max(level, 0), std::max(count, 0));
    const double above = i < count ? levels[i].maxFrequency : std::numeric_limits<double>::infinity();
    const double below = i > 0 ? levels[i - 1].maxFrequency : -std::numeric_limits<double>::infinity();
    const double a = phaseStep(step, 0.0, rate);
    const double margin = rate * 1e-9;
    const double first = phaseStep(firstPhase == 1.0 ? 0.0 : firstPhase, prevPhase, rate);
    if (a - margin > below && a + margin <= above && first > below && first <= above)
        return i;
    return -1;
}

bool BVNAudioProcessor::wavetableLookupRamp(double startPhase, double step, int count, double* out,
                                            int length, Curve* curve, const Wavetable& tables,
                                            double& prevPhase, int32_t& level) const
{
    if (length <= 0 || (curve != nullptr && curve->editing.load(std::memory_order_acquire)))
        return false;
    const Wavetable::Reader reader(tables);
    if (reader.tables() == nullptr)
        return false;
    double first = 0.0, last = 0.0;
    BlockMath::nearRampPhases(startPhase, step, count, &first, 1);
    BlockMath::nearRampPhases(startPhase, step, count + length - 1, &last, 1);
    const int32_t i = rampLevel(step, first, prevPhase, level);
    if (i < 0)
        return false;
    const double* t = reader.tables() + (size_t)i * wavetableLength;
    double phase[stretch];
    for (int from = 0; from < length; from += stretch)
    {
        const int n = std::min(stretch, length - from);
        BlockMath::nearRampPhases(startPhase, step, count + from, phase, n);
        readTable(t, phase, out + from, n, true);
    }
    prevPhase = last == 1.0 ? 0.0 : last;
    level = i;
    return true;
}

void BVNAudioProcessor::wavetableLookupStretch(const double* x, double* out, int start, int end, Curve* curve,
                                               const Wavetable& tables, double& prevPhase, int32_t& level,
                                               double rampStep) const
{
    const Wavetable::Reader reader(tables);
    wavetableLookupStretch(x, out, start, end, curve, reader.tables(), prevPhase, level, rampStep);
}

void BVNAudioProcessor::allocateLevelTables(Wavetable& tables) const
{
    tables.allocate((size_t)(std::max(levelCount, 0) + 1) * wavetableLength);
}

void BVNAudioProcessor::freeLevelTables(Wavetable& tables)
{
    tables.free();
}

void TessalyAudioProcessor::curveChanged(Curve* curve)
{
    if (curve == nullptr)
        return;
    for (int n = 0; n < 9; ++n)
        if (waveCurves[n] == curve)
        {
            buildWavetable(wavetables[n], curve);
            return;
        }
}

void TessalyAudioProcessor::freeWavetables()
{
    for (auto& tables : wavetables)
        freeLevelTables(tables);
}

void TessalyAudioProcessor::allocateWavetables()
{
    for (auto& tables : wavetables)
        allocateLevelTables(tables);
    for (int n = 0; n < 9; ++n)
        if (waveCurves[n] != nullptr)
            buildWavetable(wavetables[n], waveCurves[n]);
}

// Table 0 holds the curve sampled at 2048 points; table k + 1 keeps its
// harmonics 1 .. wavetableLevels[k].harmonics and its mean (none where the
// curve removes its mean).  The tables are written into the set the audio side
// does not read and published whole; the editing flag is cleared last, so the
// audio side reads the curve itself until the new tables are in place.
void TessalyAudioProcessor::buildWavetable(Wavetable& wavetable, Curve* curve)
{
    if (curve == nullptr)
        return;
    double* tables = wavetable.beginBuild();
    if (tables == nullptr)
        return;
    if (fft == nullptr)
        fft = std::make_unique<FFT>();

    constexpr int32_t size = wavetableLength;
    constexpr int32_t half = size / 2;
    std::array<FFT::Complex, size> a{};
    std::array<FFT::Complex, size> b{};

    for (int32_t j = 0; j < size; ++j)
    {
        const double v = curve->lookup(j / (double)size);
        a[(size_t)j] = FFT::Complex(v, 0.0);
        tables[j] = v;
    }
    fft->perform(fftOrder, a.data(), false);

    const int32_t count = std::min(levelCount, (int32_t)wavetableLevels.size());
    for (int32_t k = 0; k < count; ++k)
    {
        const int32_t harmonics = std::min(std::max(wavetableLevels[(size_t)k].harmonics, 0), half - 1);
        b[0] = curve->removeMean ? FFT::Complex() : a[0];
        b[half] = FFT::Complex();
        for (int32_t m = 1; m <= harmonics; ++m)
        {
            b[(size_t)m] = a[(size_t)m];
            b[(size_t)(size - m)] = a[(size_t)(size - m)];
        }
        for (int32_t m = harmonics + 1; m < half; ++m)
        {
            b[(size_t)m] = FFT::Complex();
            b[(size_t)(size - m)] = FFT::Complex();
        }
        fft->perform(fftOrder, b.data(), true);

        double* table = tables + (size_t)(k + 1) * size;
        for (int32_t j = 0; j < size; ++j)
            table[j] = b[(size_t)j].real();
    }

    wavetable.publish();
    curve->editing.store(false, std::memory_order_release);
}
