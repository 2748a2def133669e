#pragma once

#include "engine/BVNAudioProcessor.h"
#include "engine/BvnMidiInput.h"
#include "engine/ControllerEventList.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <cstdint>
#include <memory>
#include <vector>

class FormulaSlot;
class Curve;

// Play modes and filter types as stored in a sound.
namespace PlayMode
{
enum : int32_t
{
    monophonic = 0,
    polyphonic = 1,
    monopoly = 2
};
}

namespace FilterType
{
enum : int32_t
{
    lp12 = 0,
    lp24 = 1,
    bandPass = 2,
    highPass = 3,
    off = 4
};
}

// 4 x atan(1), set when the program starts.
extern const double pi;

// The synthesiser: the sound, the engine state and the processor lock.  Its
// fields are public: the formula language, the editor and the shell use them
// by name; formula changes, state loads and the multi-thread switch take the
// lock (the processor itself).
class TessalyAudioProcessor : public BVNAudioProcessor, public BvnMidiInput, public juce::CriticalSection
{
public:
    static constexpr int numVoices = 8;
    static constexpr int numSlots = 21;
    static constexpr int frequencySlot = 18;
    static constexpr int resonanceSlot = 19;
    static constexpr int waveFormSlot = 20;

    class VoiceThread;

    TessalyAudioProcessor();
    ~TessalyAudioProcessor() override;

    // juce::AudioProcessor
    const juce::String getName() const override;
    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram(int index) override;
    const juce::String getProgramName(int index) override;
    void changeProgramName(int index, const juce::String& newName) override;
    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;

    // The legacy per-index parameter calls are the processor's parameters.
    JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE("-Wdeprecated-declarations")
    int getNumParameters() override;
    const juce::String getParameterName(int index) override;
    float getParameter(int index) override;
    const juce::String getParameterText(int index) override;
    void setParameter(int index, float value) override;
    const juce::String getInputChannelName(int channelIndex) const override;
    const juce::String getOutputChannelName(int channelIndex) const override;
    bool isInputChannelStereoPair(int index) const override;
    bool isOutputChannelStereoPair(int index) const override;
    bool silenceInProducesSilenceOut() const override;
    JUCE_END_IGNORE_WARNINGS_GCC_LIKE

    // BVNAudioProcessor
    void curveChanged(Curve* curve) override;
    void freeWavetables() override;
    void allocateWavetables() override;

    // Fills every table of one wavetable from its WAVE curve, then clears the
    // curve's editing flag.  Does nothing while the tables are not allocated.
    void buildWavetable(double* tables, Curve* curve);

    // Curve creation for WAVEn, Gn and ENVn (index n - 1); each does nothing
    // where the curve exists.  A new WAVE curve gets its wavetable built.
    void createWaveCurve(int index);
    void createGCurve(int index);
    void createEnvelopeCurves(int index);

    virtual void updateParameter(int index, float value);
    // Audio thread, at the start of a block: copies each changed slider value into its buffer.
    void applySliderValues() noexcept;
    virtual bool isRenderingEnabled() { return true; }
    virtual void renderPolyVoice(int voice, int start, int end);
    virtual void renderMonoVoice(int start, int end);
    virtual void monoNoteOn(const VoiceEvent& event);

    // BvnMidiInput
    void fillNoteEvent(VoiceEvent& event, int key, int velocity, int time, int octaveShift) override;
    void sustainPedalReleased(int time) override;
    void noteOn(int key, int velocity, int time) override;
    void startNote(int key, int velocity, int time, int octaveShift) override;
    void noteOff(int key, int time) override;

    // Formula slots
    bool setFormula(FormulaSlot* slot, int slotIndex, const juce::String& gText, const juce::String& hText);
    bool setHelperFunction(juce::String& helperText, const juce::String& newText, juce::String& oldText);
    bool recompileAllSlots();
    void prepareAllFormulas(int blockSize);
    juce::String expandHelperFunctions(const FormulaSlot* slot) const;
    bool checkSlotValueKinds();
    // Sets again every slot that uses Yn (slotIndex n + 8); stops at the first
    // refusal unless told not to, reporting the slot refused first.
    bool recompileDependents(int slotIndex, FormulaSlot*& failingSlot, bool stopAtFailure = true);
    void updateConstantFlag(FormulaSlot* slot, int k);
    void setErrorText(const juce::String& text);
    void compileSlot(FormulaSlot* slot);

    void setPresetName(const juce::String& name) { presetName = name; }
    bool isMultiThreaded() const { return multiThreaded; }

    // Engine buffers: maxInternalBlockSize doubles each, owned, null while released.
    double* voiceOutputs[numVoices] = {};
    double* mixBuffer = nullptr;
    double* vcoPhaseBuffers[numVoices][9] = {};
    double* envelopeBuffers[numVoices][9] = {};
    double* sliderBuffers[9] = {};
    double* frequencyBuffers[numVoices] = {};
    double* keyTrackBuffers[numVoices] = {};
    double levelAtRelease[numVoices][9] = {};
    double voiceGain[numVoices] = {1, 1, 1, 1, 1, 1, 1, 1};
    ControllerEventList pitchBendEvents;
    ControllerEventList modWheelEvents;
    ControllerEventList aftertouchEvents;
    ControllerEventList* controllerEventLists[4] = {nullptr, &pitchBendEvents, &modWheelEvents, &aftertouchEvents};
    double* controllerBuffers[4] = {};
    double*& pitchBendBuffer = controllerBuffers[1];
    double*& modWheelBuffer = controllerBuffers[2];
    double*& aftertouchBuffer = controllerBuffers[3];
    bool velocityBufferFull[numVoices] = {};
    double* velocityBuffers[numVoices] = {};
    double* timeSinceNoteOnBuffers[numVoices] = {};
    double* timeSinceNoteOffBuffers[numVoices] = {};
    double* barPhaseBuffer = nullptr;
    double* runningTimeBuffer = nullptr;
    double* monoPhraseTimeBuffer = nullptr;
    double* monoNoteTimeBuffer = nullptr;
    double* filterOmegaSquared[numVoices] = {};
    double* filterDamping[numVoices] = {};
    double* filterDampingStage1[numVoices] = {};
    int32_t previousBlockLength = 64;
    bool leadVoiceInChord = false;
    int32_t currentMonoVoice = 0;
    int32_t filterType = FilterType::lp12;
    int32_t playMode = PlayMode::polyphonic;
    FormulaSlot* formulaSlots[numSlots] = {};
    Curve* gCurves[9] = {};
    bool sliderUsed[9] = {};
    bool usesVelocity = false;
    bool usesPitchBend = false;
    bool usesModWheel = false;
    bool usesAftertouch = false;
    Curve* envAttackCurves[9] = {};
    Curve* envReleaseCurves[9] = {};
    Curve* waveCurves[9] = {};
    juce::String errorText;
    juce::String helpText;
    int32_t sustainPedalMono = 0;
    int32_t retrigger = 0;
    int32_t releasePortamento = 0;
    double polySensitivity = 0.5;
    double sliderValues[9] = {};
    double portamento = 0.0;
    double volume = 1.0;
    juce::String gFunctionText;
    juce::String hFunctionText;
    int32_t blockLength = 64;
    double* wavetables[9] = {};
    juce::String presetName;
    int32_t presetCategory = 0;
    bool presetIsFactory = true;
    bool noteOnReset[numVoices] = {};
    bool noteOffReset[numVoices] = {};
    bool monoNoteReset = false;
    bool monoPhraseReset = false;
    bool monoReleaseReset = false;
    bool envelopeHold[numVoices][9] = {};
    int32_t filterRingPos[numVoices] = {};
    double filterInputRing[numVoices][3] = {};
    double filterOutputRing[numVoices][3] = {};
    double filterStage1Ring[numVoices][3] = {};
    double productFilterOmegaSquared = 1.9044e10;
    double productFilterOmega = 138000.0;
    double* productFilterDamping = nullptr;
    double smoothingStep = 0.001;
    std::vector<int32_t> heldKeys;
    std::vector<std::vector<int32_t>> chords;
    std::vector<int32_t> chordKeys;
    int32_t carryPending = 0;
    float carriedSample = 0.0f;
    float noteFrequency[128] = {};
    bool messageEditable = false;
    int32_t lastNoteOnTime = -1000000;
    int32_t polySensitivityWindow = 0;
    bool chordHasSeveralNotes = false;
    int32_t queueLeadVoice = 0;
    int32_t chordNoteCount = 1;
    bool stopVoiceThreads = false;
    VoiceThread* voiceThreads[numVoices] = {};
    juce::WaitableEvent voiceStartEvents[numVoices];
    juce::WaitableEvent voiceDoneEvents[numVoices];
    bool hostWasPlaying = false;
    bool multiThreaded = false;
    bool modifiedSinceLoad = false;

private:
    void revertAndRecompile(FormulaSlot* slot);
    // Implied slots, curves, usage and segment-constant flags from the slots' references.
    void updateImpliedState();
    void allocateEngineBuffers();
    void freeEngineBuffers();
    void startVoiceThreads();
    void stopVoiceThreadsAndWait();

    JUCE_DECLARE_NON_COPYABLE(TessalyAudioProcessor)
};
