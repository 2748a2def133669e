// A settings file loaded while the editor window is open: the window shows the loaded sound, the
// one that plays, and SAVE is enabled.

#include "EditorSoundTestSupport.h"

#include "app/TessalyMainWindow.h"
#include "engine/PresetStorage.h"
#include "engine/StateChunk.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace
{
using TslFile = TessalyStandAloneApplication::TessalyMainWindow::TslFile;

int factoryIndex(const juce::String& name)
{
    for (int n = 0; n < numFactoryPresets; ++n)
    {
        juce::String presetName;
        int category = 0;
        if (readPresetNameAndCategory(true, n, presetName, category) && presetName == name)
            return n;
    }
    ADD_FAILURE() << "no factory preset " << name;
    return 0;
}

class SettingsFileWithEditorTest : public EditorSoundTest
{
protected:
    SettingsFileWithEditorTest()
    {
        folder = juce::File::createTempFile("tessaly-settings-editor-test");
        folder.createDirectory();
    }

    ~SettingsFileWithEditorTest() override { folder.deleteRecursively(); }

    // A settings file holding factory preset n's sound, saved as the menu item saves it.
    juce::File settingsFileOf(int n)
    {
        TessalyAudioProcessorWithEditor source;
        EXPECT_TRUE(source.loadPreset(true, n));
        const auto file = folder.getChildFile("sound" + juce::String(n) + ".tsl");
        EXPECT_TRUE(TslFile(&source).saveDocument(file).wasOk());
        return file;
    }

    // What the window shows of the sound: every field, slider, button and curve editor, where it
    // is and whether a click there reaches it.  The preset's name, category and factory flag and
    // the volume are not part of a settings file and are left out.
    std::vector<std::string> view()
    {
        std::vector<std::string> out;
        auto at = [&](juce::Component& c)
        {
            const auto centre = c.getBounds().getCentre();
            return c.getBounds().toString().toStdString() +
                   (editor->getComponentAt(centre) == &c ? " on top" : " covered");
        };
        // A hidden field keeps the text and bounds it had last: they show nothing.
        auto label = [&](juce::Label& l)
        {
            out.push_back(l.getName().toStdString() +
                          (l.isVisible()
                               ? " shown " + at(l) + " " + l.getText().toStdString() + " colour " +
                                     l.findColour(juce::Label::textColourId).toString().toStdString()
                               : " hidden"));
        };
        for (auto* l : {editor->waveFormLabel.get(), editor->frequencyLabel.get(),
                        editor->resonanceLabel.get(), editor->messageLabel.get()})
            label(*l);
        for (auto* l : {editor->gLabel.get(), editor->hLabel.get()})
            label(*l);
        for (int i = 0; i < 9; ++i)
        {
            label(vco(i));
            label(yField(i));
        }
        for (auto& s : editor->xSliderMembers)
            out.push_back(s->getName().toStdString() + (s->isVisible() ? " shown " : " hidden ") +
                          std::to_string(s->getValue()));
        for (auto* s : {editor->portamentoSlider.get(), editor->polySensSlider.get()})
            out.push_back(s->getName().toStdString() + (s->isVisible() ? " shown " : " hidden ") +
                          std::to_string(s->getValue()));
        for (auto& b : editor->filterButtons)
            out.push_back(b->getName().toStdString() + " " + std::to_string(b->getToggleState()));
        for (auto& b : editor->modeButtons)
            out.push_back(b->getName().toStdString() + " " + std::to_string(b->getToggleState()));
        for (auto* b : {editor->susPedMonoToggle.get(), editor->retriggerToggle.get(),
                        editor->releasePortamentoToggle.get()})
            out.push_back(b->getName().toStdString() + (b->isVisible() ? " shown " : " hidden ") +
                          std::to_string(b->getToggleState()));
        for (int i = 0; i < 4; ++i)
            out.push_back("sensitivity " + std::to_string(i) + " " +
                          std::to_string((*editor->sensitivityLabels[i])->isVisible()));
        out.push_back("compact " + std::to_string(editor->compactCurveLayout));
        for (auto* child : editor->getChildren())
            if (auto* e = dynamic_cast<FuncEditor*>(child))
            {
                std::string line = "curve editor " + std::to_string(e->getCurveKind()) + " " +
                                   std::to_string(e->getCurveIndex());
                if (auto* curve = e->getCurve())
                {
                    line += " " + at(*e);
                    for (const auto& point : curve->points)
                        line += " " + std::to_string(point.x) + "," + std::to_string(point.y);
                }
                if (e->getCurveKind() >= 0)
                    out.push_back(line);
            }
        return out;
    }

    // The window's pixels, with the preset browser, SAVE and the volume slider painted over.
    juce::Image panel()
    {
        auto image = editor->createComponentSnapshot(editor->getLocalBounds(), false);
        juce::Graphics g(image);
        g.setColour(juce::Colours::magenta);
        for (juce::Component* c :
             {(juce::Component*)editor->presetCombo.get(), (juce::Component*)editor->categoryCombo.get(),
              (juce::Component*)editor->saveButton.get(), (juce::Component*)editor->volumeSlider.get()})
            g.fillRect(c->getBounds());
        return image;
    }

    static int differingPixels(const juce::Image& a, const juce::Image& b)
    {
        if (a.getBounds() != b.getBounds())
            return a.getWidth() * a.getHeight();
        const juce::Image::BitmapData pa(a, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData pb(b, juce::Image::BitmapData::readOnly);
        int differing = 0;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                differing += std::memcmp(pa.getPixelPointer(x, y), pb.getPixelPointer(x, y),
                                         (size_t)pa.pixelStride) != 0;
        return differing;
    }

    juce::File folder;
};

// The case first: Space Invaders Lead in the window, Sin Wave's sound loaded from a file;
// then every factory sound, each loaded over the one before.
TEST_F(SettingsFileWithEditorTest, TheWindowShowsTheLoadedSoundAndSaveIsEnabled)
{
    std::vector<int> order = {factoryIndex("Space Invaders Lead"), factoryIndex("Sin Wave"),
                              factoryIndex("Space Invaders Lead")};
    for (int n = 0; n < numFactoryPresets; ++n)
        order.push_back(n);

    ASSERT_TRUE(processor.loadPreset(true, order[0]));
    openEditor();
    for (size_t k = 1; k < order.size(); ++k)
    {
        const int n = order[k];
        juce::String name;
        int category = 0;
        readPresetNameAndCategory(true, n, name, category);
        SCOPED_TRACE(name.toStdString() + " over the sound before");
        const auto file = settingsFileOf(n);
        const float volume = 0.5f;

        // What a window opened on that sound shows.
        TessalyAudioProcessorEditor::delayTimes() = {};
        const auto before = chunk();
        const auto shownBefore = view();
        ASSERT_TRUE(processor.loadPreset(true, n));
        processor.updateParameter(0, volume);
        openEditor();
        const auto expected = view();
        const auto expectedPanel = panel();
        loadChunk(before);
        openEditor();
        ASSERT_EQ(view(), shownBefore);
        processor.updateParameter(0, volume);
        editor->setSaveEnabled(false);

        ASSERT_TRUE(TslFile(&processor).loadDocument(file).wasOk());
        EXPECT_EQ(view(), expected);
        EXPECT_TRUE(editor->saveButton->isEnabled());
        pump(30);
        EXPECT_EQ(differingPixels(panel(), expectedPanel), 0);
    }
}

// The first sight: after the load, a held key plays the loaded sound, and the window's
// Wave Form, filter button and curve editors are the loaded sound's.
TEST_F(SettingsFileWithEditorTest, SinWaveLoadedOverSpaceInvadersLead)
{
    const auto file = settingsFileOf(factoryIndex("Sin Wave"));
    ASSERT_TRUE(processor.loadPreset(true, factoryIndex("Space Invaders Lead")));
    openEditor();
    const auto startWave = editor->waveFormLabel->getText();
    int boundBefore = 0;
    for (auto* child : editor->getChildren())
        if (auto* e = dynamic_cast<FuncEditor*>(child))
            boundBefore += e->getCurve() != nullptr;
    ASSERT_GT(boundBefore, 0);

    ASSERT_TRUE(TslFile(&processor).loadDocument(file).wasOk());
    const auto& slots = processor.formulaSlots;
    EXPECT_NE(editor->waveFormLabel->getText(), startWave);
    EXPECT_EQ(editor->waveFormLabel->getText(), slots[TessalyAudioProcessor::waveFormSlot]->text);
    EXPECT_EQ(editor->frequencyLabel->getText(), slots[TessalyAudioProcessor::frequencySlot]->text);
    EXPECT_EQ(editor->resonanceLabel->getText(), slots[TessalyAudioProcessor::resonanceSlot]->text);
    EXPECT_TRUE(editor->filterButtons[processor.filterType]->getToggleState());
    for (int i = 0; i < 9; ++i)
    {
        EXPECT_EQ(vco(i).isVisible(), slots[i] != nullptr);
        EXPECT_EQ(yField(i).isVisible(), slots[9 + i] != nullptr);
    }
    // Every curve editor that shows a curve shows one of the loaded sound's.
    for (auto* child : editor->getChildren())
        if (auto* e = dynamic_cast<FuncEditor*>(child))
            if (e->getCurve() != nullptr)
            {
                Curve** arrays[4] = {processor.waveCurves, processor.gCurves, processor.envAttackCurves,
                                     processor.envReleaseCurves};
                EXPECT_EQ(e->getCurve(), arrays[e->getCurveKind()][e->getCurveIndex()]);
            }
    EXPECT_TRUE(editor->saveButton->isEnabled());
    // The file holds neither name nor volume: the window's preset list keeps its name.
    EXPECT_EQ(processor.presetName, "Space Invaders Lead");
}

// A file whose filter type is none of the five is refused as the reader refuses every value out
// of its range: the filter type stays, the rest of the file is taken, and the filter button shown
// is the one in use.
TEST_F(SettingsFileWithEditorTest, FilterTypeOutOfRangeInAFileIsRefused)
{
    for (int stored : {99, 5, -1, INT32_MIN})
    {
        SCOPED_TRACE(stored);
        ASSERT_TRUE(setWave("sin(VCO1) * 0.5"));
        processor.filterType = FilterType::highPass;
        processor.helpText = "before";
        openEditor();
        ASSERT_TRUE(editor->filterButtons[FilterType::highPass]->getToggleState());

        juce::MemoryBlock block;
        writeStringRecord(block, "WVFM", "sin(VCO1) * 0.25 + sin(VCO2) * 0.25");
        writeStringRecord(block, "HELP", "loaded help");
        writeIntRecord(block, "FTYP", stored);
        writeIntRecord(block, "POLY", PlayMode::monopoly);
        const auto file = folder.getChildFile("filter.tsl");
        ASSERT_TRUE(file.replaceWithData(block.getData(), block.getSize()));

        ASSERT_TRUE(TslFile(&processor).loadDocument(file).wasOk());
        EXPECT_EQ(processor.filterType, FilterType::highPass);
        EXPECT_EQ(processor.playMode, PlayMode::monopoly);
        EXPECT_EQ(processor.helpText, "loaded help");
        EXPECT_EQ(editor->waveFormLabel->getText(), "sin(VCO1) * 0.25 + sin(VCO2) * 0.25");
        for (int t = 0; t < 5; ++t)
            EXPECT_EQ(editor->filterButtons[t]->getToggleState(), t == FilterType::highPass) << t;
        EXPECT_TRUE(editor->modeButtons[PlayMode::monopoly]->getToggleState());
    }
}

// Without an editor (the render tool, tests), a load works the same.
TEST_F(SettingsFileWithEditorTest, ALoadWithNoEditorOpenStillWorks)
{
    const auto file = settingsFileOf(factoryIndex("Sin Wave"));
    ASSERT_EQ(processor.getActiveEditor(), nullptr);
    ASSERT_TRUE(TslFile(&processor).loadDocument(file).wasOk());
    TessalyAudioProcessorWithEditor sinWave;
    ASSERT_TRUE(sinWave.loadPreset(true, factoryIndex("Sin Wave")));
    juce::MemoryBlock loaded, expected;
    processor.writeStateChunk(loaded, false, false);
    sinWave.writeStateChunk(expected, false, false);
    EXPECT_EQ(loaded, expected);
}
} // namespace
