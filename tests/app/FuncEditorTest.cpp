/*
 * Drives the function editors of an open plugin window with simulated mouse presses, drags and
 * releases, and checks the curve points, lookup table, undo steps and save state they leave. The
 * fixture sets a formula with one WAVE curve and opens the editor. Each test seeds points through
 * setPoints, which also refills the table between neighbours, and compares pointsOf snapshots.
 * Later tests change the sound under a bound editor, by formula entry or by loading a saved chunk,
 * and check that presses never reach a curve the editor is no longer bound to. The last test runs
 * processBlock on a second thread while the message thread draws.
 */
#include "EditorSoundTestSupport.h"

#include <atomic>
#include <functional>
#include <map>
#include <cmath>
#include <thread>

namespace
{
using Points = std::vector<std::pair<int, int>>;

// Copies the curve's points into plain x, y pairs so whole curves compare with EXPECT_EQ and print
// readably on failure.
Points pointsOf(const Curve& curve)
{
    Points points;
    for (const auto& p : curve.points)
        points.push_back({p.x, p.y});
    return points;
}

class FuncEditorTest : public EditorSoundTest
{
protected:
    FuncEditorTest()
    {
        // With this sound editor 0 is bound to WAVE1 at full size, 233 by 209, the size the
        // gesture cases are measured on.
        setWave("WAVE1(VCO1) * ENV1");
        openEditor();
    }

    // Editor 0 of the window, which the fixture's sound binds to WAVE1.
    FuncEditor& waveEditor() { return *editor->getCurveEditor(0); }
    Curve& wave() { return *processor.waveCurves[0]; }
    // Counts recorded edits from the editor's stored-command units, ten to a step; tests only
    // compare it before and after an action.
    int steps() { return editor->getNumberOfUnitsTakenUpByStoredCommands() / 10; }

    // Replaces the points directly rather than through the editor, then fills the table over every
    // neighbouring pair so it matches the points as an edit would leave it.
    void setPoints(Curve& curve, const Points& points)
    {
        curve.points.clear();
        for (auto [x, y] : points)
            curve.points.push_back({x, y});
        // The int cast and the i + 1 form keep the loop empty for zero or one point.
        for (int i = 0; i + 1 < (int)curve.points.size(); ++i)
            curve.fillSegment(i, i + 1);
    }
};

// Modifier sets for the gesture cases; middle, shift, ctrl and alt presses are expected to delete
// like a right press.
const juce::ModifierKeys left(juce::ModifierKeys::leftButtonModifier);
const juce::ModifierKeys right(juce::ModifierKeys::rightButtonModifier);
const juce::ModifierKeys middle(juce::ModifierKeys::middleButtonModifier);
const juce::ModifierKeys leftShift(juce::ModifierKeys::leftButtonModifier |
                                   juce::ModifierKeys::shiftModifier);
const juce::ModifierKeys leftCtrl(juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier);
const juce::ModifierKeys leftAlt(juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::altModifier);

// One gesture: the starting points, the buttons and keys held, where the press lands, the drag
// positions in order (empty for a plain click) and the points expected after release.
struct GestureCase
{
    const char* name;
    Points start;
    juce::ModifierKeys mods;
    juce::Point<int> pressAt;
    std::vector<juce::Point<int>> dragTo;
    Points expected;
};

TEST_F(FuncEditorTest, GesturesOnABigEditor)
{
    ASSERT_EQ(waveEditor().getCurve(), &wave());
    ASSERT_EQ(waveEditor().getWidth(), 233);
    ASSERT_EQ(waveEditor().getHeight(), 209);
    // Right, middle, shift, ctrl and alt presses on a middle point delete it; the end points and
    // empty places are left alone, and a right drag moves nothing.
    const Points flat = {{0, 100}, {224, 100}};
    // Drags clamp: above the editor gives row 0, below it row 200, and sideways a point stops at
    // its neighbours' columns; the end points keep columns 0 and 224, so dragging the first to
    // (60, 20) gives (0, 16).
    const Points three = {{0, 100}, {100, 50}, {224, 100}};
    // A press maps to the position less 4: (116, 54) inserts (112, 50) and (228, 204) inserts
    // (224, 200), the last column and row, while x 3 or 229 give columns -1 and 225, outside
    // 0..224, so nothing is inserted. A square is hit at offsets 0 to 6 from its point in these
    // cases and missed at 9, where (109, 50) inserts (105, 46). Where squares overlap, (106, 52)
    // hits both points at 100 and 104 and the one at column 100 moves.
    const GestureCase cases[] = {
        {"click at (4, 4) inserts (0, 0)", flat, left, {4, 4}, {}, {{0, 100}, {0, 0}, {224, 100}}},
        {"click at (3, y) inserts nothing", flat, left, {3, 50}, {}, flat},
        {"click at (width - 4, y) inserts nothing", flat, left, {229, 50}, {}, flat},
        {"click at (width - 5, height - 5) inserts",
         flat,
         left,
         {228, 204},
         {},
         {{0, 100}, {224, 200}, {224, 100}}},
        {"click inserts at the position less 4",
         flat,
         left,
         {116, 54},
         {},
         {{0, 100}, {112, 50}, {224, 100}}},
        {"press on the square's left top edge hits",
         three,
         left,
         {100, 50},
         {{100, 80}},
         {{0, 100}, {96, 76}, {224, 100}}},
        {"press at +9 misses and inserts",
         three,
         left,
         {109, 50},
         {},
         {{0, 100}, {100, 50}, {105, 46}, {224, 100}}},
        {"right click deletes a middle point", three, right, {104, 54}, {}, flat},
        {"middle click deletes", three, middle, {104, 54}, {}, flat},
        {"shift click deletes", three, leftShift, {104, 54}, {}, flat},
        {"ctrl click deletes", three, leftCtrl, {104, 54}, {}, flat},
        {"alt click deletes", three, leftAlt, {104, 54}, {}, flat},
        {"right click never deletes the first point", three, right, {2, 102}, {}, three},
        {"right click never deletes the last point", three, right, {226, 102}, {}, three},
        {"right click beside every point changes nothing", three, right, {50, 20}, {}, three},
        {"drag above gives row 0", three, left, {104, 54}, {{104, -300}}, {{0, 100}, {100, 0}, {224, 100}}},
        {"drag below gives the last row",
         three,
         left,
         {104, 54},
         {{104, 900}},
         {{0, 100}, {100, 200}, {224, 100}}},
        {"drag left stops at the previous column",
         three,
         left,
         {104, 54},
         {{-500, 54}},
         {{0, 100}, {0, 50}, {224, 100}}},
        {"drag right stops at the next column",
         three,
         left,
         {104, 54},
         {{900, 54}},
         {{0, 100}, {224, 50}, {224, 100}}},
        {"the first point moves up and down only",
         three,
         left,
         {4, 104},
         {{60, 20}},
         {{0, 16}, {100, 50}, {224, 100}}},
        {"the last point moves up and down only",
         three,
         left,
         {228, 104},
         {{60, 150}},
         {{0, 100}, {100, 50}, {224, 146}}},
        {"overlapping squares: the smaller column wins",
         {{0, 100}, {100, 50}, {104, 50}, {224, 100}},
         left,
         {106, 52},
         {{106, 100}},
         {{0, 100}, {102, 96}, {104, 50}, {224, 100}}},
        {"a right drag moves nothing", three, right, {50, 20}, {{104, 100}}, three},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        setPoints(wave(), c.start);
        // Save and the modified flag are cleared first so the checks below see this one gesture
        // set them again.
        editor->setSaveEnabled(false);
        processor.modifiedSinceLoad = false;
        const int before = steps();
        press(waveEditor(), c.pressAt, c.mods);
        // Every case, a delete or a miss included, expects the curve to be marked as being edited
        // between press and release.
        EXPECT_TRUE(wave().editing.load());
        for (auto to : c.dragTo)
            drag(waveEditor(), to);
        // The release lands where the last drag ended, or where the press was for a plain click.
        release(waveEditor(), c.dragTo.empty() ? c.pressAt : c.dragTo.back());
        EXPECT_EQ(pointsOf(wave()), c.expected);
        EXPECT_FALSE(wave().editing.load());
        // Every press and release on a bound editor is one step, and enables SAVE.
        EXPECT_EQ(steps(), before + 1);
        EXPECT_TRUE(processor.modifiedSinceLoad);
        EXPECT_TRUE(editor->saveButton->isEnabled());
        // The table follows the points.
        for (size_t i = 0; i + 2 < c.expected.size(); ++i)
            if (c.expected[i].first < c.expected[i + 1].first &&
                c.expected[i + 1].first < c.expected[i + 2].first)
            {
                // Checked only where the point's column lies strictly between its neighbours'
                // columns, so points sharing a column, as after a drag onto a neighbour, are
                // skipped; the table entry at the column must equal the value of the point's row.
                EXPECT_DOUBLE_EQ(wave().table[(size_t)c.expected[i + 1].first],
                                 wave().pixelYToValue(c.expected[i + 1].second));
            }
    }
}

TEST_F(FuncEditorTest, CompactEditorsMapClicksToTheGrid)
{
    // With this formula the window switches to the compact layout, asserted below, and editor 0
    // shrinks to 141 by 87.
    ASSERT_TRUE(setWave("WAVE1(VCO1) + WAVE2(VCO1) + WAVE3(VCO1) + G1(X1) + G2(X1) + ENV1"));
    editor->refreshFromProcessor();
    ASSERT_TRUE(editor->compactCurveLayout);
    auto& compact = *editor->getCurveEditor(0);
    ASSERT_EQ(compact.getCurve(), processor.waveCurves[0]);
    EXPECT_EQ(compact.getWidth(), 141);
    EXPECT_EQ(compact.getHeight(), 87);
    // A click at (70, 44) on the small editor lands on curve point (112, 102), on the same 0..224
    // grid as the big editor.
    click(compact, {70, 44});
    EXPECT_EQ(pointsOf(*processor.waveCurves[0]), (Points{{0, 100}, {112, 102}, {224, 100}}));

    // The point is drawn where it was clicked, less 4, and found there again.
    EXPECT_EQ(compact.toViewPoint(processor.waveCurves[0]->points[1]), juce::Point<int>(66, 39));
    // A press one pixel below the drawn position still hits, and dragging above the editor clamps
    // to row 0.
    press(compact, {66, 40});
    drag(compact, {66, -10});
    release(compact, {66, -10});
    EXPECT_EQ(processor.waveCurves[0]->points[1].y, 0);

    // The attack and release editors sit side by side on row 515: attack from x 8 to 84, release
    // from 85.
    auto& attack = *editor->getAttackEditor(0);
    EXPECT_EQ(attack.getBounds(), juce::Rectangle<int>(8, 515, 76, 49));
    EXPECT_EQ(editor->getReleaseEditor(0)->getBounds(), juce::Rectangle<int>(85, 515, 23, 49));
    // Pins the attack editor's view to curve conversion at one point.
    EXPECT_EQ(attack.toCurveX(67), 172);
    EXPECT_EQ(attack.toCurveY(40), 94);
}

TEST_F(FuncEditorTest, UnboundEditorsIgnoreTheMouse)
{
    auto& unbound = *editor->getCurveEditor(3);
    ASSERT_EQ(unbound.getCurve(), nullptr);
    unbound.toFront(false);
    // The saved state before and after must match, and no step is recorded.
    const auto before = chunk();
    click(unbound, {50, 50});
    EXPECT_EQ(steps(), 0);
    EXPECT_EQ(chunk(), before);
}

TEST_F(FuncEditorTest, BindingAgainToTheSamePictureNeitherReloadsNorResizes)
{
    auto& e = waveEditor();
    const auto* picture = e.getPictureEntry();
    e.setSize(50, 50);
    // Binding again to the curve already shown keeps the same picture entry and the size set by
    // hand.
    e.setCurve(processor.waveCurves, 0);
    EXPECT_EQ(e.getPictureEntry(), picture);
    EXPECT_EQ(e.getBounds().getWidth(), 50);
    // Unbinding drops both the curve and its picture; a later bind lays the editor out again at
    // its full width of 233.
    e.setCurve(nullptr, -1);
    EXPECT_EQ(e.getCurve(), nullptr);
    EXPECT_EQ(e.getPictureEntry(), nullptr);
    e.setCurve(processor.waveCurves, 0);
    EXPECT_EQ(e.getBounds().getWidth(), 233);
}

TEST_F(FuncEditorTest, PointsAtAxisValuesLieOnThePicturesAxisLines)
{
    // Value 0 of a WAVE curve (big and compact) and of an ENV1 attack curve: a point there has its
    // centre on the picture's horizontal axis line.
    auto check = [&](FuncEditor* e)
    {
        auto* curve = e->getCurve();
        ASSERT_NE(curve, nullptr);
        // A point's square has its outline at the view position and its middle 4 pixels right and
        // below, as the paint test further down checks; the extra 0.5 makes the int cast round.
        const int row = (int)(e->toViewPointF({0, curve->valueToPixelY(0.0)}).y + 4.5f);
        const auto picture =
            juce::ImageCache::getFromMemory(e->getPictureEntry()->data, e->getPictureEntry()->size);
        // Along the axis row the picture is darker than a few rows off it, away from the ticks.
        auto darkness = [&](int y)
        {
            double sum = 0;
            for (int x = picture.getWidth() / 3; x < picture.getWidth() * 2 / 3; ++x)
                sum += 1.0 - picture.getPixelAt(x, y).getBrightness();
            return sum / (picture.getWidth() / 3);
        };
        SCOPED_TRACE(juce::String(e->isCompact() ? "compact " : "big ") + juce::String(row));
        EXPECT_GT(darkness(row), darkness(row - 4) + 0.2);
        // Clamped to row 0 for an axis near the top of the picture.
        EXPECT_GT(darkness(row), darkness(std::max(row - 8, 0)) + 0.2);
    };
    check(&waveEditor());
    check(editor->getAttackEditor(0));
    // The same checks again on the compact layout.
    ASSERT_TRUE(setWave("WAVE1(VCO1) + WAVE2(VCO1) + WAVE3(VCO1) + G1(X1) + G2(X1) + ENV1"));
    editor->refreshFromProcessor();
    check(editor->getCurveEditor(0));
    check(editor->getAttackEditor(0));
}

TEST_F(FuncEditorTest, ACurveReplacedWhilePressedIsLetGo)
{
    setPoints(wave(), {{0, 100}, {100, 50}, {224, 100}});
    press(waveEditor(), {104, 54});
    // The sound changes under the pressed editor: WAVE1 goes, G1 takes its editor.
    processor.formulaSlots[TessalyAudioProcessor::waveFormSlot]->text = "G1(X1) * ENV1";
    ASSERT_TRUE(
        processor.setFormula(processor.formulaSlots[TessalyAudioProcessor::waveFormSlot], -1, {}, {}));
    editor->refreshFromProcessor();
    // WAVE1 is gone and editor 0 may now show G1; the drag and release of the earlier press must
    // leave G1 unchanged and not marked as edited.
    ASSERT_EQ(processor.waveCurves[0], nullptr);
    auto& g1 = *processor.gCurves[0];
    const auto g1Before = pointsOf(g1);
    drag(waveEditor(), {104, 180});
    release(waveEditor(), {104, 180});
    EXPECT_EQ(pointsOf(g1), g1Before);
    EXPECT_FALSE(g1.editing.load());

    // A load that rewrites the curve's points while pressed.
    setPoints(g1, {{0, 100}, {60, 10}, {120, 10}, {224, 100}});
    // The saved state holds the four-point G1; the press at (124, 14) grabs its point at (120,
    // 10).
    const auto state = chunk();
    press(waveEditor(), {124, 14});
    // The curve shrinks to two points under the press, then the load brings the four back and the
    // editors are bound again before the drag.
    setPoints(g1, {{0, 100}, {224, 100}});
    loadChunk(state);
    editor->refreshFromProcessor();
    drag(waveEditor(), {300, 300});
    release(waveEditor(), {300, 300});
    // The drag far outside the editor must not add points to the loaded curve.
    EXPECT_LE(processor.gCurves[0]->points.size(), 4u);
    EXPECT_FALSE(processor.gCurves[0]->editing.load());
}

// The points of every curve the processor has, by kind and index.
std::map<std::pair<int, int>, Points> allCurves(TessalyAudioProcessor& p)
{
    // Kinds 0 to 3 are WAVE, G, attack and release, each with indices 0 to 8; null slots are
    // skipped, so curves a sound lacks are absent from the map, and each array must have at least
    // nine entries.
    std::map<std::pair<int, int>, Points> curves;
    Curve** arrays[4] = {p.waveCurves, p.gCurves, p.envAttackCurves, p.envReleaseCurves};
    for (int kind = 0; kind < 4; ++kind)
        for (int i = 0; i < 9; ++i)
            if (arrays[kind][i] != nullptr)
                curves[{kind, i}] = pointsOf(*arrays[kind][i]);
    return curves;
}

// A load deletes the curves the new sound does not use and creates the ones it needs, the
// allocator often at the addresses just freed, before the window binds its editors again.  An
// editor bound to WAVE1 looks WAVE1 up on every use: while the sound has none it paints nothing
// and lets the mouse go, and no press can reach a curve of another kind (G1, an envelope) that
// took WAVE1's place.
TEST_F(FuncEditorTest, ACurveDeletedByALoadIsNotTouchedBeforeTheEditorsAreBoundAgain)
{
    // The sound loaded: G1 and a release curve with points, no WAVE1.
    ASSERT_TRUE(setWave("G1(X1) * ENV1 + G2(X2) * ENV2"));
    // G1 and the first release curve get points, the state without WAVE1 is saved, then the sound
    // switches back to WAVE1 and the editors are bound to it.
    setPoints(*processor.gCurves[0], {{0, 100}, {100, 50}, {224, 100}});
    setPoints(*processor.envReleaseCurves[0], {{0, 10}, {20, 50}, {37, 94}});
    const auto withoutWave = chunk();
    ASSERT_TRUE(setWave("WAVE1(VCO1) * ENV1"));
    editor->refreshFromProcessor();

    struct Case
    {
        const char* name;
        std::function<void()> change;
    };
    // Two ways the sound loses WAVE1 while editor 0 stays bound to it.
    const Case cases[] = {
        {"a load", [&] { loadChunk(withoutWave); }},
        {"a formula entry",
         [&]
         {
             processor.formulaSlots[TessalyAudioProcessor::waveFormSlot]->text = "G1(X1) * ENV1";
             ASSERT_TRUE(processor.setFormula(processor.formulaSlots[TessalyAudioProcessor::waveFormSlot], -1,
                                              {}, {}));
         }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case starts again from a bound WAVE1 with a middle point.
        ASSERT_TRUE(setWave("WAVE1(VCO1) * ENV1"));
        editor->refreshFromProcessor();
        setPoints(wave(), {{0, 100}, {100, 50}, {224, 100}});
        ASSERT_EQ(waveEditor().getCurve(), processor.waveCurves[0]);
        // Save is cleared and the step count taken so the checks below can see that no press
        // enabled or recorded anything.
        editor->setSaveEnabled(false);
        const int stepsBefore = steps();

        c.change();
        ASSERT_EQ(processor.waveCurves[0], nullptr);
        ASSERT_NE(processor.gCurves[0], nullptr);
        // Still bound to WAVE1, which the sound no longer has.
        EXPECT_EQ(waveEditor().getCurveKind(), 0);
        EXPECT_EQ(waveEditor().getCurveIndex(), 0);
        EXPECT_EQ(waveEditor().getCurve(), nullptr);
        const auto before = allCurves(processor);

        juce::Image image(juce::Image::ARGB, waveEditor().getWidth(), waveEditor().getHeight(), true);
        {
            juce::Graphics g(image);
            waveEditor().paintEntireComponent(g, false);
        }
        // The image starts cleared, so a transparent pixel in the editor's middle shows nothing
        // was drawn.
        EXPECT_EQ(image.getPixelAt(116, 104).getAlpha(), 0) << "painted nothing";

        // Presses on every point G1 and the release curve have, and between them, with drags.
        for (auto at : {juce::Point<int>{104, 54}, juce::Point<int>{4, 104}, juce::Point<int>{24, 54},
                        juce::Point<int>{60, 60}, juce::Point<int>{228, 104}})
        {
            // The positions are the points' coordinates plus 4, where their squares would be hit:
            // G1's (100, 50), (0, 100) and (224, 100), and the release curve's (20, 50); each gets
            // a left press, a drag 30 right and 80 down, a release, and a right click that would
            // delete.
            press(waveEditor(), at);
            drag(waveEditor(), at + juce::Point<int>{30, 80});
            release(waveEditor(), at + juce::Point<int>{30, 80});
            click(waveEditor(), at, right);
        }
        EXPECT_EQ(allCurves(processor), before) << "no curve of the processor changed";
        EXPECT_EQ(steps(), stepsBefore);
        EXPECT_FALSE(editor->saveButton->isEnabled());
        EXPECT_FALSE(processor.gCurves[0]->editing.load());

        // Only after the window binds again does editor 0 follow G1, kind 1.
        editor->refreshFromProcessor();
        EXPECT_EQ(waveEditor().getCurve(), processor.gCurves[0]);
        EXPECT_EQ(waveEditor().getCurveKind(), 1);
    }
}

// An editor bound to a curve that a load replaced by one of the same kind and index shows and
// edits the loaded curve, also before the window binds its editors again.
TEST_F(FuncEditorTest, ACurveReplacedByALoadIsTheOneShownAndEdited)
{
    setPoints(wave(), {{0, 100}, {100, 50}, {224, 100}});
    // The chunk holds the three-point curve; loading it after the curve is flattened gives WAVE1 a
    // new curve of the same kind and index.
    const auto loaded = chunk();
    setPoints(wave(), {{0, 100}, {224, 100}});
    loadChunk(loaded);
    ASSERT_EQ(pointsOf(*processor.waveCurves[0]), (Points{{0, 100}, {100, 50}, {224, 100}}));
    EXPECT_EQ(waveEditor().getCurve(), processor.waveCurves[0]);

    // The loaded middle point is painted where it lies.
    juce::Image image(juce::Image::ARGB, waveEditor().getWidth(), waveEditor().getHeight(), true);
    {
        juce::Graphics g(image);
        waveEditor().paintEntireComponent(g, false);
    }
    // Outline at the point's position, filled square 4 pixels right and below.
    EXPECT_EQ(image.getPixelAt(100, 50), juce::Colour(0xFF000000)) << "the square's outline";
    EXPECT_EQ(image.getPixelAt(104, 54).getAlpha(), 0xFF);

    press(waveEditor(), {104, 54});
    drag(waveEditor(), {104, 24});
    release(waveEditor(), {104, 24});
    EXPECT_EQ(pointsOf(*processor.waveCurves[0]), (Points{{0, 100}, {100, 20}, {224, 100}}));
    // Only the drag is counted: the fixture starts at no steps, and setPoints and the load add
    // none.
    EXPECT_EQ(steps(), 1);
}

// The device's thread runs blocks while the user draws.
TEST_F(FuncEditorTest, ADragIsHeardAtOnceAndTheReleasedShapeAfter)
{
    // A flat line through row 100 gives silence, and the processor is told of the new shape before
    // any block runs.
    setPoints(wave(), {{0, 100}, {224, 100}}); // silent
    processor.curveChanged(&wave());
    std::atomic<bool> stop{false};
    std::atomic<double> level{0.0};
    std::atomic<bool> finite{true};
    std::atomic<int> blocks{0};
    // Processes blocks until stop, with the note-on only in the first block since the MIDI buffer
    // is cleared after each; it publishes the RMS of channel 0, whether every sample so far was
    // finite, and a block count.
    std::thread device(
        [&]
        {
            juce::AudioBuffer<float> buffer(2, deviceBlock);
            juce::MidiBuffer midi;
            midi.addEvent(juce::MidiMessage::noteOn(1, 57, (juce::uint8)120), 0);
            while (!stop)
            {
                buffer.clear();
                processor.processBlock(buffer, midi);
                midi.clear();
                double sum = 0;
                for (int i = 0; i < deviceBlock; ++i)
                {
                    const float s = buffer.getSample(0, i);
                    finite = finite && std::isfinite(s);
                    sum += (double)s * s;
                }
                level = std::sqrt(sum / deviceBlock);
                ++blocks;
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
    // Runs pump on the test's thread until the device thread has counted n more blocks, so each
    // level read comes from blocks processed after the change.
    auto waitBlocks = [&](int n)
    {
        const int target = blocks + n;
        while (blocks < target)
            pump(5);
    };
    waitBlocks(20);
    EXPECT_LT(level.load(), 1e-6);

    // A square-ish shape, drawn while held.
    press(waveEditor(), {60, 104});
    drag(waveEditor(), {60, 10});
    waitBlocks(10);
    const double whileHeld = level;
    EXPECT_GT(whileHeld, 1e-3);
    EXPECT_TRUE(wave().editing.load());
    release(waveEditor(), {60, 10});
    EXPECT_FALSE(wave().editing.load());
    waitBlocks(10);
    const double afterRelease = level;
    // The released shape must sound at about the level heard while it was held, within a factor of
    // two.
    EXPECT_GT(afterRelease, whileHeld * 0.5);
    EXPECT_LT(afterRelease, whileHeld * 2.0);

    // Formula and macro entries, the multi-thread switch and more drags, all while playing.
    enterText(*editor->waveFormLabel, "WAVE1(VCO1) * ENV1 * g(1, 2, 3)");
    enterText(*editor->gLabel, "x * 0.5");
    switchToggle(*editor->multiThreadToggle, true);
    // Twenty more drags at columns 20 to 191 in steps of 9, each to a lower row number, 30 to 163,
    // while the device thread keeps running.
    for (int i = 0; i < 20; ++i)
    {
        press(waveEditor(), {20 + 9 * i, 100});
        drag(waveEditor(), {20 + 9 * i, 30 + 7 * i});
        release(waveEditor(), {20 + 9 * i, 30 + 7 * i});
    }
    switchToggle(*editor->multiThreadToggle, false);
    waitBlocks(10);
    // stop ends the thread's loop; the atomics are read again only after join.
    stop = true;
    device.join();
    EXPECT_TRUE(finite.load());
    EXPECT_GT(level.load(), 1e-4);
}
} // namespace
