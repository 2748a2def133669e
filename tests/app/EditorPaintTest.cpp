/*
 * Checks what the editor paints and how the shared background picture is made. Snapshots of the
 * whole 1280 by 571 window are compared pixel by pixel with the background and with reference
 * pictures of the logo and six captions, allowing one step of channel distance. Other tests decode
 * the background from two threads at once, create and delete editors repeatedly, and make editors
 * for an empty sound, each factory preset, a sound using every slot and curve, and category
 * numbers outside the list.
 */
#include "EditorHarness.h"
#include "PictureTestSupport.h"

#include "../engine/TestSound.h"
#include "editor/FuncEditor.h"
#include "editor/PanelLayout.h"

#include <atomic>
#include <thread>

namespace
{
using PanelLayout::Box;

class EditorPaintTest : public EditorHarness
{
protected:
    // Pixels of the snapshot that differ from the picture drawn at (x, y), counting only the
    // picture's opaque pixels.
    static int differences(const juce::Image& snapshot, const juce::Image& picture, int x, int y)
    {
        // Picture pixels that are not fully opaque are skipped, so only places the picture fully
        // covers are compared; a channel distance of 0 or 1 counts as equal, 2 or more as a
        // difference.
        int count = 0;
        for (int py = 0; py < picture.getHeight(); ++py)
            for (int px = 0; px < picture.getWidth(); ++px)
            {
                const auto p = picture.getPixelAt(px, py);
                if (p.getAlpha() != 255)
                    continue;
                if (PictureTestSupport::channelDistance(snapshot.getPixelAt(x + px, y + py), p) > 1)
                    ++count;
            }
        return count;
    }
};

TEST_F(EditorPaintTest, SnapshotShowsBackgroundLogoAndCaptionsAndThePanelThroughUnboundCurveEditors)
{
    openEditor();
    const auto snapshot = editor->createComponentSnapshot(editor->getLocalBounds(), true, 1.0f);
    ASSERT_EQ(snapshot.getWidth(), 1280);
    ASSERT_EQ(snapshot.getHeight(), 571);
    {
        const auto dir = juce::File(TESSALY_ARTEFACT_DIR);
        dir.createDirectory();
        // JUCE's FileOutputStream opens an existing file at its end, so the position is reset and
        // the file truncated before writing, or an earlier run's snapshot would stay in front of
        // the new one; if the file cannot be opened the artefact is skipped without failing the
        // test.
        juce::FileOutputStream out(dir.getChildFile("editor-snapshot.png"));
        if (out.openedOk())
        {
            out.setPosition(0);
            out.truncate();
            juce::PNGImageFormat().writeImageToStream(snapshot, out);
        }
    }
    const auto& background = getBackgroundImage();

    // The whole curve area is bare panel: every curve editor is unbound and paints nothing.
    const Box area = PanelLayout::curveArea;
    // Every pixel of the curve area must match the background, which holds only while no curve
    // editor has a curve to draw.
    int different = 0;
    for (int y = area.y; y < area.bottom(); ++y)
        for (int x = area.x; x < area.right(); ++x)
            if (PictureTestSupport::channelDistance(snapshot.getPixelAt(x, y), background.getPixelAt(x, y)) >
                1)
                ++different;
    EXPECT_EQ(different, 0);

    // The logo and the six captions in their places.
    EXPECT_EQ(differences(snapshot, PictureTestSupport::picture("logo"), 5, 5), 0);
    const char* captions[6] = {"caption_wave_form", "caption_filter",    "caption_preset",
                               "caption_category",  "caption_frequency", "caption_resonance"};
    const Box places[6] = {PanelLayout::captions[PanelLayout::waveFormCaption],
                           PanelLayout::captions[PanelLayout::filterCaption],
                           PanelLayout::captions[PanelLayout::presetCaption],
                           PanelLayout::captions[PanelLayout::categoryCaption],
                           PanelLayout::captions[PanelLayout::frequencyCaption],
                           PanelLayout::captions[PanelLayout::resonanceCaption]};
    // Each caption picture must have exactly the size of its box in PanelLayout and match the
    // snapshot at that box's corner; the trace names the caption that fails.
    for (int i = 0; i < 6; ++i)
    {
        SCOPED_TRACE(captions[i]);
        const auto picture = PictureTestSupport::picture(captions[i]);
        EXPECT_EQ(picture.getWidth(), places[i].w);
        EXPECT_EQ(picture.getHeight(), places[i].h);
        EXPECT_EQ(differences(snapshot, picture, places[i].x, places[i].y), 0);
    }
    // The captions are not the panel: something was drawn over it there.
    int covered = 0;
    // The logo differs from the bare panel by more than 8 at over 1000 of its opaque pixels, so
    // the zero-difference check of the logo above cannot pass merely because the panel shows
    // there.
    const auto logo = PictureTestSupport::picture("logo");
    for (int y = 0; y < logo.getHeight(); ++y)
        for (int x = 0; x < logo.getWidth(); ++x)
            if (logo.getPixelAt(x, y).getAlpha() == 255 &&
                PictureTestSupport::channelDistance(background.getPixelAt(x + 5, y + 5),
                                                    logo.getPixelAt(x, y)) > 8)
                ++covered;
    EXPECT_GT(covered, 1000);
}

TEST_F(EditorPaintTest, PaintDrawsThePicturesAtFullOpacityWhateverTheColourBefore)
{
    openEditor();
    // The image starts cleared and the graphics colour is a 10% white; only a background drawn at
    // full opacity matches the three sampled pixels within 1, the last of them the image's final
    // pixel 1279,570.
    juce::Image image(juce::Image::RGB, 1280, 571, true);
    juce::Graphics g(image);
    g.setColour(juce::Colours::white.withAlpha(0.1f));
    editor->paint(g);
    const auto& background = getBackgroundImage();
    for (const auto point :
         {juce::Point<int>(3, 300), juce::Point<int>(640, 560), juce::Point<int>(1279, 570)})
        EXPECT_LE(PictureTestSupport::channelDistance(image.getPixelAt(point.x, point.y),
                                                      background.getPixelAt(point.x, point.y)),
                  1);
}

TEST_F(EditorPaintTest, BackgroundIsDecodedOnceWhenTwoThreadsAskFirstAtTheSameTime)
{
    std::atomic<int> ready{0};
    juce::Image* seen[2] = {};
    juce::ImagePixelData* data[2] = {};
    // Each thread counts itself in and spins until both have arrived, so the two first requests
    // for the background overlap as closely as possible.
    auto ask = [&](int i)
    {
        ++ready;
        while (ready.load() < 2)
            std::this_thread::yield();
        seen[i] = &getBackgroundImage();
        data[i] = seen[i]->getPixelData();
    };
    std::thread a(ask, 0), b(ask, 1);
    a.join();
    b.join();
    ASSERT_NE(seen[0], nullptr);
    // The same Image object and the same pixel data in both threads show the picture was decoded
    // and stored once, not once per caller.
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_EQ(data[0], data[1]);
    EXPECT_EQ(seen[0]->getWidth(), 1280);
    EXPECT_EQ(seen[0]->getHeight(), 571);

    // Later windows reuse it, and it outlives them.
    for (int i = 0; i < 2; ++i)
    {
        openEditor();
        EXPECT_EQ(&getBackgroundImage(), seen[0]);
        EXPECT_EQ(getBackgroundImage().getPixelData(), data[0]);
        closeEditor();
    }
    // After the editors are deleted the picture is still valid with the same pixel data, so it is
    // held outside any editor.
    EXPECT_TRUE(seen[0]->isValid());
    EXPECT_EQ(seen[0]->getPixelData(), data[0]);
}

TEST_F(EditorPaintTest, EditorsAreMadeAndDeletedRepeatedly)
{
    for (int i = 0; i < 8; ++i)
    {
        auto& e = openEditor();
        // closeEditor calls editorBeingDeleted before deleting, which clears the active editor
        // back to null; eight rounds check that nothing is left over between them.
        EXPECT_EQ(processor.getActiveEditor(), &e);
        e.repaint();
        pump(5);
        closeEditor();
        EXPECT_EQ(processor.getActiveEditor(), nullptr);
    }
}

// The editor is made for any sound the state reader takes.
TEST_F(EditorPaintTest, EditorIsMadeForAnEmptySoundEveryFactoryPresetAndAFullSound)
{
    // An empty sound: the processor as constructed.
    openEditor();
    closeEditor();

    for (int preset = 0; preset < numFactoryPresets; ++preset)
    {
        SCOPED_TRACE(preset);
        ASSERT_TRUE(processor.loadPreset(true, preset));
        openEditor();
        // Combo ids are the category plus 1, since JUCE's combo box uses id 0 for no selection.
        EXPECT_EQ(editor->categoryCombo->getSelectedId(), processor.presetCategory + 1);
        closeEditor();
    }

    // All 21 slots and every curve.
    juce::String wave;
    // For n = 1 this appends "WAVE1(VCO1) * ENV1 + G1(Y1) + "; the final "0" gives the last "+"
    // its operand, and the nine terms use nine VCO rows, nine Y rows and every wave, G and
    // envelope curve.
    for (int n = 1; n <= 9; ++n)
        wave << "WAVE" << n << "(VCO" << n << ") * ENV" << n << " + G" << n << "(Y" << n << ") + ";
    wave << "0";
    ASSERT_TRUE(setSlotFormula(processor, TessalyAudioProcessor::waveFormSlot, wave.toRawUTF8()))
        << processor.errorText;
    for (int slot = 0; slot < TessalyAudioProcessor::numSlots; ++slot)
        EXPECT_NE(processor.formulaSlots[slot], nullptr) << slot;
    for (int n = 0; n < 9; ++n)
    {
        EXPECT_NE(processor.waveCurves[n], nullptr);
        EXPECT_NE(processor.gCurves[n], nullptr);
        EXPECT_NE(processor.envAttackCurves[n], nullptr);
        EXPECT_NE(processor.envReleaseCurves[n], nullptr);
    }
    juce::MemoryBlock full;
    processor.getStateInformation(full);
    // The full state goes through getStateInformation and setStateInformation into a fresh
    // processor, so the editor is built from what the state reader produced rather than from the
    // original objects.
    TessalyAudioProcessorWithEditor reader;
    reader.setStateInformation(full.getData(), (int)full.getSize());
    // This editor is made directly rather than through createEditorIfNeeded, lives on the stack,
    // and is detached with editorBeingDeleted before it is destroyed, as closeEditor does.
    TessalyAudioProcessorEditor fullEditor(reader);
    EXPECT_EQ(fullEditor.getNumChildComponents(), 131);
    reader.editorBeingDeleted(&fullEditor);
}

// Category numbers outside 0..9 leave the category box without a selection.
TEST_F(EditorPaintTest, ACategoryOutsideTheListSelectsNothing)
{
    for (int category : {-1, 10, 11, 1000})
    {
        processor.presetCategory = category;
        openEditor();
        // Only 10 selects something, id 11, so the list holds categories 0 to 10; -1, 11 and 1000
        // select nothing.
        EXPECT_EQ(editor->categoryCombo->getSelectedId(), category == 10 ? 11 : 0) << category;
    }
}
} // namespace
