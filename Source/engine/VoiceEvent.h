#pragma once

#include <cstdint>

// Kind of a queued note event; also the form of a voice's current state.
namespace VoiceEventKind
{
enum : int32_t
{
    free = 0,
    noteOn = 1,
    sustained = 2,
    released = 3
};
}

// One note event of a voice, copied by value.
struct VoiceEvent
{
    int32_t time = 0;
    int32_t kind = VoiceEventKind::free;
    bool pending = false;
    bool glideActive = false;
    bool overlapReleased = false;
    float reattackWeight = 0.0f;
    float reattackTime = 0.0f;
    bool retriggered = false;
    double velocity = 0.0;
    double rdm[9] = {};
    double glideStep = 0.0;
    bool swapLead = false;
    int32_t key = 0;
    double frequency = 0.0;
    double keyTrack = 0.0;
};
