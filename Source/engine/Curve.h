#pragma once

#include "engine/Relaxed.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <utility>
#include <vector>

// One control point of a curve: a column and a row of its grid.  Row 0 is
// the top of the grid and carries the largest value.
struct CurvePoint
{
    int32_t x = 0;
    int32_t y = 0;
};

// A hand-drawn piecewise-linear function.  Its points lie on an integer grid
// of its own; the table holds one value per column so that a lookup is one
// interpolation.  Point changes run on the message thread; the audio side
// reads table, mean and editing without a lock, each entry a relaxed atomic
// value: a reader sees an entry's old or new value whole.
class Curve
{
public:
    Curve(std::pair<int32_t, int32_t> size, double yMin, double yMax, double xMin, double xMax,
          double startValue, double rise, const std::vector<CurvePoint>& extraPoints, bool removeMean);
    ~Curve();
    Curve(const Curve&) = delete;
    Curve& operator=(const Curve&) = delete;

    // The value at argument x: the end values at and beyond the grid's ends,
    // table[0] for NaN, minus the mean where it is removed.  Real-time safe.
    double lookup(double x) const;

    // Inserts q after the points of lower or equal column (never before the
    // first point, never after the last) and returns its position.
    int insertPoint(CurvePoint q);
    // Sets the table at the point's column and refills both neighbouring segments.
    void updateAroundPoint(int position);
    // Rewrites the table from point a's column to point b's column.
    void fillSegment(int a, int b);

    // Replaces the points by those of a curve record whose payload starts at
    // cursor (the byte count) and rebuilds the table.  A record that does not
    // fit before end, whose byte count is not a multiple of 8, that holds
    // fewer than two points or whose columns leave the grid or fall back is
    // rejected: the curve and the cursor stay unchanged and the result is false.
    bool readPoints(const char*& cursor, const char* end);
    // Appends a curve record: tag, byte count, then x and y of every point,
    // all little-endian int32.
    void writePoints(juce::MemoryBlock& block, const char* tag) const;

    // Grid mapping used by the curve editor.
    int32_t valueToPixelX(double x) const;
    int32_t valueToPixelY(double v) const;
    double pixelYToValue(int32_t row) const;
    CurvePoint valueToPixel(double x) const;
    CurvePoint maxPixel() const { return valueToPixel(xMax); }
    CurvePoint minPixel() const { return valueToPixel(xMin); }

    const int32_t width;
    const int32_t height;
    // Set by the curve editor from mouse-down to mouse-up; while set, WAVE
    // lookups read the curve instead of its wavetable.  Cleared with release
    // order after the wavetable is rebuilt, read with acquire order.
    std::atomic<bool> editing{false};
    const double xMin;
    const double xMax;
    const double yMin;
    const double yMax;
    std::vector<Relaxed<double>> table;
    Relaxed<double> mean{0.0};
    const bool removeMean;
    std::vector<CurvePoint> points;

    // out[i] := lookup(x[i]) for i in [0, count), in loops that vectorise.  Real-time safe.
    void lookupMany(const double* x, double* out, int count) const;
    // Whether one reading of the table is a level line, which every x reads
    // alike; value is then what lookup and lookupMany give.  Real-time safe.
    bool flatValue(double& value) const;

private:
    static int32_t toGridIndex(double value);
    int32_t column(int position) const;
    void updateMean();
};
