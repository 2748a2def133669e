#include "engine/Wavetable.h"

#include <thread>

Wavetable::~Wavetable()
{
    free();
}

// Counted in first, then checked that the set is still the published one: a
// build that switched in between either sees the count or is seen here.
Wavetable::Reader::Reader(const Wavetable& wavetable) noexcept : owner(wavetable)
{
    for (;;)
    {
        set = owner.current.load(std::memory_order_seq_cst);
        owner.readers[set].fetch_add(1, std::memory_order_seq_cst);
        if (owner.current.load(std::memory_order_seq_cst) == set)
            return;
        owner.readers[set].fetch_sub(1, std::memory_order_release);
    }
}

Wavetable::Reader::~Reader()
{
    owner.readers[set].fetch_sub(1, std::memory_order_release);
}

void Wavetable::allocate(size_t values)
{
    free();
    sets[0] = new double[values];
    sets[1] = new double[values];
}

void Wavetable::free()
{
    for (auto*& set : sets)
    {
        delete[] set;
        set = nullptr;
    }
    current.store(0, std::memory_order_relaxed);
}

double* Wavetable::beginBuild()
{
    const int32_t spare = 1 - current.load(std::memory_order_relaxed);
    if (sets[spare] == nullptr)
        return nullptr;
    // A reader holds a set for one lookup stretch at most.
    while (readers[spare].load(std::memory_order_seq_cst) != 0)
        std::this_thread::yield();
    return sets[spare];
}

void Wavetable::publish()
{
    current.store(1 - current.load(std::memory_order_relaxed), std::memory_order_seq_cst);
}
