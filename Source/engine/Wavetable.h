#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

// The band-limited tables of one WAVE curve, kept twice.  The audio side reads
// the published set; the message thread builds the other one and publishes it
// with one atomic switch.  A set is rewritten only when no reader holds it, so
// every read sees one build whole, however long it takes.
class Wavetable
{
public:
    Wavetable() = default;
    ~Wavetable();
    Wavetable(const Wavetable&) = delete;
    Wavetable& operator=(const Wavetable&) = delete;

    // Holds the published set from construction to destruction (audio or voice
    // thread): lock-free, no allocation.
    class Reader
    {
    public:
        explicit Reader(const Wavetable& wavetable) noexcept;
        ~Reader();
        Reader(const Reader&) = delete;
        Reader& operator=(const Reader&) = delete;

        // Null while the tables are not allocated.
        const double* tables() const noexcept { return owner.sets[set]; }

    private:
        const Wavetable& owner;
        int32_t set = 0;
    };

    // Message thread, while no block renders: two sets of the given number of
    // values each, contents undefined; or none.
    void allocate(size_t values);
    void free();

    // Message thread: the set that is not published, once no reader holds it
    // any more (null while not allocated); publish then makes it the one read.
    double* beginBuild();
    void publish();

    // The published set, for callers that no build can overlap.
    const double* published() const noexcept { return sets[current.load(std::memory_order_acquire)]; }
    operator const double*() const noexcept { return published(); }

private:
    double* sets[2] = {};
    std::atomic<int32_t> current{0};
    // Readers holding each set.
    mutable std::atomic<int32_t> readers[2] = {};
};
