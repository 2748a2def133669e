#include "engine/ControllerEventList.h"

#include <algorithm>

ControllerEventList::~ControllerEventList()
{
    delete[] events;
}

void ControllerEventList::push(const ControllerEvent& event)
{
    if (events == nullptr || capacity < 1)
        return;

    if (count < capacity)
    {
        events[count++] = event;
        return;
    }

    // Full: a backlog of changes squeezed into one block keeps its newest value.
    if (capacity == 1)
        events[0].value = event.value;
    else
        events[capacity - 1] = event;
    count = capacity;
}

// Keeps the last value as entry 0 of a list with room for size entries.
void ControllerEventList::resize(int size)
{
    const double last = count > 0 ? events[count - 1].value : 0.0;
    delete[] events;
    capacity = std::max(1, size);
    events = new ControllerEvent[(size_t)capacity];
    events[0] = {0, last};
    count = 1;
}

void ControllerEventList::reset()
{
    if (count < 1)
        return;
    events[0] = {0, events[count - 1].value};
    count = 1;
}

void ControllerEventList::clear()
{
    delete[] events;
    events = nullptr;
    count = 0;
    capacity = 0;
    constant = false;
}

void ControllerEventList::render(double* buffer, int length)
{
    if (count < 1 || buffer == nullptr || length < 1)
        return;

    if (count == 1)
    {
        if (constant && events[0].value == buffer[0])
            return;
        constant = true;
    }
    else
    {
        constant = false;
    }

    // Times outside the block are held to its ends.
    auto position = [length](int32_t time) { return std::clamp(time, 0, length); };

    for (int i = 0; i + 1 < count; ++i)
    {
        const int from = position(events[i].time);
        const int to = position(events[i + 1].time);
        if (to > from)
            std::fill(buffer + from, buffer + to, events[i].value);
    }

    const int from = position(events[count - 1].time);
    std::fill(buffer + from, buffer + length, events[count - 1].value);
}
