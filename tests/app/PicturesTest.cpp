/*
 * Checks the embedded pictures against the panel layout table: their sizes, the curve picture
 * names, the background's opacity, the evenness and contrast of text grounds, the logo's
 * transparent corner and the positions of curve axis lines. Each test decodes pictures through
 * picture(), which gives an invalid image for a name that is not embedded, so the tests assert
 * validity before reading sizes or pixels. The last test reads the symbol sheet's text table from
 * the source tree. It checks the listed names against a fixed set and compiles each entry's
 * formula against a processor that makes no editor.
 */
#include "PictureTestSupport.h"

#include "editor/PanelLayout.h"
#include "engine/TessalyAudioProcessor.h"
#include "formula/CompiledFormula.h"

#include <gtest/gtest.h>

#include <set>

using PictureTestSupport::picture;

namespace
{
// One picture's resource name and its expected width and height in pixels.
struct Size
{
    const char* name;
    int w, h;
};

// Every control of the window but the 48 curve editors and the never-shown DEBUG label.
static_assert(PanelLayout::controlCount == 111 - 48 - 1, "the layout table lists every control");

TEST(PicturesTest, EveryPictureHasItsSize)
{
    // From index 2 on, the entries are the captions in the order of PanelLayout::captions, which
    // the loop below relies on.
    const Size sizes[] = {{"background", 1280, 571},      {"logo", 336, 101},
                          {"caption_wave_form", 157, 25}, {"caption_filter", 73, 25},
                          {"caption_frequency", 142, 31}, {"caption_category", 91, 25},
                          {"caption_preset", 88, 19},     {"caption_resonance", 142, 16},
                          {"symbol_sheet", 826, 1169}};
    for (const auto& s : sizes)
    {
        const auto image = picture(s.name);
        ASSERT_TRUE(image.isValid()) << s.name;
        EXPECT_EQ(image.getWidth(), s.w) << s.name;
        EXPECT_EQ(image.getHeight(), s.h) << s.name;
    }
    // Packing width and height as w*1000+h compares both in one check, e.g. 157x25 becomes 157025;
    // this holds while heights stay below 1000.
    for (int i = 0; i < PanelLayout::captionCount; ++i)
        EXPECT_EQ(PanelLayout::captions[i].w * 1000 + PanelLayout::captions[i].h,
                  sizes[2 + i].w * 1000 + sizes[2 + i].h);
}

TEST(PicturesTest, TheCurveTableNamesFiftySixPicturesOfTheirSizes)
{
    std::set<std::string> distinct;
    int entries = 0;
    // Four kinds, two compact flags and nine indices give 72 table entries; names may repeat, so
    // the distinct count checks how many pictures are shared.
    for (int kind = 0; kind < 4; ++kind)
        for (int compact = 0; compact < 2; ++compact)
            for (int index = 0; index < 9; ++index)
            {
                ++entries;
                const auto name = PanelLayout::curvePictureName(kind, compact != 0, index);
                distinct.insert(name);
                const auto image = picture(name);
                ASSERT_TRUE(image.isValid()) << name;
                EXPECT_EQ(image.getWidth(), PanelLayout::curvePictureWidth[kind][compact]) << name;
                EXPECT_EQ(image.getHeight(), PanelLayout::curvePictureHeight[kind][compact]) << name;
                // 8 pixels wider and higher than the drawing area.
                const int drawW =
                    compact ? PanelLayout::compactDrawingWidth[kind] : PanelLayout::curveGridWidth[kind];
                const int drawH =
                    compact ? PanelLayout::compactDrawingHeight[kind] : PanelLayout::curveGridHeight[kind];
                EXPECT_EQ(image.getWidth(), drawW + 8);
                EXPECT_EQ(image.getHeight(), drawH + 8);
            }
    EXPECT_EQ(entries, 72);
    EXPECT_EQ(distinct.size(), 56u);
    // 56 curve pictures plus the 9 named in the first test come to 65 resources.
    EXPECT_EQ(TessalyPictures::namedResourceListSize, 65);
}

TEST(PicturesTest, TheBackgroundIsOpaque)
{
    const auto image = picture("background");
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            ASSERT_EQ(image.getPixelAt(x, y).getAlpha(), 255) << x << ", " << y;
}

// sRGB relative luminance: each channel is linearised (values up to 0.04045 divided by 12.92, the
// rest raised on the 2.4 curve), then weighted; white gives 1.0 and black 0.
double luminance(juce::Colour c)
{
    auto channel = [](int v)
    {
        const double s = v / 255.0;
        return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.getRed()) + 0.7152 * channel(c.getGreen()) + 0.0722 * channel(c.getBlue());
}

// Black reaches 7:1 on every ground that carries black text, and every plain region is even.
TEST(PicturesTest, BlackTextGroundsAreEvenAndContrasted)
{
    const auto image = picture("background");
    int grounds = 0;
    PanelLayout::forEachGround(
        [&](const PanelLayout::Ground& ground)
        {
            ++grounds;
            const auto& b = ground.box;
            double sum[3] = {};
            int lo = 255, hi = 0;
            for (int y = b.y; y < b.bottom(); ++y)
                for (int x = b.x; x < b.right(); ++x)
                {
                    const auto c = image.getPixelAt(x, y);
                    sum[0] += c.getRed();
                    sum[1] += c.getGreen();
                    sum[2] += c.getBlue();
                    lo = std::min({lo, (int)c.getRed(), (int)c.getGreen(), (int)c.getBlue()});
                    hi = std::max({hi, (int)c.getRed(), (int)c.getGreen(), (int)c.getBlue()});
                }
            // The mean is truncated to whole channel steps when it is cast to uint8.
            const double n = (double)b.w * b.h;
            const juce::Colour mean((juce::uint8)(sum[0] / n), (juce::uint8)(sum[1] / n),
                                    (juce::uint8)(sum[2] / n));
            const auto where = juce::String(ground.what) + " " + juce::String(b.x) + "," + juce::String(b.y);
            if (ground.blackText)
            {
                // Contrast against black, whose luminance is 0, is (L+0.05)/0.05, so 7:1 needs L
                // of at least 0.30; an even grey of 150 gives about 0.305, a ratio of about 7.1.
                EXPECT_GE((luminance(mean) + 0.05) / 0.05, 7.0) << where;
            }
            // Even: each channel stays within a few steps (a gentle gradient at most).
            for (int y = b.y; y < b.bottom(); ++y)
                for (int x = b.x; x < b.right(); ++x)
                    ASSERT_LE(PictureTestSupport::channelDistance(image.getPixelAt(x, y), mean), 4) << where;
        });
    // Guards against forEachGround visiting few or no regions, which would let the checks above
    // pass vacuously.
    EXPECT_GT(grounds, 80);
}

TEST(PicturesTest, TheMessageFieldsCornerOfTheLogoIsEmpty)
{
    const auto logo = picture("logo");
    // Every pixel from the free corner's start to the logo's right and bottom edges must be fully
    // transparent.
    for (int y = PanelLayout::logoFreeY; y < logo.getHeight(); ++y)
        for (int x = PanelLayout::logoFreeX; x < logo.getWidth(); ++x)
            ASSERT_EQ(logo.getPixelAt(x, y).getAlpha(), 0) << x << ", " << y;
    // The message field lies exactly over that corner.
    EXPECT_EQ(PanelLayout::logo.x + PanelLayout::logoFreeX, PanelLayout::controls[2].bounds.x);
    // Index 2 of the controls table is taken as the message field, so the layout and the picture
    // must agree on that corner.
    EXPECT_EQ(PanelLayout::logo.y + PanelLayout::logoFreeY, PanelLayout::controls[2].bounds.y);
}

// Axis lines where the curve's grid mapping puts them: a line fills its row or column, and its
// neighbours are not lines.
struct AxisCase
{
    const char* picture;
    bool vertical;
    int position;
};

// Position is a column index when vertical is true and a row index otherwise, in picture pixels.
const AxisCase axisCases[] = {
    {"wave1", false, 104},       {"wave1_compact", false, 43},
    {"wave7", false, 104},       {"g3", true, 116},
    {"g3", false, 104},          {"g3_compact", true, 70},
    {"g3_compact", false, 43},   {"env2", true, 98},
    {"env2_compact", true, 40},  {"env6", false, 51},
    {"env6_compact", false, 24}, {"env2", false, 98},
    {"release", true, 41},       {"release_compact", true, 18},
    {"release", false, 98},      {"release_compact", false, 44},
};

TEST(PicturesTest, CurveAxesLieWhereTheMappingPutsThem)
{
    for (const auto& c : axisCases)
    {
        SCOPED_TRACE(juce::String(c.picture) + (c.vertical ? " column " : " row ") +
                     juce::String(c.position));
        const auto image = picture(c.picture);
        ASSERT_TRUE(image.isValid());
        // Pixel (1,1) lies in the 4-pixel margin around the drawing area and is taken as the paper
        // colour.
        const auto paper = image.getPixelAt(1, 1);
        auto lineShare = [&](int at)
        {
            int marked = 0, total = 0;
            const int length = c.vertical ? image.getHeight() : image.getWidth();
            // Leaves out 4 pixels at each end, the margin by which a picture exceeds its drawing
            // area.
            for (int i = 4; i < length - 4; ++i)
            {
                const auto p = c.vertical ? image.getPixelAt(at, i) : image.getPixelAt(i, at);
                // A pixel counts as marked when any channel differs from the paper by more than
                // 25.
                marked += PictureTestSupport::channelDistance(p, paper) > 25;
                ++total;
            }
            return (double)marked / total;
        };
        // The line must mark over 60% of its length and each neighbour under 40%, so a line one
        // pixel off or two pixels thick fails.
        EXPECT_GT(lineShare(c.position), 0.6);
        EXPECT_LT(lineShare(c.position - 1), 0.4);
        EXPECT_LT(lineShare(c.position + 1), 0.4);
    }
}

// The symbol sheet's table lists every name of the language and nothing else.
class SheetProcessor : public TessalyAudioProcessor
{
public:
    // Returning nullptr lets the processor be built with no editor; it only serves as the context
    // for compiling formulas.
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
};

TEST(PicturesTest, TheSymbolSheetListsTheWholeLanguage)
{
    // TESSALY_SOURCE_DIR comes from the build, so the table is read from the source tree rather
    // than embedded.
    const juce::File table = juce::File(TESSALY_SOURCE_DIR).getChildFile("tools/symbol-sheet.txt");
    juce::StringArray lines;
    table.readLines(lines);

    const std::set<juce::String> language = {
        "+",     "-",     "*",  "/",    "^",    "( )", "min", "max",  "dec", "int", "sign", "cos",
        "sin",   "log",   "f",  "vel",  "t0",   "t1",  "LFO", "t",    "aft", "mdw", "ktr",  "ptb",
        "noise", "WAVE1", "G1", "VCO1", "ENV1", "Y1",  "X1",  "rdm1", "g",   "h"};
    std::set<juce::String> listed;
    SheetProcessor processor;
    for (const auto& line : lines)
    {
        // Only "entry" lines are rows; field 4 holds the names and field 5 the formula.
        if (!line.startsWith("entry"))
            continue;
        juce::StringArray fields;
        fields.addTokens(line, "|", "");
        ASSERT_EQ(fields.size(), 6) << line;
        juce::StringArray names;
        names.addTokens(fields[4].trim(), " ", "");
        // Splitting on spaces would break "( )" into two tokens, so it is kept whole.
        if (fields[4].trim() == "( )")
            names = {"( )"};
        for (const auto& n : names)
        {
            EXPECT_EQ(language.count(n), 1u) << "the language has no " << n;
            listed.insert(n);
        }
        const auto formula = fields[5].trim();
        if (names.contains("g"))
            continue; // macros are expanded before compiling
        CompiledFormula compiled(formula.toRawUTF8(), &processor);
        // A zero resultFlags is taken as a failed compile, and the compiler's error text is
        // reported.
        EXPECT_NE(compiled.resultFlags, 0) << formula << ": " << compiled.errorText;
    }
    // The reverse check: each name of the language must appear somewhere on the sheet.
    for (const auto& n : language)
        EXPECT_EQ(listed.count(n), 1u) << n << " is not on the sheet";
}
} // namespace
