/*
 * Checks the processor's lifecycle from construction through prepareToPlay to releaseResources.
 * Construction fills the default sound and fixed tables. prepareToPlay derives an internal rate
 * and block size from the device settings, then allocates and fills every buffer at that size.
 * releaseResources frees the buffers, and the tests call it and prepareToPlay in repeated and
 * unpaired orders, expecting the pointers to read as allocated or null each time.
 */
#include "TestProcessor.h"

#include "formula/CompiledFormula.h"
#include "formula/FormulaSlot.h"

#include <gtest/gtest.h>
#include <cmath>

namespace
{
// One device setting, paired with the internal rate and block size that prepareToPlay must derive
// from it.
struct RateCase
{
    double deviceRate;
    int maxBlock;
    float internalRate;
    int internalBlock;
};

class ProcessorPrepareTest : public ::testing::TestWithParam<RateCase>
{
};

TEST_P(ProcessorPrepareTest, InternalRateAndBlockSizeFollowTheRateBand)
{
    // In the listed cases, device rates up to 48000 are doubled along with the block, 88000 and
    // 96000 are kept, and rates from 176000 up are halved. For example, 44100 with 512 gives 88200
    // with 1024, and 176000 with 512 gives 88000 with 256.
    const auto c = GetParam();
    TestProcessor p;
    p.prepareToPlay(c.deviceRate, c.maxBlock);

    EXPECT_EQ(p.internalSampleRate, c.internalRate);
    EXPECT_EQ(p.maxInternalBlockSize, c.internalBlock);
    EXPECT_DOUBLE_EQ(p.sampleInterval, 1.0 / (double)c.internalRate);
    EXPECT_DOUBLE_EQ(p.harmonicLimit, (double)c.internalRate / 6.5);
    EXPECT_EQ(p.blockLength, c.internalBlock);
    EXPECT_EQ(p.previousBlockLength, c.internalBlock);
    EXPECT_EQ(p.smoothingStep, 0.001);
    // The window is the internal rate times 0.035, truncated by the same int cast the processor is
    // expected to use.
    EXPECT_EQ(p.polySensitivityWindow, (int)(c.internalRate * (0.5 * 0.07)));
    p.releaseResources();
}

INSTANTIATE_TEST_SUITE_P(
    RateBands, ProcessorPrepareTest,
    ::testing::Values(RateCase{44100.0, 512, 88200.0f, 1024}, RateCase{48000.0, 480, 96000.0f, 960},
                      RateCase{88000.0, 256, 88000.0f, 256}, RateCase{96000.0, 512, 96000.0f, 512},
                      RateCase{176000.0, 512, 88000.0f, 256}, RateCase{176400.0, 512, 88200.0f, 256},
                      RateCase{192000.0, 512, 96000.0f, 256},
                      // an odd block at a halved rate needs one internal sample more
                      RateCase{192000.0, 511, 96000.0f, 256}));

TEST(ProcessorConstruction, HoldsTheDefaultSound)
{
    // Before any prepare, only slots 18 to 20 exist, each compiled from "0", and no audio buffer
    // or voice thread is allocated.
    TestProcessor p;
    for (int i = 0; i < 18; ++i)
        EXPECT_EQ(p.formulaSlots[i], nullptr);
    for (int i : {18, 19, 20})
    {
        ASSERT_NE(p.formulaSlots[i], nullptr);
        EXPECT_EQ(p.formulaSlots[i]->text, "0");
        ASSERT_NE(p.formulaSlots[i]->compiled, nullptr);
        EXPECT_NE(p.formulaSlots[i]->compiled->resultFlags, 0);
    }
    EXPECT_EQ(p.maxInternalBlockSize, 64);
    EXPECT_EQ(p.internalSampleRate, 88200.0f);
    EXPECT_EQ(p.volume, 1.0);
    EXPECT_EQ(p.polySensitivity, 0.5);
    EXPECT_TRUE(p.presetIsFactory);
    EXPECT_EQ(p.lastNoteOnTime, -1000000);
    EXPECT_EQ(p.chordNoteCount, 1);
    EXPECT_EQ(p.mixBuffer, nullptr);
    EXPECT_EQ(p.voiceThreads[0], nullptr);
    for (double gain : p.voiceGain)
        EXPECT_EQ(gain, 1.0);
    for (const auto& state : p.voiceState)
        EXPECT_EQ(state.kind, VoiceEventKind::free);
    // Controller list 0 has no event list, while lists 1 to 3 point at the processor's own pitch
    // bend, mod wheel and aftertouch lists.
    EXPECT_EQ(p.controllerEventLists[0], nullptr);
    EXPECT_EQ(p.controllerEventLists[1], &p.pitchBendEvents);
    EXPECT_EQ(p.controllerEventLists[2], &p.modWheelEvents);
    EXPECT_EQ(p.controllerEventLists[3], &p.aftertouchEvents);
    // pitchBendBuffer and controllerBuffers[1] must be the same object, so both names see one
    // pointer.
    EXPECT_EQ(&p.pitchBendBuffer, &p.controllerBuffers[1]);
}

TEST(ProcessorConstruction, NoteFrequenciesAreAProductChainNarrowedToFloat)
{
    TestProcessor p;
    // Each key is the previous key times a fixed ratio; the chain runs in double and only each
    // stored value is narrowed to float, and key 69 lands exactly on 440.0f.
    double accumulator = 8.175798915636872;
    for (int k = 0; k < 128; ++k)
    {
        EXPECT_EQ(p.noteFrequency[k], (float)accumulator) << "key " << k;
        accumulator *= 1.059463094359;
    }
    EXPECT_EQ(p.noteFrequency[69], 440.0f);
}

TEST(ProcessorConstruction, ProductFilterConstants)
{
    TestProcessor p;
    EXPECT_EQ(p.productFilterOmega, 138000.0);
    // The squared constant is 138000 squared.
    EXPECT_EQ(p.productFilterOmegaSquared, 1.9044e10);
    const double piValue = 4.0 * std::atan(1.0);
    // Each of the six damping values is omega times sqrt(2 * (cos((2j + 1) * pi / 12) + 1)) for j
    // = 0..5, with pi taken as 4 * atan(1).
    for (int j = 0; j < 6; ++j)
        EXPECT_EQ(p.productFilterDamping[j],
                  std::sqrt(2.0 * (std::cos((2 * j + 1) * piValue / 12.0) + 1.0)) * 138000.0);
}

TEST(ProcessorPrepare, BuffersGetTheirInitialValues)
{
    TestProcessor p;
    p.sliderValues[2] = 0.75;
    p.prepareToPlay(44100.0, 64);
    const int n = p.maxInternalBlockSize;
    // A block of 64 at 44100 doubles to 128 internal samples, the length every buffer below is
    // checked over.
    ASSERT_EQ(n, 128);

    for (double* buffer :
         {p.monoPhraseTimeBuffer, p.monoNoteTimeBuffer, p.runningTimeBuffer, p.barPhaseBuffer, p.mixBuffer,
          p.pitchBendBuffer, p.modWheelBuffer, p.aftertouchBuffer})
    {
        ASSERT_NE(buffer, nullptr);
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(buffer[i], 0.0);
    }
    // Slider buffers start at their slider's value, so only slider 2, set before prepare, holds
    // 0.75.
    for (int k = 0; k < 9; ++k)
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(p.sliderBuffers[k][i], k == 2 ? 0.75 : 0.0);

    for (int v = 0; v < 8; ++v)
    {
        for (int i = 0; i < n; ++i)
        {
            ASSERT_EQ(p.frequencyBuffers[v][i], 440.0);
            for (double* buffer : {p.keyTrackBuffers[v], p.velocityBuffers[v], p.timeSinceNoteOnBuffers[v],
                                   p.timeSinceNoteOffBuffers[v], p.filterOmegaSquared[v], p.filterDamping[v],
                                   p.filterDampingStage1[v], p.voiceOutputs[v]})
                ASSERT_EQ(buffer[i], 0.0);
        }
        for (int k = 0; k < 9; ++k)
            for (int i = 0; i < n; ++i)
            {
                ASSERT_EQ(p.envelopeBuffers[v][k][i], 0.0);
                const double phase = p.vcoPhaseBuffers[v][k][i];
                ASSERT_GE(phase, 0.0);
                ASSERT_LT(phase, 1.0);
                // Start phases are random but must lie in [0, 1) on a grid of 0.001.
                ASSERT_EQ(std::round(phase * 1000.0), phase * 1000.0); // steps of 0.001
            }
    }
    // Pitch bend starts with a single event of value 0.
    EXPECT_EQ(p.pitchBendEvents.count, 1);
    EXPECT_EQ(p.pitchBendEvents.events[0].value, 0.0);
}

TEST(ProcessorPrepare, VcoStartPhasesAreDrawnVoiceByVoiceInOrder)
{
    TestProcessor p;
    std::srand(1234);
    // 96000 is kept unchanged, so each buffer holds 4 samples.
    p.prepareToPlay(96000.0, 4);
    // Reseeding with the same value replays the rand() sequence, so the phases must be rand() %
    // 1000 / 1000, drawn voice by voice, then VCO by VCO, then sample by sample, with no other
    // rand() call in between.
    std::srand(1234);
    for (int v = 0; v < 8; ++v)
        for (int k = 0; k < 9; ++k)
            for (int i = 0; i < 4; ++i)
                ASSERT_EQ(p.vcoPhaseBuffers[v][k][i], (double)(std::rand() % 1000) / 1000.0);
}

TEST(ProcessorPrepare, FormulaNodesGetBuffersOfTheBlockSize)
{
    TestProcessor p;
    // A block of 256 at 44100 becomes 512 internal samples, which the last node's output must
    // hold, all zero.
    p.prepareToPlay(44100.0, 256);
    auto* compiled = p.formulaSlots[TessalyAudioProcessor::waveFormSlot]->compiled.get();
    ASSERT_NE(compiled, nullptr);
    ASSERT_GT(compiled->nodeCount, 0);
    double* output = compiled->nodes[compiled->nodeCount - 1].outputs[7];
    ASSERT_NE(output, nullptr);
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ(output[i], 0.0);
}

TEST(ProcessorRelease, FreesEveryBufferAndToleratesRepeats)
{
    TestProcessor p;
    p.releaseResources(); // never prepared: nothing to free
    p.prepareToPlay(48000.0, 128);
    p.prepareToPlay(96000.0, 64); // prepared again without a release in between
    EXPECT_EQ(p.maxInternalBlockSize, 64);
    p.releaseResources();
    p.releaseResources(); // a device restart can release twice

    // After release, every freed pointer reads null, which is what lets a later release or prepare
    // run again.
    EXPECT_EQ(p.mixBuffer, nullptr);
    EXPECT_EQ(p.barPhaseBuffer, nullptr);
    EXPECT_EQ(p.pitchBendBuffer, nullptr);
    for (int v = 0; v < 8; ++v)
    {
        EXPECT_EQ(p.voiceOutputs[v], nullptr);
        EXPECT_EQ(p.frequencyBuffers[v], nullptr);
        for (int k = 0; k < 9; ++k)
        {
            EXPECT_EQ(p.vcoPhaseBuffers[v][k], nullptr);
            EXPECT_EQ(p.envelopeBuffers[v][k], nullptr);
        }
    }
    for (double* buffer : p.sliderBuffers)
        EXPECT_EQ(buffer, nullptr);

    p.prepareToPlay(44100.0, 32); // and can be prepared once more
    EXPECT_NE(p.mixBuffer, nullptr);
}
} // namespace
