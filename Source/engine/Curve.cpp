/*
 * Keeps a curve as control points on a pixel grid plus a table of width values drawn from them,
 * and maps arguments through the table by linear interpolation. In point coordinates, x is a
 * column and y is a row, with row 0 at yMax. Each insertion or load redraws the table lines
 * between neighbouring points. With removeMean, a trapezoid mean is recomputed after each redraw
 * and subtracted from every result. lookup handles one argument. lookupMany copies the table once
 * and interpolates in stretches of 256, with AVX2 gathers when available. writePoints stores a
 * four-byte tag, a byte count and little-endian int32 pairs; readPoints starts at that count.
 */
#include "engine/Curve.h"
#include "formula/BlockMath.h"

#include <algorithm>
#include <cmath>
#include <limits>

#ifdef BLOCKMATH_AVX2
#include <immintrin.h>
#endif

namespace
{
int32_t readInt32(const char* p)
{
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    // Assembles the value little-endian whatever the host byte order.
    const uint32_t u =
        (uint32_t)b[0] | ((uint32_t)b[1] << 8) | ((uint32_t)b[2] << 16) | ((uint32_t)b[3] << 24);
    return (int32_t)u;
}

void appendInt32(juce::MemoryBlock& block, int32_t value)
{
    const auto u = (uint32_t)value;
    const unsigned char bytes[4] = {(unsigned char)(u & 0xff), (unsigned char)((u >> 8) & 0xff),
                                    (unsigned char)((u >> 16) & 0xff), (unsigned char)((u >> 24) & 0xff)};
    block.append(bytes, sizeof(bytes));
}
} // namespace

Curve::Curve(std::pair<int32_t, int32_t> size, double yMin_, double yMax_, double xMin_, double xMax_,
             double startValue, double rise, const std::vector<CurvePoint>& extraPoints, bool removeMean_)
    : width(size.first), height(size.second), xMin(xMin_), xMax(xMax_), yMin(yMin_), yMax(yMax_),
      table((size_t)std::max(size.first, 1)), removeMean(removeMean_)
{
    jassert(width >= 2 && height >= 2);

    points.push_back({0, valueToPixelY(startValue)});
    points.push_back({width - 1, valueToPixelY(startValue + rise)});
    for (int32_t i = 0; i < width; ++i)
        table[(size_t)i] = startValue + i * rise / width;

    for (const auto& point : extraPoints)
        insertPoint(point);
}

Curve::~Curve() = default;

double Curve::lookup(double x) const
{
    const Relaxed<double>* t = table.data();
    double result;
    if (x >= xMax)
        result = t[width - 1];
    else if (x <= xMin)
        result = t[0];
    else
    {
        // Fractional column. For example, with xMin 0, xMax 1 and width 5, x = 0.3 gives p = 1.2,
        // so the result is t[1] + 0.2·(t[2] − t[1]).
        const double p = (x - xMin) / (xMax - xMin) * (width - 1);
        // A NaN argument fails both comparisons above and ends here, giving the first value.
        if (!std::isfinite(p))
            result = t[0];
        else
        {
            const double i = std::trunc(p);
            const double frac = p - i;
            // Guards against rounding that lands p on or past the last column.
            if (i >= width - 1)
                result = t[width - 1];
            else if (i < 0.0)
                result = t[0];
            else
            {
                const auto k = (int32_t)i;
                const double here = t[k];
                const double next = t[k + 1];
                result = here + (next - here) * frac;
            }
        }
    }
    return removeMean ? result - mean : result;
}

int Curve::insertPoint(CurvePoint q)
{
    const int count = (int)points.size();
    int position = count;
    // The search starts at 1, so a new point never goes before the first one. For example, with
    // points at x 0, 10 and 20, a new x of 10 goes to position 2 and x 20 also goes to position 2,
    // before the last point. x 25 gets no match and is appended at position 3.
    for (int i = 1; i < count; ++i)
    {
        if (points[(size_t)i].x > q.x || (i == count - 1 && points[(size_t)i].x == q.x))
        {
            position = i;
            break;
        }
    }
    points.insert(points.begin() + position, q);
    updateAroundPoint(position);
    return position;
}

void Curve::updateAroundPoint(int position)
{
    const int count = (int)points.size();
    if (position < 0 || position >= count)
        return;

    // Writes the point's own column, then redraws the lines to each neighbour.
    table[(size_t)column(position)] = pixelYToValue(points[(size_t)position].y);
    if (position > 0)
        fillSegment(position - 1, position);
    if (position < count - 1)
        fillSegment(position, position + 1);
}

void Curve::fillSegment(int a, int b)
{
    const int count = (int)points.size();
    if (a < 0 || b < 0 || a >= count || b >= count)
        return;

    // Columns are clamped into the grid. If b's column is not right of a's, the loop writes
    // nothing between them and only the two ends are set.
    const int32_t ca = column(a);
    const int32_t cb = column(b);
    table[(size_t)ca] = pixelYToValue(points[(size_t)a].y);
    table[(size_t)cb] = pixelYToValue(points[(size_t)b].y);

    const double va = table[(size_t)ca];
    const double vb = table[(size_t)cb];
    for (int32_t i = ca + 1; i < cb; ++i)
        table[(size_t)i] = va + (vb - va) * (i - ca) / (cb - ca);

    // Runs after every segment, so updateAroundPoint may compute the mean twice.
    if (removeMean)
        updateMean();
}

bool Curve::readPoints(const char*& cursor, const char* end)
{
    if (cursor == nullptr || end == nullptr || end - cursor < 4)
        return false;

    const int32_t byteCount = readInt32(cursor);
    // The count must cover at least two points, be a multiple of 8 and fit in the bytes after it.
    // For example, three points need 24.
    if (byteCount < 16 || byteCount % 8 != 0 || byteCount > end - cursor - 4)
        return false;

    std::vector<CurvePoint> record;
    record.reserve((size_t)(byteCount / 8));
    const char* p = cursor + 4;
    for (int32_t i = 0; i < byteCount / 8; ++i, p += 8)
    {
        const CurvePoint point{readInt32(p), readInt32(p + 4)};
        // Any column outside the grid, or smaller than the one before, rejects the whole record,
        // leaving points, table and cursor as they were.
        if (point.x < 0 || point.x >= width || (!record.empty() && point.x < record.back().x))
            return false;
        record.push_back(point);
    }

    // Only after every point passes does it replace the points, redraw the table around each one
    // and move the cursor past the record.
    points = std::move(record);
    for (int i = 0; i < (int)points.size(); ++i)
        updateAroundPoint(i);
    cursor = p;
    return true;
}

void Curve::writePoints(juce::MemoryBlock& block, const char* tag) const
{
    // Exactly four tag bytes are copied, with no terminator.
    block.append(tag, 4);
    appendInt32(block, (int32_t)(points.size() * 8));
    for (const auto& point : points)
    {
        appendInt32(block, point.x);
        appendInt32(block, point.y);
    }
}

int32_t Curve::valueToPixelX(double x) const
{
    // Adding 0.5 before truncating rounds non-negative positions to the nearest column. For
    // example, xMin 0, xMax 1 and width 5 put x = 0.3 at 1.2 + 0.5 = 1.7, which is column 1.
    return toGridIndex((x - xMin) * (width - 1) / (xMax - xMin) + 0.5);
}

int32_t Curve::valueToPixelY(double v) const
{
    // Rows run downward: yMax is row 0 and yMin is row height − 1.
    return toGridIndex((yMax - v) * (height - 1) / (yMax - yMin) + 0.5);
}

double Curve::pixelYToValue(int32_t row) const
{
    // Inverse of valueToPixelY for whole rows.
    return yMin + ((double)(height - 1) - (double)row) * (yMax - yMin) / (height - 1);
}

CurvePoint Curve::valueToPixel(double x) const
{
    const double clamped = std::min(std::max(x, xMin), xMax);
    // Gives the pixel of x on the curve's zero line, which is the mean's row when the mean is
    // removed.
    return {valueToPixelX(clamped), valueToPixelY(removeMean ? mean : 0.0)};
}

// Integer part toward zero, with non-finite values giving 0 and the rest
// saturating at the int32 range, so no out-of-range conversion can happen.
int32_t Curve::toGridIndex(double value)
{
    if (!std::isfinite(value))
        return 0;
    const double t = std::trunc(value);
    if (t <= (double)std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    if (t >= (double)std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    return (int32_t)t;
}

// The table column of a point: its column, kept inside the grid.
int32_t Curve::column(int position) const
{
    return std::min(std::max(points[(size_t)position].x, 0), width - 1);
}

// Trapezoid mean over columns 0 .. (last point's column - first point's column).
void Curve::updateMean()
{
    // Only the span between the first and last points counts, capped at width − 1. For example, a
    // span of 2 over t = [0, 1, 2] sums 0 + 1 + 1 and gives a mean of 1.
    const int64_t span = (int64_t)points.back().x - points.front().x;
    const auto n = (int32_t)std::min<int64_t>(std::max<int64_t>(span, 0), width - 1);
    if (n == 0)
    {
        mean = table[0];
        return;
    }
    double sum = table[0] * 0.5 + table[(size_t)n] * 0.5;
    for (int32_t i = 1; i < n; ++i)
        sum += table[(size_t)i];
    mean = sum / n;
}

namespace
{
// out[j] := t[k] + (t[next] - t[k]) * fraction[j] - shift with k the column
// j and next the column after it (the last column for itself).
void interpolateColumns(const double* t, int32_t last, const double* column, const double* fraction,
                        double shift, double* out, int length)
{
    for (int j = 0; j < length; ++j)
    {
        // Columns from columnsAndFractions are whole numbers, so truncation is exact. The clamp
        // makes the last column interpolate with itself.
        const auto k = (int32_t)column[j];
        const int32_t next = std::min(k + 1, last);
        out[j] = t[k] + (t[next] - t[k]) * fraction[j] - shift;
    }
}

#ifdef BLOCKMATH_AVX2
// The same with the processor's gathers.
__attribute__((target("avx2"))) void interpolateColumnsGathered(const double* t, int32_t last,
                                                                const double* column, const double* fraction,
                                                                double shift, double* out, int length)
{
    const __m128i lastColumn = _mm_set1_epi32(last);
    const __m128i one = _mm_set1_epi32(1);
    const __m256d offset = _mm256_set1_pd(shift);
    const __m256d zero = _mm256_setzero_pd();
    // An all-ones mask gathers every lane, so the zero source never shows through.
    const __m256d all = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
    int j = 0;
    for (; j + 4 <= length; j += 4)
    {
        // Truncates four column doubles to four int32 indices for the gathers.
        const __m128i k = _mm256_cvttpd_epi32(_mm256_loadu_pd(column + j));
        const __m128i next = _mm_min_epi32(_mm_add_epi32(k, one), lastColumn);
        const __m256d here = _mm256_mask_i32gather_pd(zero, t, k, all, 8);
        const __m256d there = _mm256_mask_i32gather_pd(zero, t, next, all, 8);
        const __m256d value =
            _mm256_add_pd(here, _mm256_mul_pd(_mm256_sub_pd(there, here), _mm256_loadu_pd(fraction + j)));
        _mm256_storeu_pd(out + j, _mm256_sub_pd(value, offset));
    }
    // The fewer than four arguments left over go through the scalar loop.
    interpolateColumns(t, last, column + j, fraction + j, shift, out + j, length - j);
}
#endif

// The column and fraction of every argument as lookup computes them; an end
// value is its column with fraction 0.
BLOCKMATH_WIDE void columnsAndFractions(const double* x, int length, double xMin, double xMax, double columns,
                                        double* column, double* fraction)
{
    const double span = xMax - xMin;
    for (int j = 0; j < length; ++j)
    {
        const double v = x[j];
        const double p = (v - xMin) / span * columns;
        const double i = std::trunc(p);
        // Past the last column the entry is pinned there with fraction 0.
        const bool within = i < columns;
        double k = within ? i : columns;
        double f = within ? p - i : 0.0;
        // Below the grid, NaN or a column that is not finite: the first value.
        const bool first = !(v > xMin) || !(std::fabs(p) <= std::numeric_limits<double>::max());
        k = first ? 0.0 : k;
        f = first ? 0.0 : f;
        // At or beyond the grid's end: the last value.
        const bool end = v >= xMax;
        column[j] = end ? columns : k;
        fraction[j] = end ? 0.0 : f;
    }
}
} // namespace

void Curve::lookupMany(const double* x, double* out, int count) const
{
    // The table is read once, a value at a time, into a copy of its own: the message thread may
    // redraw it meanwhile, and the stretch then interpolates one whole reading.
    constexpr int32_t widestTable = 256;
    // Narrow or too-wide tables, and runs shorter than a quarter of the width, take the
    // per-argument path. For example, width 256 needs at least 64 arguments.
    if (width < 2 || width > widestTable || count < width / 4)
    {
        for (int j = 0; j < count; ++j)
            out[j] = lookup(x[j]);
        return;
    }
    double t[widestTable];
    // Every stretch interpolates from this one copy, not from the live table.
    for (int32_t k = 0; k < width; ++k)
        t[k] = table[(size_t)k];
    const int32_t last = width - 1;
    const double columns = (double)last;
    const double shift = removeMean ? mean : 0.0;
    constexpr int stretch = 256;
    double column[stretch];
    double fraction[stretch];
    for (int from = 0; from < count; from += stretch)
    {
        const int length = std::min(stretch, count - from);
        columnsAndFractions(x + from, length, xMin, xMax, columns, column, fraction);
#ifdef BLOCKMATH_AVX2
        // The processor is checked at run time, so a build with AVX2 code still falls back to the
        // scalar loop.
        if (BlockMath::hasAvx2)
        {
            interpolateColumnsGathered(t, last, column, fraction, shift, out + from, length);
            continue;
        }
#endif
        interpolateColumns(t, last, column, fraction, shift, out + from, length);
    }
}

bool Curve::flatValue(double& value) const
{
    if (width < 1)
        return false;
    const double first = table[0];
    for (int32_t k = 1; k < width; ++k)
        if (!(table[(size_t)k] == first))
            return false;
    // A NaN first entry, which is unequal to itself, is not a flat value.
    if (first != first)
        return false;
    // As lookupMany takes the mean off.
    value = first - (removeMean ? (double)mean : 0.0);
    return true;
}
