/*
 * Tests Curve as a grid of points with a per-column table of values, straight lines between
 * points, lookup and lookupMany interpolating between columns and clamping at the ends, optional
 * removal of the table's mean, mapping between values and grid cells, and a binary points record
 * written by writePoints and read by readPoints. Curves are built either directly or through
 * TestProcessor's create methods, which give each kind its grid size, ranges and starting points.
 * After editing points, the tests call updateAroundPoint, fillSegment or insertPoint to rebuild
 * the table before reading it or the mean.
 */
#include "TestProcessor.h"

#include "engine/Curve.h"

#include <gtest/gtest.h>
#include <climits>
#include <cmath>
#include <limits>
#include <vector>

namespace
{
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Same grid size and ranges as a WAVE curve checked in CurveKindTest: 225 by 201 cells, arguments
// 0 to 1, values -1 to 1.
Curve makeWave(bool removeMean)
{
    return Curve({225, 201}, -1.0, 1.0, 0.0, 1.0, 0.0, 0.0, {}, removeMean);
}

// Like makeWave, but with arguments from -1 to 1 and no mean removal, matching the G curves in
// CurveKindTest.
Curve makeG()
{
    return Curve({225, 201}, -1.0, 1.0, -1.0, 1.0, 0.0, 0.0, {}, false);
}

// Matches the release curves in CurveKindTest, including their extra middle point at column 3, row
// 94.
Curve makeRelease()
{
    return Curve({38, 95}, 0.0, 1.0, 0.0, std::log(2.0 * 15.5555556 + 1.0), 1.0, -1.0, {{3, 94}}, false);
}

// Argument of a column.
double columnArgument(const Curve& c, int column)
{
    // Maps a column linearly onto the argument range. For example, column 112 of a WAVE curve
    // gives 0 + 112 * 1 / 224 = 0.5.
    return c.xMin + column * (c.xMax - c.xMin) / (c.width - 1);
}

// Draws a curve through the given rows of its first and last points only.
void setEnds(Curve& c, int firstRow, int lastRow)
{
    // With only the two end points, updating around both ends redraws the whole table as one
    // straight line between them.
    c.points.front().y = firstRow;
    c.points.back().y = lastRow;
    c.updateAroundPoint(0);
    c.updateAroundPoint((int)c.points.size() - 1);
}

void expectTableFinite(const Curve& c)
{
    // One table entry per grid column.
    ASSERT_EQ((int)c.table.size(), c.width);
    for (double v : c.table)
        ASSERT_TRUE(std::isfinite(v));
    EXPECT_TRUE(std::isfinite(c.mean));
}

// Writes each int32 as four bytes, low byte first, the layout the record tests compare against
// writePoints and feed to readPoints.
std::vector<char> record(std::vector<int32_t> values)
{
    std::vector<char> bytes;
    for (int32_t v : values)
        for (int b = 0; b < 4; ++b)
            bytes.push_back((char)(((uint32_t)v >> (8 * b)) & 0xff));
    return bytes;
}

// The four kinds as the processor creates them.
struct KindCase
{
    const char* name;
    int kind; // 0 WAVE, 1 G, 2 attack, 3 release
    int index;
    int width, height;
    double xMin, xMax, yMin, yMax;
    bool removeMean;
    std::vector<CurvePoint> points;
    // For the release curve, the table runs in a line from row 0 (value 1) at column 0 to row 94
    // (value 0) at column 3. That gives 1, 2/3, 1/3, 0, and then 0 to column 37.
    std::vector<double> firstValues; // table[0], table[1], ...; the rest equal the last one
};

// Kinds 2 and 3 both go through createEnvelopeCurves, which makes the attack and release halves
// together.
Curve* createKind(TestProcessor& p, int kind, int index)
{
    switch (kind)
    {
    case 0:
        p.createWaveCurve(index);
        return p.waveCurves[index];
    case 1:
        p.createGCurve(index);
        return p.gCurves[index];
    case 2:
        p.createEnvelopeCurves(index);
        return p.envAttackCurves[index];
    default:
        p.createEnvelopeCurves(index);
        return p.envReleaseCurves[index];
    }
}

class CurveKindTest : public ::testing::TestWithParam<KindCase>
{
};

TEST_P(CurveKindTest, CreatedWithItsGridPointsAndTable)
{
    const auto& k = GetParam();
    TestProcessor p;
    Curve* c = createKind(p, k.kind, k.index);
    ASSERT_NE(c, nullptr);

    EXPECT_EQ(c->width, k.width);
    EXPECT_EQ(c->height, k.height);
    EXPECT_DOUBLE_EQ(c->xMin, k.xMin);
    EXPECT_DOUBLE_EQ(c->xMax, k.xMax);
    EXPECT_EQ(c->yMin, k.yMin);
    EXPECT_EQ(c->yMax, k.yMax);
    EXPECT_EQ(c->removeMean, k.removeMean);
    EXPECT_FALSE(c->editing.load());
    // A flat starting curve has a mean of 0, even on the mean-removing kinds.
    EXPECT_EQ(c->mean, 0.0);

    ASSERT_EQ(c->points.size(), k.points.size());
    for (size_t i = 0; i < k.points.size(); ++i)
    {
        EXPECT_EQ(c->points[i].x, k.points[i].x) << i;
        EXPECT_EQ(c->points[i].y, k.points[i].y) << i;
    }

    ASSERT_EQ((int)c->table.size(), k.width);
    for (int col = 0; col < k.width; ++col)
    {
        // Columns past the listed firstValues expect the last listed value.
        const double expected = k.firstValues[(size_t)std::min(col, (int)k.firstValues.size() - 1)];
        EXPECT_NEAR(c->table[(size_t)col], expected, 1e-15) << col;
        // At a column's own argument, lookup must return that column's table value, because the
        // mean is 0 here.
        EXPECT_NEAR(c->lookup(columnArgument(*c, col)), expected, 1e-12) << col;
    }

    // A second creation keeps the same curve.
    EXPECT_EQ(createKind(p, k.kind, k.index), c);
}

// Argument ranges of the envelope halves, as the processor gives them.
const double attackEnd = std::log(1801.0);
const double releaseEnd = std::log(2.0 * 15.5555556 + 1.0);

INSTANTIATE_TEST_SUITE_P(
    Kinds, CurveKindTest,
    ::testing::Values(
        KindCase{"WAVE1", 0, 0, 225, 201, 0, 1, -1, 1, false, {{0, 100}, {224, 100}}, {0.0}},
        KindCase{"WAVE4", 0, 3, 225, 201, 0, 1, -1, 1, false, {{0, 100}, {224, 100}}, {0.0}},
        KindCase{"WAVE5", 0, 4, 225, 201, 0, 1, -1, 1, true, {{0, 100}, {224, 100}}, {0.0}},
        KindCase{"WAVE9", 0, 8, 225, 201, 0, 1, -1, 1, true, {{0, 100}, {224, 100}}, {0.0}},
        KindCase{"G3", 1, 2, 225, 201, -1, 1, -1, 1, false, {{0, 100}, {224, 100}}, {0.0}},
        KindCase{"ENV4attack", 2, 3, 173, 95, 0, attackEnd, 0, 1, false, {{0, 0}, {172, 0}}, {1.0}},
        KindCase{"ENV5attack", 2, 4, 173, 95, 0, attackEnd, -1, 1, false, {{0, 0}, {172, 0}}, {1.0}},
        KindCase{"ENV1release",
                 3,
                 0,
                 38,
                 95,
                 0,
                 releaseEnd,
                 0,
                 1,
                 false,
                 {{0, 0}, {3, 94}, {37, 94}},
                 {1.0, 2.0 / 3.0, 1.0 / 3.0, 0.0}},
        KindCase{"ENV9release",
                 3,
                 8,
                 38,
                 95,
                 0,
                 releaseEnd,
                 0,
                 1,
                 false,
                 {{0, 0}, {3, 94}, {37, 94}},
                 {1.0, 2.0 / 3.0, 1.0 / 3.0, 0.0}}),
    [](const ::testing::TestParamInfo<KindCase>& info) { return std::string(info.param.name); });

TEST(CurveCreation, OutOfRangeIndexCreatesNothing)
{
    TestProcessor p;
    // Indices outside 0 to 8, including both int extremes, must not create or store any curve.
    for (int index : {-1, 9, INT_MIN, INT_MAX})
    {
        p.createWaveCurve(index);
        p.createGCurve(index);
        p.createEnvelopeCurves(index);
    }
    for (int n = 0; n < 9; ++n)
    {
        EXPECT_EQ(p.waveCurves[n], nullptr);
        EXPECT_EQ(p.gCurves[n], nullptr);
        EXPECT_EQ(p.envAttackCurves[n], nullptr);
        EXPECT_EQ(p.envReleaseCurves[n], nullptr);
    }
}

TEST(CurveCreation, EnvelopeCreatesOnlyTheMissingHalf)
{
    TestProcessor p;
    p.createEnvelopeCurves(2);
    Curve* attack = p.envAttackCurves[2];
    // Removes only the release half by hand, so the next call must fill just that null slot and
    // keep the attack pointer.
    delete p.envReleaseCurves[2];
    p.envReleaseCurves[2] = nullptr;
    p.createEnvelopeCurves(2);
    EXPECT_EQ(p.envAttackCurves[2], attack);
    ASSERT_NE(p.envReleaseCurves[2], nullptr);
    EXPECT_EQ(p.envReleaseCurves[2]->points.size(), 3u);
}

TEST(CurveLookup, EndsAndBeyondGiveTheEndValues)
{
    Curve g = makeG();
    // Row 0 maps to the top value, 1, and row 200 to the bottom value, -1.
    setEnds(g, 0, 200); // 1 at the left end, -1 at the right
    ASSERT_DOUBLE_EQ(g.table[0], 1.0);
    ASSERT_DOUBLE_EQ(g.table[224], -1.0);

    struct
    {
        double x;
        double expected;
    } cases[] = {{-5.0, 1.0}, {-1.0, 1.0}, {-inf, 1.0}, {nan, 1.0},    {5.0, -1.0},
                 {1.0, -1.0}, {inf, -1.0}, {0.0, 0.0},  {1e300, -1.0}, {-1e300, 1.0}};
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(g.lookup(c.x), c.expected) << c.x;

    // Just inside the ends: interpolation with the neighbouring column.
    const double step = 2.0 / 224;
    // A quarter of a column in from each end, the result must still blend with the neighbouring
    // column rather than clamp.
    EXPECT_NEAR(g.lookup(-1.0 + step * 0.25), g.table[0] + (g.table[1] - g.table[0]) * 0.25, 1e-12);
    EXPECT_NEAR(g.lookup(1.0 - step * 0.25), g.table[223] + (g.table[224] - g.table[223]) * 0.75, 1e-12);
    // In double, 1.0 - 1e-17 rounds to 1.0, so this lands exactly on the last column.
    EXPECT_NEAR(g.lookup(1.0 - 1e-17), g.table[224], 1e-12);
}

TEST(CurveLookup, InterpolatesBetweenColumns)
{
    Curve g = makeG();
    // Column 112 is argument -1 + 112 * 2 / 224 = 0, and row 0 is value 1. The ends stay at row
    // 100, value 0.
    const int mid = g.insertPoint({112, 0}); // a peak of 1 in the middle
    ASSERT_EQ(mid, 1);
    EXPECT_DOUBLE_EQ(g.lookup(0.0), 1.0);
    const double x = columnArgument(g, 56) + 0.5 * (2.0 / 224);
    EXPECT_NEAR(g.lookup(x), (g.table[56] + g.table[57]) / 2, 1e-12);
    // Column 56 is halfway along the line from 0 at column 0 to 1 at column 112.
    EXPECT_NEAR(g.table[56], 0.5, 1e-12);
}

TEST(CurveLookup, RemovedMeanIsSubtractedEverywhere)
{
    Curve w = makeWave(true);
    // A point near the top lifts part of the wave, so the trapezoid mean is no longer 0.
    w.insertPoint({100, 20});
    ASSERT_NE(w.mean, 0.0);
    EXPECT_DOUBLE_EQ(w.lookup(0.0), w.table[0] - w.mean);
    EXPECT_DOUBLE_EQ(w.lookup(-3.0), w.table[0] - w.mean);
    EXPECT_DOUBLE_EQ(w.lookup(nan), w.table[0] - w.mean);
    EXPECT_DOUBLE_EQ(w.lookup(1.0), w.table[224] - w.mean);
}

TEST(CurveMean, ConstantHalfOnMeanRemovingAndPlainWaves)
{
    Curve removing = makeWave(true);
    Curve plain = makeWave(false);
    for (Curve* c : {&removing, &plain})
    {
        // Row 50 maps to 1 - 50 * 2 / 200 = 0.5, across the whole table.
        setEnds(*c, 50, 50);
        ASSERT_DOUBLE_EQ(c->table[112], 0.5);
    }
    // Only the mean-removing curve stores the mean; lookup subtracts it, so every lookup on that
    // curve gives 0.
    EXPECT_DOUBLE_EQ(removing.mean, 0.5);
    EXPECT_EQ(plain.mean, 0.0);
    for (double x : {0.0, 0.3, 0.999, 1.0})
    {
        EXPECT_NEAR(removing.lookup(x), 0.0, 1e-15) << x;
        EXPECT_DOUBLE_EQ(plain.lookup(x), 0.5) << x;
    }
}

TEST(CurveMean, IsTheTrapezoidMeanOfTheTable)
{
    Curve w = makeWave(true);
    w.insertPoint({30, 0});
    w.insertPoint({200, 180});
    // Trapezoid rule over 224 intervals: the two end columns count half.
    double sum = w.table[0] / 2 + w.table[224] / 2;
    for (int i = 1; i < 224; ++i)
        sum += w.table[(size_t)i];
    EXPECT_NEAR(w.mean, sum / 224, 1e-15);
}

TEST(CurvePoints, InsertionOrderAndSharedColumns)
{
    Curve g = makeG();
    // Traced: {100,10} goes between the ends (1) and {50,20} before it (1). {100,30} follows the
    // existing column-100 point in [0,50,100,224] (3). {0,40} goes after the first point (1).
    EXPECT_EQ(g.insertPoint({100, 10}), 1);
    EXPECT_EQ(g.insertPoint({50, 20}), 1);
    EXPECT_EQ(g.insertPoint({100, 30}), 3); // after the existing point of the same column
    EXPECT_EQ(g.insertPoint({0, 40}), 1);   // never before the first point
    ASSERT_EQ(g.points.size(), 6u);
    const int columns[] = {0, 0, 50, 100, 100, 224};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(g.points[(size_t)i].x, columns[i]) << i;

    // A shared column holds the later point's value.
    EXPECT_DOUBLE_EQ(g.table[0], g.pixelYToValue(40));
    EXPECT_DOUBLE_EQ(g.table[100], g.pixelYToValue(30));
    // Straight lines between neighbours.
    EXPECT_NEAR(g.table[75], (g.pixelYToValue(20) + g.pixelYToValue(10)) / 2, 1e-12);
}

TEST(CurvePoints, InsertAtLastColumnGoesBeforeTheLastPoint)
{
    Curve g = makeG();
    // The first point is at row 100 (value 0) and the last at row 0 (value 1). A new point in
    // column 224 goes before the last point and does not change column 224's value.
    setEnds(g, 100, 0);
    const int position = g.insertPoint({224, 180});
    EXPECT_EQ(position, 1);
    ASSERT_EQ(g.points.size(), 3u);
    EXPECT_EQ(g.points[2].y, 0);
    EXPECT_DOUBLE_EQ(g.table[224], 1.0); // the last point's value
    EXPECT_DOUBLE_EQ(g.lookup(1.0), 1.0);
}

TEST(CurvePoints, ReleaseMiddlePointMovedOntoColumnZero)
{
    Curve r = makeRelease();
    // When the release curve's middle point moves onto column 0, it shares that column with the
    // first point and, being later, sets table[0]. Column 37 still holds row 94, value 0.
    r.points[1] = {0, 47};
    r.updateAroundPoint(1);
    const double value = r.pixelYToValue(47);
    EXPECT_DOUBLE_EQ(r.table[0], value);
    EXPECT_DOUBLE_EQ(r.lookup(0.0), value);
    EXPECT_NEAR(r.table[37], 0.0, 1e-15);
}

TEST(CurvePoints, DeletingAPointRefillsBetweenItsNeighbours)
{
    Curve g = makeG();
    g.insertPoint({112, 0});
    // The gap is refilled while the middle point is still at index 1, so indices 0 and 2 name its
    // neighbours. Both sit at row 100, value 0, so the whole table goes back to 0.
    g.fillSegment(0, 2);
    g.points.erase(g.points.begin() + 1);
    for (double v : g.table)
        EXPECT_NEAR(v, 0.0, 1e-15);
}

TEST(CurvePoints, PointsOutsideTheGridOrOutOfOrderStayInsideTheTable)
{
    Curve w = makeWave(true);
    // Points far outside the grid, in either axis and at int extremes, must still give a position
    // inside the list and a finite table and mean.
    for (CurvePoint q : {CurvePoint{-5, 10}, CurvePoint{1000, 10}, CurvePoint{INT_MIN, INT_MAX},
                         CurvePoint{INT_MAX, INT_MIN}, CurvePoint{224, -1000}, CurvePoint{0, 100000}})
    {
        const int position = w.insertPoint(q);
        ASSERT_GE(position, 0);
        ASSERT_LT(position, (int)w.points.size());
        expectTableFinite(w);
    }
    // Neighbours out of order, positions out of range.
    w.points[1].x = 200;
    w.points[2].x = 3;
    for (int i = -2; i < (int)w.points.size() + 2; ++i)
    {
        w.updateAroundPoint(i);
        w.fillSegment(i, i + 1);
        w.fillSegment(i + 1, i);
    }
    expectTableFinite(w);
    for (double x : {-1.0, 0.0, 0.4, 1.0, 2.0, nan, inf})
        EXPECT_TRUE(std::isfinite(w.lookup(x))) << x;
}

TEST(CurvePoints, OperationsOnAnEmptyPointListAreSafe)
{
    Curve g = makeG();
    g.points.clear();
    g.updateAroundPoint(0);
    g.fillSegment(0, 1);
    // Inserting into an empty list gives position 0 and writes the point's own column.
    EXPECT_EQ(g.insertPoint({10, 10}), 0);
    EXPECT_DOUBLE_EQ(g.table[10], g.pixelYToValue(10));
}

TEST(CurveGrid, MappingBetweenValuesAndCells)
{
    Curve w = makeWave(true);
    // Values map to rows linearly, from 1 at row 0 to -1 at row 200. The value 0.004 is 0.4 of a
    // row from row 100, so it rounds to row 100.
    EXPECT_EQ(w.valueToPixelY(1.0), 0);
    EXPECT_EQ(w.valueToPixelY(-1.0), 200);
    EXPECT_EQ(w.valueToPixelY(0.0), 100);
    EXPECT_EQ(w.valueToPixelY(0.004), 100);
    EXPECT_DOUBLE_EQ(w.pixelYToValue(0), 1.0);
    EXPECT_DOUBLE_EQ(w.pixelYToValue(200), -1.0);
    // On the argument axis, 0.5 times 224 gives column 112. valueToPixelX does not clamp, but
    // valueToPixel clamps to columns 0 to 224.
    EXPECT_EQ(w.valueToPixelX(0.5), 112);
    EXPECT_EQ(w.valueToPixelX(2.0), 448); // not clamped
    EXPECT_EQ(w.minPixel().x, 0);
    EXPECT_EQ(w.maxPixel().x, 224);
    EXPECT_EQ(w.valueToPixel(7.0).x, 224); // clamped
    EXPECT_EQ(w.valueToPixel(-7.0).x, 0);

    // The baseline row is the mean's on a mean-removing curve.
    setEnds(w, 50, 50);
    EXPECT_EQ(w.valueToPixel(0.2).y, 50);
    Curve g = makeG();
    setEnds(g, 50, 50);
    EXPECT_EQ(g.valueToPixel(0.2).y, 100);

    // Non-finite and huge values give a defined cell.
    EXPECT_EQ(w.valueToPixelX(nan), 0);
    EXPECT_EQ(w.valueToPixelY(inf), 0);
    EXPECT_EQ(w.valueToPixelX(1e300), INT_MAX);
    EXPECT_EQ(w.valueToPixelY(1e300), INT_MIN);
    EXPECT_EQ(w.valueToPixel(nan).x, 0);
    EXPECT_TRUE(std::isfinite(w.pixelYToValue(INT_MIN)));
}

TEST(CurveRecord, WriteReadWriteGivesTheSameBytes)
{
    Curve a = makeRelease();
    a.insertPoint({20, 30});
    a.points[1].y = 60;
    a.updateAroundPoint(1);
    juce::MemoryBlock first;
    a.writePoints(first, "REL3");

    // Record layout: a 4-byte tag, a 4-byte byte count, then 8 bytes per point.
    ASSERT_EQ(first.getSize(), 8u + 8u * a.points.size());
    const char* data = static_cast<const char*>(first.getData());
    EXPECT_EQ(std::string(data, 4), "REL3");
    // The count is 32 bytes for four points, followed by (0,0), the moved middle point (3,60), the
    // inserted (20,30) placed before column 37, and (37,94).
    const auto expected = record({32, 0, 0, 3, 60, 20, 30, 37, 94});
    EXPECT_EQ(std::vector<char>(data + 4, data + first.getSize()), expected);

    Curve b = makeRelease();
    const char* cursor = data + 4;
    ASSERT_TRUE(b.readPoints(cursor, data + first.getSize()));
    // A successful read advances the cursor past exactly the bytes it consumed.
    EXPECT_EQ(cursor, data + first.getSize());
    juce::MemoryBlock second;
    b.writePoints(second, "REL3");
    EXPECT_EQ(first, second);
    for (int i = 0; i < a.width; ++i)
        EXPECT_DOUBLE_EQ(b.table[(size_t)i], a.table[(size_t)i]) << i;
}

TEST(CurveRecord, ReadingRebuildsTableAndMean)
{
    Curve w = makeWave(true);
    // The count is 24 bytes for three points: (0,0), (112,200) and (224,0). Rows 0 and 200 map to
    // 1 and -1, so column 56 lies at 0 and the symmetric V has a mean of 0.
    const auto bytes = record({24, 0, 0, 112, 200, 224, 0});
    const char* cursor = bytes.data();
    ASSERT_TRUE(w.readPoints(cursor, bytes.data() + bytes.size()));
    EXPECT_DOUBLE_EQ(w.table[0], 1.0);
    EXPECT_DOUBLE_EQ(w.table[112], -1.0);
    EXPECT_NEAR(w.table[56], 0.0, 1e-15);
    EXPECT_NEAR(w.mean, 0.0, 1e-15);
    EXPECT_EQ(w.points.size(), 3u);
}

struct BadRecord
{
    const char* what;
    std::vector<int32_t> values;
    // Bytes removed after encoding, to make a count or point field incomplete.
    int dropBytes; // bytes cut from the end of the data
};

class CurveBadRecordTest : public ::testing::TestWithParam<BadRecord>
{
};

// A rejected record must leave the cursor, the points and the table as they were before the read.
TEST_P(CurveBadRecordTest, IsRejectedAndLeavesCurveAndCursor)
{
    const auto& c = GetParam();
    Curve g = makeG();
    g.insertPoint({60, 20});
    const auto pointsBefore = g.points.size();
    const auto tableBefore = g.table;

    auto bytes = record(c.values);
    bytes.resize(bytes.size() - (size_t)c.dropBytes);
    const char* cursor = bytes.data();
    EXPECT_FALSE(g.readPoints(cursor, bytes.data() + bytes.size())) << c.what;
    EXPECT_EQ(cursor, bytes.data());
    EXPECT_EQ(g.points.size(), pointsBefore);
    EXPECT_EQ(g.table, tableBefore);
}

INSTANTIATE_TEST_SUITE_P(
    Records, CurveBadRecordTest,
    ::testing::Values(BadRecord{"count not a multiple of 8", {20, 0, 0, 224, 0, 7}, 0},
                      BadRecord{"points run past the end", {24, 0, 0, 224, 0}, 0},
                      BadRecord{"count cut short", {16}, 2},
                      BadRecord{"negative count", {-16, 0, 0, 224, 0}, 0},
                      BadRecord{"huge count", {INT_MAX - 7, 0, 0, 224, 0}, 0}, BadRecord{"no points", {0}, 0},
                      BadRecord{"one point", {8, 0, 0}, 0},
                      BadRecord{"column below the grid", {16, -1, 0, 224, 0}, 0},
                      BadRecord{"column beyond the grid", {16, 0, 0, 225, 0}, 0},
                      BadRecord{"columns out of order", {24, 0, 0, 100, 0, 50, 0, 224, 0}, 0}),
    [](const ::testing::TestParamInfo<BadRecord>& info)
    {
        // Test names may only hold letters, digits and underscores, so every other character
        // becomes an underscore.
        std::string name = info.param.what;
        for (auto& ch : name)
            if (!std::isalnum((unsigned char)ch))
                ch = '_';
        return name;
    });

TEST(CurveRecord, NullOrEmptyInputIsRejected)
{
    Curve g = makeG();
    const char* cursor = nullptr;
    // A null cursor and end must be rejected.
    EXPECT_FALSE(g.readPoints(cursor, nullptr));
    const char data[2] = {};
    cursor = data;
    // An empty range must be rejected, with the cursor left where it was.
    EXPECT_FALSE(g.readPoints(cursor, data));
    EXPECT_EQ(cursor, data);
}
TEST(CurveLookup, ManyAtOnceGiveWhatOneAtATimeGives)
{
    Curve g = makeG();
    g.insertPoint({112, 0});
    g.insertPoint({150, 180});
    Curve wave = makeWave(true);
    wave.insertPoint({100, 20});
    Curve release = makeRelease();

    // lookupMany must match lookup exactly, not just within a tolerance. The inputs are steps of
    // span / 1000 from 30% before xMin to 30% past xMax, every column argument, and non-finite,
    // huge, near-end and signed-zero values.
    for (const Curve* c : {&g, &wave, &release})
    {
        // Across the grid and beyond its ends, on and between the columns, in
        // more than one stretch; then the values that lie outside any column.
        std::vector<double> x;
        const double span = c->xMax - c->xMin;
        for (int i = -300; i <= 1300; ++i)
            x.push_back(c->xMin + span * i / 1000.0);
        for (int column = 0; column < c->width; ++column)
            x.push_back(columnArgument(*c, column));
        for (double v : {nan, inf, -inf, 1e300, -1e300, c->xMax - 1e-17, c->xMin + 1e-17, 0.0, -0.0})
            x.push_back(v);
        // Prefilled, so any entry lookupMany skips would show up as a mismatch.
        std::vector<double> out(x.size(), -7.0);
        c->lookupMany(x.data(), out.data(), (int)x.size());
        for (size_t i = 0; i < x.size(); ++i)
            ASSERT_EQ(out[i], c->lookup(x[i])) << "at " << x[i];
    }
}

// A level line reads one value whatever x; any other drawing is no level.
TEST(CurveLookup, LevelLinesSayTheirValue)
{
    struct Case
    {
        const char* name;
        Curve curve;
        int firstRow, lastRow;
        bool flat;
    };
    Case cases[] = {
        {"wave at the middle", makeWave(false), 100, 100, true},
        {"wave near the top, mean removed", makeWave(true), 20, 20, true},
        {"G at the bottom", makeG(), 200, 200, true},
        {"release drawn level", makeRelease(), 40, 40, true},
        {"wave rising", makeWave(false), 100, 99, false},
        {"G falling", makeG(), 0, 200, false},
    };
    for (Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Every point is set to the first row, so the release curve's middle point at row 94
        // cannot break a level line. The end rows may still differ.
        for (CurvePoint& point : c.curve.points)
            point.y = c.firstRow;
        setEnds(c.curve, c.firstRow, c.lastRow);
        // setEnds rebuilds only around the ends, so each middle point is updated as well.
        for (int i = 1; i + 1 < (int)c.curve.points.size(); ++i)
            c.curve.updateAroundPoint(i);
        double value = -7.0;
        // flatValue must report whether the curve is level and, when it is, write the single value
        // that lookup gives at every argument.
        ASSERT_EQ(c.curve.flatValue(value), c.flat);
        if (!c.flat)
            continue;
        const double span = c.curve.xMax - c.curve.xMin;
        // Compared exactly, including arguments outside the range and NaN, which fall back to an
        // end value.
        for (double x :
             {c.curve.xMin, c.curve.xMax, c.curve.xMin + 0.37 * span, c.curve.xMin - span, nan, inf})
            EXPECT_EQ(value, c.curve.lookup(x)) << x;
        double many[300];
        std::vector<double> xs(300);
        for (int i = 0; i < 300; ++i)
            xs[(size_t)i] = c.curve.xMin + span * (i - 20) / 250.0;
        c.curve.lookupMany(xs.data(), many, 300);
        for (double v : many)
            ASSERT_EQ(v, value);
    }
}
} // namespace
