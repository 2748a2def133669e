#pragma once

#include "editor/BvnLookAndFeel.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <memory>

class TessalyAudioProcessor;
class FuncEditor;
class LabeledLabel;

// One listed preset of the preset browser.
struct PresetEntry
{
    juce::String name;
    int32_t category = 0;
    int32_t index = 0; // factory number 0..85 or user file number
    bool factory = true;
};

// The editor window's background picture: decoded on the first call (also when several threads ask
// at once), shared by every editor window and kept until the program exits.
juce::Image& getBackgroundImage();

// The synthesiser's editor window: the whole sound of the processor on one fixed 1280 x 571 panel.
class TessalyAudioProcessorEditor : public juce::AudioProcessorEditor,
                                    public juce::Timer,
                                    public juce::TextEditor::Listener,
                                    public juce::KeyListener,
                                    public juce::UndoManager,
                                    public juce::ComboBox::Listener,
                                    public juce::Slider::Listener,
                                    public juce::Label::Listener,
                                    public juce::Button::Listener
{
public:
    class MyUndoableAction;
    class SliderUndoable;
    class SliderForXParam;
    class DelayThread;
    class TwinkleThread;
    class StopMessageThread;
    class StopSaturationThread;
    class SaturationAsyncUpdater;
    class SymbolListDocumentWindow;
    class DiscardStep;

    static constexpr int windowWidth = 1280;
    static constexpr int windowHeight = 571;
    static constexpr int numCategories = 10;
    static constexpr int allCategoriesId = 11;

    explicit TessalyAudioProcessorEditor(TessalyAudioProcessor& processor);
    ~TessalyAudioProcessorEditor() override;

    void paint(juce::Graphics& g) override;
    void resized() override;
    void setControlHighlight(ParameterControlHighlightInfo info) override;

    void timerCallback() override;
    using juce::AudioProcessorEditor::keyPressed;
    using juce::AudioProcessorEditor::keyStateChanged;
    bool keyPressed(const juce::KeyPress& key, juce::Component* originatingComponent) override;
    void comboBoxChanged(juce::ComboBox* comboBox) override;
    void sliderValueChanged(juce::Slider* slider) override;
    void labelTextChanged(juce::Label* label) override;
    void buttonClicked(juce::Button* button) override;

    TessalyAudioProcessor& getProcessor() const;

    // Showing the sound.
    void refreshFromProcessor();
    void updateModeControls();
    void filterTypeClicked(juce::Button* button, int type);
    void updateFilterLabels(bool repaintNow);
    void setSaveEnabled(bool enabled);

    // The curve editor k of the layout in use, or of the other one.
    FuncEditor* getCurveEditor(int k) const;
    FuncEditor* getAttackEditor(int k) const;
    FuncEditor* getReleaseEditor(int k) const;
    FuncEditor* getHiddenCurveEditor(int k) const;
    FuncEditor* getHiddenAttackEditor(int k) const;
    FuncEditor* getHiddenReleaseEditor(int k) const;

    // Undo: a step holding the sound before an edit, committed after it.
    MyUndoableAction* newUndoAction();
    void commitUndoAction(MyUndoableAction* action);

    // Writes the value of X slider index + 1 into the formulas as a number.
    void freezeXValue(int index);
    void replaceTokenInLabel(juce::Label& label, const juce::String& token, const juce::String& valueText);

    // Preset browser.
    void rebuildPresetList();
    void fillPresetCombo(juce::NotificationType notification);
    juce::Array<PresetEntry>& getSelectedPresetList();
    bool confirmDiscardChanges();
    void fillPresetsForSaveAs();
    void proposeUniqueName();
    void finishSaveAs();
    void leaveSaveAsMode();
    void setTwinkleColours(bool phase);
    void showStatus(const juce::String& text);
    static juce::String categoryName(int category);
    // Moves the trailing ASCII digits of name into the result (-1 when there are none); base gets
    // the rest.
    static int splitTrailingNumber(const juce::String& name, juce::String& base);

    // The waits of the delay threads, in milliseconds; tests may shorten them.
    struct DelayTimes
    {
        int blink = 300;
        int status = 10000;
        int saturation = 1000;
    };
    static DelayTimes& delayTimes();

    // The editor's OK/Cancel questions: true for OK.  A modal alert box unless replaced (tests
    // answer through it).
    using QuestionFunction = std::function<bool(const juce::String& title, const juce::String& message)>;
    static bool askOkCancel(const juce::String& title, const juce::String& message);
    static void setQuestionFunction(QuestionFunction function);

    juce::TooltipWindow tooltipWindow{nullptr, 700};
    bool suppressUndo = false;
    BvnLookAndFeel skin;
    juce::LookAndFeel_V2 comboLookAndFeel;
    std::unique_ptr<SymbolListDocumentWindow> symbolListWindow;
    int nextNewUserIndex = 0;
    juce::Array<int> reusableUserIndices;
    juce::Array<PresetEntry> presetsByCategory[11];
    juce::Array<PresetEntry> allPresets;
    TwinkleThread* twinkleThread = nullptr;
    StopMessageThread* stopMessageThread = nullptr;
    StopSaturationThread* stopSaturationThread = nullptr;
    std::atomic<bool> saveAsActive{false}; // read by the twinkle thread
    // The user file the sound was loaded from or last saved to, -1 for none: the only file SAVE
    // writes.
    int loadedUserIndex = -1;
    // Set on the audio thread when the mix saturates, with the time; the timer shows it.
    std::atomic<bool> saturationSignalled{false};
    std::atomic<double> saturationSignalTime{0.0};
    double saturationEndTime = -1.0e300;

    // References to the owning members of the controls below.
    std::unique_ptr<SliderForXParam>* xSliders[9] = {};
    std::unique_ptr<LabeledLabel>* yLabels[9] = {};
    std::unique_ptr<LabeledLabel>* vcoLabels[9] = {};
    std::unique_ptr<FuncEditor>* curveEditors[4] = {};
    std::unique_ptr<FuncEditor>* attackEditors[4] = {};
    std::unique_ptr<FuncEditor>* releaseEditors[4] = {};
    std::unique_ptr<FuncEditor>* compactCurveEditors[18] = {};
    std::unique_ptr<FuncEditor>* compactAttackEditors[9] = {};
    std::unique_ptr<FuncEditor>* compactReleaseEditors[9] = {};
    std::unique_ptr<juce::Label>* sensitivityLabels[4] = {};
    bool compactCurveLayout = false;

    // The controls, in the order they are made (front-to-back at construction).
    std::unique_ptr<juce::ComboBox> presetCombo;
    std::unique_ptr<juce::ComboBox> categoryCombo;
    std::unique_ptr<juce::Label> messageLabel;
    std::unique_ptr<SliderUndoable> volumeSlider;
    std::unique_ptr<SliderForXParam> xSliderMembers[9];
    std::unique_ptr<SliderUndoable> portamentoSlider;
    std::unique_ptr<FuncEditor> bigCurveEditorMembers[4];
    std::unique_ptr<FuncEditor> bigAttackEditorMembers[4];
    std::unique_ptr<FuncEditor> bigReleaseEditorMembers[4];
    std::unique_ptr<FuncEditor> compactCurveEditorMembers[18];
    std::unique_ptr<FuncEditor> compactAttackEditorMembers[9];
    std::unique_ptr<FuncEditor> compactReleaseEditorMembers[9];
    std::unique_ptr<juce::Label> waveFormLabel;
    std::unique_ptr<juce::Label> frequencyLabel;
    std::unique_ptr<juce::Label> resonanceLabel;
    std::unique_ptr<LabeledLabel> yLabelMembers[9];
    std::unique_ptr<LabeledLabel> vcoLabelMembers[9];
    std::unique_ptr<juce::ToggleButton> filterButtons[5];
    std::unique_ptr<juce::ToggleButton> modeButtons[3];
    std::unique_ptr<juce::TextButton> saveButton;
    std::unique_ptr<juce::TextButton> prevButton;
    std::unique_ptr<juce::TextButton> nextButton;
    std::unique_ptr<juce::TextButton> saveAsButton;
    std::unique_ptr<juce::Label> sensitivityLabelMembers[4];
    std::unique_ptr<juce::TextButton> undoButton;
    std::unique_ptr<juce::TextButton> redoButton;
    std::unique_ptr<juce::ToggleButton> symbolListButton;
    std::unique_ptr<juce::ToggleButton> susPedMonoToggle;
    std::unique_ptr<SliderUndoable> polySensSlider;
    std::unique_ptr<juce::ToggleButton> multiThreadToggle;
    std::unique_ptr<juce::TextButton> saveFactoryPresetButton;
    std::unique_ptr<juce::Label> debugLabel;
    std::unique_ptr<juce::ToggleButton> releasePortamentoToggle;
    std::unique_ptr<juce::ToggleButton> retriggerToggle;
    std::unique_ptr<LabeledLabel> hLabel;
    std::unique_ptr<LabeledLabel> gLabel;

    juce::Image logoImage;
    juce::Image captionImages[6]; // wave form, filter, frequency, category, preset, resonance

private:
    void buildControls();
    void buildCurveEditors();
    void fillReferenceArrays();
    // Deletes the control members, children first removed from the window.
    void deleteControls();

    static QuestionFunction& questionFunction();

    // The formula slot of a formula field and the position its order rule is checked at; false
    // for any other label.
    bool findFormulaField(const juce::Label* label, int& slot, int& position) const;
    void applyFormulaField(juce::Label& label, int slot, int position);
    void applyHelperField(juce::Label& label);
    void filterButtonClicked(int type);
    void playModeButtonClicked(int mode);
    void undoClicked();
    void redoClicked();
    void layoutFormulaRows();
    void bindCurveEditors();

    // Preset browser.
    void presetButtonClicked(juce::Button* button);
    void presetChosen();
    void deleteChosen();
    void categoryChosen();
    void prevClicked();
    void nextClicked();
    // PREV and NEXT: the neighbouring preset, across categories at the ends.
    void stepPreset(bool forward);
    void saveClicked();
    void startSaveAs();
    void saveAsConfirmed();
    void saveFactoryPresetClicked();
    void cancelSaveAs(bool withStatus);
    // The text field of the preset list, in which SAVE AS takes the name.
    juce::Label* presetNameField() const;
    const PresetEntry* findListedUserPreset(int index) const;
    // Whether the sound came from this entry: a user preset by its file, a factory preset by its
    // name; in both cases under the sound's name.
    bool isLoadedEntry(const PresetEntry& entry) const;
    // The position of the entry the sound came from in list; failing that, the last entry of the
    // sound's name; -1 when there is none.
    int findShownEntry(const juce::Array<PresetEntry>& list) const;
    // Selects the entry of the sound in the preset list, or shows its name, without notification.
    void showLoadedPreset();
    // The user file a sound loaded before the window opened came from: the one a load by name
    // takes (findPresetByName), as start-up loads it.
    void findLoadedUserPreset();
    // The sound as a user preset: with header, without volume, marked as no factory preset.
    juce::MemoryBlock userPresetChunk() const;
    // After a user preset file was written: the sound came from it and is no factory preset.
    void userPresetWritten(int index, const juce::MemoryBlock& block);
    // SAVE into the file the sound came from, as long as it holds what was loaded or saved there;
    // false when that file holds another preset or none now, and the sound needs a new name.
    bool saveIntoLoadedFile(const PresetEntry& entry);
    // SAVE AS: over the user preset of that name while its file still holds it, else as a new one.
    void saveAsPreset(const juce::String& name, int category, const PresetEntry* existing);
    void loadChosenPreset(const PresetEntry& entry);
    // The category list on the sound's own category where a list of one category was shown that
    // does not hold it, then the preset list filled without notification.
    void showSoundInBrowser();

    // Delay threads and the saturation signal.
    void startTwinkling();
    void stopTwinkling();
    void startStatusTimeout();
    void pollSaturation();
    void endSaturation();
    void stopDelayThreads();

    // Whether the last finishSaveAs wrote a file.
    bool lastSaveAsWrote = false;
    // The bytes of user file loadedUserIndex as the sound was loaded from it or last saved there.
    juce::MemoryBlock loadedUserBytes;
    // The user file that the "Delete " item of the preset list deletes, -1 without the item.
    int deleteItemUserIndex = -1;
    // Preset loads so far, and the depth of nested DiscardSteps.
    int presetLoadCount = 0;
    int discardStepDepth = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TessalyAudioProcessorEditor)
};

// One undo step: the whole sound before and after one edit.
class TessalyAudioProcessorEditor::MyUndoableAction : public juce::UndoableAction
{
public:
    explicit MyUndoableAction(TessalyAudioProcessor* processor);
    ~MyUndoableAction() override;

    bool perform() override;
    bool undo() override;
    int getSizeInUnits() override { return 10; }

    void captureBefore();
    void captureAfter();

    bool firstPerform = true;
    TessalyAudioProcessor* processor;
    juce::MemoryBlock beforeState;
    juce::MemoryBlock afterState;
};

// A slider that records one undo step per drag.
class TessalyAudioProcessorEditor::SliderUndoable : public juce::Slider
{
public:
    explicit SliderUndoable(const juce::String& name);

    void mouseDown(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;

    std::unique_ptr<MyUndoableAction> pendingAction;
    double valueAtMouseDown = 0.0;

protected:
    TessalyAudioProcessorEditor* getEditor() const;
};

// A slider of X1..X9.  A right click writes its value into the formulas.
class TessalyAudioProcessorEditor::SliderForXParam : public TessalyAudioProcessorEditor::SliderUndoable
{
public:
    explicit SliderForXParam(const juce::String& name);

    void mouseDown(const juce::MouseEvent& event) override;

    void setIndex(int index) { xIndex = index; }
    int getIndex() const { return xIndex; }

private:
    int xIndex = -1;
};

// The editor's three delay threads: each waits, then hands a small change to the message thread.
class TessalyAudioProcessorEditor::DelayThread : public juce::Thread, public juce::AsyncUpdater
{
public:
    DelayThread(const juce::String& name, TessalyAudioProcessorEditor* editor);
    ~DelayThread() override;

    // Starts the thread with the given wait; nothing when it runs already.
    void start(int milliseconds);
    // Ends the wait at once and asks the thread to end.
    void wake();

    TessalyAudioProcessorEditor* editor;

protected:
    // Waits the thread's time; false when the thread was woken to end.
    bool waitFullTime();

private:
    juce::WaitableEvent wakeUp;
    int waitMilliseconds = 0;
};

class TessalyAudioProcessorEditor::TwinkleThread : public TessalyAudioProcessorEditor::DelayThread
{
public:
    explicit TwinkleThread(TessalyAudioProcessorEditor* editor);
    ~TwinkleThread() override;

    void run() override;
    void handleAsyncUpdate() override;

    bool twinklePhase = true;
};

class TessalyAudioProcessorEditor::StopMessageThread : public TessalyAudioProcessorEditor::DelayThread
{
public:
    explicit StopMessageThread(TessalyAudioProcessorEditor* editor);
    ~StopMessageThread() override;

    void run() override;
    void handleAsyncUpdate() override;
};

class TessalyAudioProcessorEditor::StopSaturationThread : public TessalyAudioProcessorEditor::DelayThread
{
public:
    explicit StopSaturationThread(TessalyAudioProcessorEditor* editor);
    ~StopSaturationThread() override;

    void run() override;
    void handleAsyncUpdate() override;
};

// The resizable "Symbol List" window: the symbol sheet in a viewport.  Closing it, or pressing
// Escape in it, turns the editor's "symbol list" toggle off, whose handler deletes the window.
class TessalyAudioProcessorEditor::SymbolListDocumentWindow : public juce::DocumentWindow
{
public:
    explicit SymbolListDocumentWindow(TessalyAudioProcessorEditor* editor);
    ~SymbolListDocumentWindow() override;

    bool keyPressed(const juce::KeyPress& key) override;
    void closeButtonPressed() override;

private:
    std::unique_ptr<juce::Viewport> viewport;
    TessalyAudioProcessorEditor* editor;
};
