#pragma once

#include <cstdint>

// One controller change in a block, at the internal rate.
struct ControllerEvent
{
    int32_t time = 0;
    double value = 0.0;
};

// The changes of one controller during a block; entry 0 carries the value at
// the block start.  Rendered as a step function into a per-sample buffer.
class ControllerEventList
{
public:
    ControllerEventList() = default;
    ~ControllerEventList();
    ControllerEventList(const ControllerEventList&) = delete;
    ControllerEventList& operator=(const ControllerEventList&) = delete;

    // Appends a change; when the list is full the newest change replaces the
    // last one.  Does nothing while the list has no storage.
    void push(const ControllerEvent& event);
    void resize(int size);
    void reset();
    void clear();
    // Writes the list as a step function into buffer[0 .. length-1]; skips a
    // buffer that already holds the single unchanged value.
    void render(double* buffer, int length);

    int32_t count = 0;
    ControllerEvent* events = nullptr;
    bool constant = false;
    // Entries the storage holds.
    int32_t capacity = 0;
};
