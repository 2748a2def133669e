// Draws every picture of the editor into PNG files:
//   tessaly_picture_generator --regular FONT.ttf --bold FONT.ttf --sheet symbol-sheet.txt --out DIR
// With --check DIR instead of --out, compares the pictures it would write with those in DIR, pixel for
// pixel, and fails on any difference.  A picture in which a text overflows its box or a mark leaves
// the picture is refused.

#include "CurvePainter.h"
#include "PanelPainter.h"
#include "PictureKit.h"
#include "SymbolSheetPainter.h"

#include "editor/PanelLayout.h"

#include <functional>
#include <iostream>

namespace
{
// One output PNG: its size, whether its canvas is opaque RGB or transparent ARGB, and the painter
// that fills it.
struct Picture
{
    juce::String name; // file name without ".png"
    int width, height;
    bool opaque;
    // A painter may record faults on the canvas; any fault keeps the picture from being written or
    // compared.
    std::function<void(PictureKit::Canvas&)> paint;
};

// The painters capture fonts and sheet by reference, so both must outlive the returned list, as
// they do in main.
std::vector<Picture> allPictures(const PictureKit::Fonts& fonts,
                                 const std::vector<SymbolSheetPainter::Row>& sheet)
{
    std::vector<Picture> pictures;
    // The background's painter also runs the background checks, so their faults refuse the picture
    // like any drawing fault.
    pictures.push_back({"background", PanelLayout::panelWidth, PanelLayout::panelHeight, true,
                        [&fonts](PictureKit::Canvas& c)
                        {
                            PanelPainter::paintBackground(c, fonts);
                            PanelPainter::checkBackground(c);
                        }});
    pictures.push_back({"logo", PanelLayout::logo.w, PanelLayout::logo.h, false,
                        [&fonts](PictureKit::Canvas& c) { PanelPainter::paintLogo(c, fonts); }});
    for (int i = 0; i < PanelLayout::captionCount; ++i)
        pictures.push_back({PanelPainter::captionFileNames[i], PanelLayout::captions[i].w,
                            PanelLayout::captions[i].h, false,
                            [&fonts, i](PictureKit::Canvas& c) { PanelPainter::paintCaption(c, fonts, i); }});
    pictures.push_back({"symbol_sheet", 826, 1169, true, [&fonts, &sheet](PictureKit::Canvas& c) {
                            SymbolSheetPainter::paint(c, fonts, sheet);
                        }});

    // Curve pictures: kinds 0 to 2 in 9 indexes each and kind 3 (release) once, each in both
    // layouts, so 2 × (3 × 9 + 1) = 56 pictures.
    for (int kind = 0; kind < 4; ++kind)
        for (int compact = 0; compact < 2; ++compact)
            for (int index = 0; index < (kind == 3 ? 1 : 9); ++index)
                pictures.push_back({PanelLayout::curvePictureName(kind, compact != 0, index),
                                    PanelLayout::curvePictureWidth[kind][compact],
                                    PanelLayout::curvePictureHeight[kind][compact], true,
                                    [&fonts, kind, compact, index](PictureKit::Canvas& c)
                                    { CurvePainter::paint(c, fonts, kind, compact != 0, index); }});
    return pictures;
}

// Compares exact ARGB values pixel by pixel; a size mismatch counts as different.
bool samePixels(const juce::Image& a, const juce::Image& b)
{
    if (a.getWidth() != b.getWidth() || a.getHeight() != b.getHeight())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt(x, y).getARGB() != b.getPixelAt(x, y).getARGB())
                return false;
    return true;
}

int usage()
{
    std::cerr << "usage: tessaly_picture_generator --regular FILE --bold FILE --sheet FILE (--out DIR | "
                 "--check DIR)"
                 " [--only NAME]\n";
    return 2;
}
} // namespace

int main(int argc, char** argv)
{
    juce::String regular, bold, sheetFile, outDir, checkDir, only;
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg(argv[i]);
        // Every option takes a value, so an option given as the last argument is a usage error.
        if (i + 1 >= argc)
            return usage();
        const juce::String value = juce::String::fromUTF8(argv[++i]);
        if (arg == "--regular")
            regular = value;
        else if (arg == "--bold")
            bold = value;
        else if (arg == "--sheet")
            sheetFile = value;
        else if (arg == "--out")
            outDir = value;
        else if (arg == "--check")
            checkDir = value;
        else if (arg == "--only")
            only = value;
        else
            return usage();
    }
    // Exactly one of --out and --check must be given: equal isEmpty results catch both neither and
    // both.
    if (regular.isEmpty() || bold.isEmpty() || sheetFile.isEmpty() || outDir.isEmpty() == checkDir.isEmpty())
        return usage();

    const juce::File cwd = juce::File::getCurrentWorkingDirectory();
    PictureKit::Fonts fonts;
    juce::String error;
    if (!PictureKit::loadFonts(cwd.getChildFile(regular), cwd.getChildFile(bold), fonts, error))
    {
        std::cerr << error << "\n";
        return 1;
    }
    std::vector<SymbolSheetPainter::Row> sheet;
    if (!SymbolSheetPainter::readTable(cwd.getChildFile(sheetFile), sheet, error))
    {
        std::cerr << error << "\n";
        return 1;
    }

    // One directory serves both modes: it is written to under --out and read from under --check.
    const juce::File dir = cwd.getChildFile(outDir.isNotEmpty() ? outDir : checkDir);
    // Only --out creates the directory; --check expects it to exist.
    if (outDir.isNotEmpty() && !dir.createDirectory())
    {
        std::cerr << "cannot create " << dir.getFullPathName() << "\n";
        return 1;
    }

    int failures = 0;
    for (const auto& picture : allPictures(fonts, sheet))
    {
        // --only selects a single picture by name; a name matching nothing writes nothing and
        // still exits 0.
        if (only.isNotEmpty() && picture.name != only)
            continue;
        PictureKit::Canvas canvas(picture.width, picture.height, picture.opaque);
        picture.paint(canvas);
        // A refused picture is neither written nor compared, but the loop goes on, so every
        // picture's faults are reported in one run.
        if (!canvas.getFaults().empty())
        {
            for (const auto& f : canvas.getFaults())
                std::cerr << picture.name << ": " << f << "\n";
            std::cerr << picture.name << ": refused\n";
            ++failures;
            continue;
        }

        const juce::File file = dir.getChildFile(picture.name + ".png");
        // Encoding happens in memory in both modes, so --check compares exactly what --out would
        // write.
        juce::MemoryOutputStream png;
        if (!juce::PNGImageFormat().writeImageToStream(canvas.image(), png))
        {
            std::cerr << picture.name << ": cannot encode\n";
            ++failures;
            continue;
        }
        if (outDir.isNotEmpty())
        {
            if (!file.replaceWithData(png.getData(), png.getDataSize()))
            {
                std::cerr << "cannot write " << file.getFullPathName() << "\n";
                ++failures;
            }
        }
        else
        {
            // Decoded pixels, as the program sees them.
            const auto committed = juce::ImageFileFormat::loadFrom(file);
            // Both sides are decoded and converted to ARGB before comparing, so PNGs encoded
            // differently but with equal pixels pass, and a missing committed file fails as
            // invalid.
            const auto fresh = juce::ImageFileFormat::loadFrom(png.getData(), png.getDataSize());
            if (!committed.isValid() || !fresh.isValid() ||
                !samePixels(committed.convertedToFormat(juce::Image::ARGB),
                            fresh.convertedToFormat(juce::Image::ARGB)))
            {
                std::cerr << picture.name << ": differs from " << file.getFullPathName() << "\n";
                ++failures;
            }
        }
    }
    // Exit codes: 0 when every picture passes, 1 when any fails or a setup step fails, 2 for usage
    // errors.
    if (failures > 0)
    {
        std::cerr << failures << " picture(s) failed\n";
        return 1;
    }
    return 0;
}
