#pragma once

#include "engine/BVNAudioProcessor.h"
#include "engine/BvnMidiInput.h"
#include "engine/ControllerEventList.h"
#include "engine/Relaxed.h"
#include "engine/VoiceSignal.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class FormulaSlot;
class Curve;
struct FormulaNode;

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

    // Fills every table of one wavetable from its WAVE curve (its spare set,
    // then published), then clears the curve's editing flag.  Does nothing
    // while the tables are not allocated.
    void buildWavetable(Wavetable& tables, Curve* curve);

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
    // A free voice's output over [start, end): 0, written only where it is not 0 already.
    void silenceOutput(int voice, int start, int end);
    virtual void monoNoteOn(VoiceEvent& event);

    // Play modes (MIDI time, audio thread).
    void polyNoteOn(VoiceEvent& event);
    void monopolyNoteOn(VoiceEvent& event);
    // Takes the processor lock: the editor calls it from the message thread.
    void setPlayMode(int mode);
    // Removes the key from every chord; true when that took out the last chord.
    bool removeKeyFromChords(int key);
    // Reserves the key lists so that playing never allocates (constructor).
    void reservePlayModeStorage();

    // Rendering a voice between its events (audio or voice thread).
    void renderVoiceWithEvents(int voice);
    void advanceTimeRamp(bool& resetFlag, int start, int end, double* buffer);
    void renderPortamento(int start, int end);
    void computePolyEnvelopes(int voice, int start, int end);
    void computeEnvelope(int voice, int n, const double* attackTime, const double* noteTime, bool blend,
                         int start, int end);
    // The voice's formulas, filter and gain over [start, end).
    void renderVoiceSegment(int voice, int start, int end);
    // One sample of a two-pole low-pass section writing ring[ringPos]; returns it.
    static double filterStepLowpass(int ringPos, double x, double* ring, double omegaSquared, double damping,
                                    float sampleRate);
    // Index of the sample before a segment starting at start.
    int sampleBefore(int start) const;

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
    // refusal and reports that slot.
    bool recompileDependents(int slotIndex, FormulaSlot*& failingSlot);
    void updateConstantFlag(FormulaSlot* slot, int k);
    void setErrorText(const juce::String& text);
    void compileSlot(FormulaSlot* slot);

    // Product of node nodeIndex's two operands for one voice over [start, end),
    // each operand first low-passed by six two-pole sections whose ring state
    // is that voice's part of the node.  Real-time safe.
    void bandLimitedProduct(double (*state)[2][3], FormulaNode* nodes, int nodeIndex, int voice, int start,
                            int end);

    // State chunk: the sound as tagged records.  withHeader adds name,
    // category and factory flag, withVolume the volume.  Appends to out.
    void writeStateChunk(juce::MemoryBlock& out, bool withHeader, bool withVolume);

    // Presets: factory index 0..85 or user file number.  loadPreset returns
    // false, changing nothing, when the preset does not exist.
    bool loadPreset(bool factory, int index);
    void savePreset(int index, bool factory);
    // The preset that findPresetByName (PresetStorage.h) names; false, changing
    // nothing, when there is none.
    bool loadPresetByName(const juce::String& name);

    void setPresetName(const juce::String& name) { presetName = name; }
    bool isMultiThreaded() const { return multiThreaded; }
    // Switches rendering on the voice threads, under the processor lock.
    void setMultiThreaded(bool on);
    // Engine buffers: maxInternalBlockSize doubles each, owned, null while released.
    double* voiceOutputs[numVoices] = {};
    double* mixBuffer = nullptr;
    double* vcoPhaseBuffers[numVoices][9] = {};
    // Per voice and VCO: the ramp that the phase buffer holds over [start, end)
    // of the segment being rendered (start = end: none), from startPhase by
    // step a sample.  A near ramp (BlockMath::isNearRamp) is written only when
    // something reads it; until then the buffer holds its last phase alone.
    struct PhaseRamp
    {
        double step = 0.0;
        double startPhase = 0.0;
        int32_t start = 0, end = 0;
        bool written = true;
    };
    PhaseRamp vcoPhaseRamps[numVoices][9] = {};
    // That step where the ramp covers [start, end), else not a number.
    double vcoRampStep(int voice, int vco, int start, int end) const;
    // Writes the ramp of the voice's VCO into its phase buffer if it is not there yet.
    void writeVcoPhases(int voice, int vco);
    double* envelopeBuffers[numVoices][9] = {};
    double* sliderBuffers[9] = {};
    double* frequencyBuffers[numVoices] = {};
    double* keyTrackBuffers[numVoices] = {};
    double levelAtRelease[numVoices][9] = {};
    double voiceGain[numVoices] = {1, 1, 1, 1, 1, 1, 1, 1};
    ControllerEventList pitchBendEvents;
    ControllerEventList modWheelEvents;
    ControllerEventList aftertouchEvents;
    ControllerEventList* controllerEventLists[4] = {nullptr, &pitchBendEvents, &modWheelEvents,
                                                    &aftertouchEvents};
    double* controllerBuffers[4] = {};
    double*& pitchBendBuffer = controllerBuffers[1];
    double*& modWheelBuffer = controllerBuffers[2];
    double*& aftertouchBuffer = controllerBuffers[3];
    bool velocityBufferFull[numVoices] = {};
    // How many leading samples of a voice's output its free segments have left
    // at 0; any other rendering of the voice sets it to 0.
    int32_t silentOutputLength[numVoices] = {};
    // Whether the voice's frequency and key-tracking buffers were last filled
    // whole by a polyphonic voice (the mono voice's glide writes them in part).
    bool pitchBuffersFull[numVoices] = {};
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
    Relaxed<int32_t> filterType{FilterType::lp12};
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
    // Settings the editor writes without the lock while blocks render.
    Relaxed<int32_t> sustainPedalMono{0};
    Relaxed<int32_t> retrigger{0};
    Relaxed<int32_t> releasePortamento{0};
    Relaxed<double> polySensitivity{0.5};
    Relaxed<double> sliderValues[9] = {};
    Relaxed<double> portamento{0.0};
    Relaxed<double> volume{1.0};
    juce::String gFunctionText;
    juce::String hFunctionText;
    int32_t blockLength = 64;
    Wavetable wavetables[9];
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
    Relaxed<int32_t> polySensitivityWindow{0};
    bool chordHasSeveralNotes = false;
    int32_t queueLeadVoice = 0;
    int32_t chordNoteCount = 1;
    bool stopVoiceThreads = false;
    VoiceThread* voiceThreads[numVoices] = {};
    VoiceSignal voiceStartEvents[numVoices];
    // Signalled once by each voice thread when it has started.
    VoiceSignal voiceDoneEvents[numVoices];
    // Voices of the block still rendering on their threads: the last one to
    // finish signals blockDoneEvent, the audio thread's one wait per block.
    alignas(64) std::atomic<int32_t> voicesRendering{0};
    VoiceSignal blockDoneEvent;
    // For each thread started in a block, the end of its run of voices (its
    // own first; 0 when not started) and the processor time the run took.
    int32_t threadRunEnds[numVoices] = {};
    double threadRunWork[numVoices] = {};
    // Seconds of rendering per block (a running average) and the least share
    // of it that pays for waking one more voice thread (0: always all threads).
    double threadWorkEstimate = 0.0;
    double minimumThreadWork = 350e-6;
    // The number of threads the voices are shared among; it changes only when
    // the estimate has moved a quarter of minimumThreadWork past its bounds,
    // so that voices do not move between threads (and caches) block by block.
    int32_t threadLanes = 1;
    // Pseudo-random streams of a voice (noise samples and the note's random
    // values), each on its own cache line: a voice thread neither shares nor
    // locks them.
    struct alignas(64) VoiceRandom
    {
        uint64_t noise = 0;
        uint64_t draws = 0;
    };
    VoiceRandom voiceRandom[numVoices];
    // The next value of the voice's draws: 0.00 .. 1.00 in steps of 0.01.
    double drawRandomValue(int voice);
    bool hostWasPlaying = false;
    bool multiThreaded = false;
    bool modifiedSinceLoad = false;

private:
    void revertAndRecompile(FormulaSlot* slot);
    // Compiles every slot that uses Yn (slotIndex n + 8), directly or through
    // other Y slots, again from its text; each after the Y slots it uses.
    void compileUsersAgain(int slotIndex);
    // After a state chunk's formula records, which set each Y slot after the slots that use it:
    // compiles again every slot that uses a Yn, the highest numbered first and the three fixed
    // slots last, so that each is compiled against the kinds its Y slots have now, as when the
    // sound is typed.  A new compile that fails a kind test leaves the slot as it was.
    void compileYUsersAgain();
    // Implied slots, curves, usage and segment-constant flags from the slots'
    // references.  Only the outermost setFormula destroys slots and curves:
    // nested calls run while outer ones still hold their slots.
    void updateImpliedState();
    // The slots of the setFormula calls in progress, outermost first.
    std::vector<const FormulaSlot*> slotsBeingSet;

    void allocateEngineBuffers();
    void freeEngineBuffers();
    void startVoiceThreads();
    void stopVoiceThreadsAndWait();
    // Set by the audio thread before it starts the voice threads of a monopoly
    // block: thread 0 then renders voices 0 and 1, which share the lead swap.
    bool leadVoicesOnOneThread = false;

    // Block processing
    struct Transport
    {
        double tempo = 120.0;
        int numerator = 4;
        int denominator = 4;
        double ppq = 0.0;
        bool playing = false;
    };
    Transport readTransport();
    // One stretch of the device block, no longer than the buffers hold.
    void processPiece(juce::AudioBuffer<float>& buffer, int offset, int length, RateBand band,
                      const Transport& transport);
    // A MIDI message of the block: time at the internal rate, hostPosition at the device rate.
    void handleBlockMessage(const juce::uint8* data, int size, int time, int hostPosition);
    void advanceRunningTimeAndBarPhase(const Transport& transport);
    void renderVoices();
    void mixVoices();

    // Play modes
    // The buffer's sample at the end of the previous block (0 without a buffer).
    double previousBlockSample(const double* buffer) const;
    void monoNoteOff(int key, int time);
    void monopolyNoteOff(int key, int time);
    int choosePolyVoice(int key);
    // A pending copy of the lead voice's latest event.
    VoiceEvent leadCopy(int time);
    // Queues the copy as the lead's release, when its note still sounds.
    bool queueLeadRelease(VoiceEvent& copy);
    bool isKeyInChords(int key) const;
    // Appends a chord holding only the key, taking its storage from spareChords.
    void appendChord(int key);
    void removeChord(size_t index);
    // Sends the keys of the last chord again as retriggered note-ons.
    void resendLastChord(int velocity, int time);
    // Chord storage kept aside so that a new chord does not allocate.
    std::vector<std::vector<int32_t>> spareChords;

    // Applies queued event index of the voice, reached at sample eventSample, to its state.
    void applyVoiceEvent(int voice, size_t index, int eventSample, bool monoRenderer);
    bool usesMonoRenderer(int voice) const;

    JUCE_DECLARE_NON_COPYABLE(TessalyAudioProcessor)
};
