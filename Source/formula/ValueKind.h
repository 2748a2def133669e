#pragma once

#include <cstdint>

// What the compiler knows about a value: a bit set.
namespace ValueKind
{
enum : int32_t
{
    valid = 0x01,
    s1Valued = 0x02,
    oscillatorDerived = 0x04,
    integer = 0x08,
    nonNegative = 0x10,
    positive = 0x20
};
}

// How often a node's value can change.
namespace RateType
{
enum : int32_t
{
    audio = 0,
    smooth = 1,
    stepwise = 2
};
}
