/*
 * Checks that ControllerEventList::render turns timed value changes into a step function across a
 * block of samples, that the constant flag lets an unchanged single value skip rewriting the
 * buffer, and that push keeps the newest change when storage is full. It also covers the resize,
 * reset and clear lifecycle. After resize has allocated storage, the tests read and set the public
 * fields events, count, capacity and constant directly.
 */
#include "engine/ControllerEventList.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// Fills buffers before render, so a test can see which samples render left unwritten.
constexpr double untouched = -99.0;

// The buffer is bufferSize long, longer than the rendered length, so samples past length show
// whether render writes beyond the block.
std::vector<double> renderInto(ControllerEventList& list, int length, int bufferSize)
{
    std::vector<double> buffer((size_t)bufferSize, untouched);
    list.render(buffer.data(), length);
    return buffer;
}
} // namespace

TEST(ControllerEventListTest, RendersChangesAsStepFunction)
{
    ControllerEventList list;
    list.resize(16);
    // events[0] is the value carried into the block at time 0 and holds until the first pushed
    // change.
    list.events[0].value = 0.25;
    list.push({3, -1.0});
    list.push({7, 0.5});

    // Traced: samples 0 to 2 hold the carried 0.25, 3 to 6 hold -1.0, 7 to 9 hold 0.5, and 10 and
    // 11 stay untouched because length is 10.
    const auto buffer = renderInto(list, 10, 12);
    const std::vector<double> expected = {0.25, 0.25, 0.25, -1.0, -1.0,      -1.0,
                                          -1.0, 0.5,  0.5,  0.5,  untouched, untouched};
    EXPECT_EQ(buffer, expected);
    EXPECT_FALSE(list.constant);
}

TEST(ControllerEventListTest, SingleValueIsWrittenOnceUntilItChanges)
{
    ControllerEventList list;
    list.resize(8);
    list.events[0].value = 0.75;

    std::vector<double> buffer(8, 0.0);
    list.render(buffer.data(), 8);
    EXPECT_TRUE(list.constant);
    EXPECT_EQ(buffer, std::vector<double>(8, 0.75));

    // Unchanged: the buffer is not written again.
    buffer[5] = untouched;
    // With no pushes since the last constant block, render leaves the buffer alone, so the marker
    // at sample 5 survives.
    list.render(buffer.data(), 8);
    EXPECT_EQ(buffer[5], untouched);

    // A block with changes, then the same value held: written again.
    list.push({2, 0.1});
    list.render(buffer.data(), 8);
    EXPECT_FALSE(list.constant);
    // reset after a changing block keeps 0.1 as the held value. The next render is constant, but
    // because the previous block was not, it must rewrite every sample, including the marker.
    list.reset();
    buffer[5] = untouched;
    list.render(buffer.data(), 8);
    EXPECT_TRUE(list.constant);
    EXPECT_EQ(buffer, std::vector<double>(8, 0.1));
}

TEST(ControllerEventListTest, TimesOutsideTheBlockStayInsideTheBuffer)
{
    ControllerEventList list;
    list.resize(8);
    list.events[0].value = 1.0;
    // The out-of-range times are pushed on purpose, to check that render keeps its writes within
    // the block.
    list.push({-5, 2.0});
    list.push({30, 3.0});

    // -5 acts as 0; 30 lies beyond the block and writes nothing.
    const auto buffer = renderInto(list, 6, 8);
    const std::vector<double> expected = {2.0, 2.0, 2.0, 2.0, 2.0, 2.0, untouched, untouched};
    EXPECT_EQ(buffer, expected);
}

TEST(ControllerEventListTest, FullListKeepsTheNewestChange)
{
    struct Case
    {
        int size;
        int pushes;
    };
    // Cases with more pushes than slots, a single slot and a requested size of zero. Each must
    // keep count within capacity, event 0 at time 0 and the newest pushed value last.
    for (const Case c : {Case{4, 3}, Case{4, 10}, Case{1, 5}, Case{0, 2}})
    {
        SCOPED_TRACE(testing::Message() << "size " << c.size << ", pushes " << c.pushes);
        ControllerEventList list;
        list.resize(c.size);
        for (int i = 1; i <= c.pushes; ++i)
            list.push({i, (double)i});

        ASSERT_LE(list.count, list.capacity);
        EXPECT_EQ(list.events[0].time, 0);
        EXPECT_EQ(list.events[list.count - 1].value, (double)c.pushes);

        // The newest value holds at the block end and after reset.
        std::vector<double> buffer(16, 0.0);
        list.render(buffer.data(), 16);
        // The last push has time c.pushes, at most 10, which is before sample 15, so its value
        // holds to the block end.
        EXPECT_EQ(buffer[15], (double)c.pushes);
        list.reset();
        EXPECT_EQ(list.count, 1);
        EXPECT_EQ(list.events[0].value, (double)c.pushes);
    }
}

TEST(ControllerEventListTest, ResizeKeepsLastValueAndClearForgetsEverything)
{
    ControllerEventList list;
    // Before resize there is no storage, so push has nowhere to store the change.
    list.push({0, 1.0}); // no storage yet: ignored
    EXPECT_EQ(list.count, 0);
    // With a null buffer and no events, render must not write anything.
    list.render(nullptr, 4); // nothing to render from

    list.resize(4);
    EXPECT_EQ(list.count, 1);
    EXPECT_EQ(list.events[0].value, 0.0);
    list.push({2, 0.6});
    // Growing from 4 to 32 slots keeps only the newest value, 0.6, moved to time 0.
    list.resize(32);
    EXPECT_EQ(list.capacity, 32);
    EXPECT_EQ(list.count, 1);
    EXPECT_EQ(list.events[0].time, 0);
    EXPECT_EQ(list.events[0].value, 0.6);

    // constant is set by hand so the test can check that clear resets it.
    list.constant = true;
    list.clear();
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(list.capacity, 0);
    EXPECT_EQ(list.events, nullptr);
    EXPECT_FALSE(list.constant);
    list.reset(); // harmless without storage
    list.push({1, 1.0});
    EXPECT_EQ(list.count, 0);
}
