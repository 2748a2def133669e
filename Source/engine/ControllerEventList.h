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

    void push(const ControllerEvent& event);
    void resize(int size);
    void reset();
    void clear();
    void render(double* buffer, int length);

    int32_t count = 0;
    ControllerEvent* events = nullptr;
    bool constant = false;
};
