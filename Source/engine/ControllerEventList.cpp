#include "engine/ControllerEventList.h"

#include <algorithm>

ControllerEventList::~ControllerEventList()
{
    delete[] events;
}

void ControllerEventList::push(const ControllerEvent& event)
{
    events[count++] = event;
}

// Keeps the last value as entry 0 of a list with room for size entries.
void ControllerEventList::resize(int size)
{
    const double last = count > 0 ? events[count - 1].value : 0.0;
    delete[] events;
    events = new ControllerEvent[(size_t)std::max(1, size)];
    events[0] = {0, last};
    count = 1;
}

void ControllerEventList::reset()
{
    events[0] = {0, events[count - 1].value};
    count = 1;
}

void ControllerEventList::clear()
{
    delete[] events;
    events = nullptr;
    count = 0;
    constant = false;
}

void ControllerEventList::render(double*, int) {}
