#pragma once

#include <atomic>

// A value that one thread writes while others read it without a lock.  Every
// access is a relaxed atomic one: a reader sees the old or the new value whole
// and nothing is ordered beyond that.  On x86 the instructions are those of a
// plain access.  Reads and writes keep the look of a plain value.
template <typename T> class Relaxed
{
public:
    static_assert(std::atomic<T>::is_always_lock_free);

    Relaxed() noexcept = default;
    explicit constexpr Relaxed(T initial) noexcept : value(initial) {}
    Relaxed(const Relaxed& other) noexcept : value(other.load()) {}
    Relaxed& operator=(const Relaxed& other) noexcept
    {
        store(other.load());
        return *this;
    }
    Relaxed& operator=(T newValue) noexcept
    {
        store(newValue);
        return *this;
    }

    operator T() const noexcept { return load(); }
    T load() const noexcept { return value.load(std::memory_order_relaxed); }
    void store(T newValue) noexcept { value.store(newValue, std::memory_order_relaxed); }

private:
    std::atomic<T> value{};
};
