#pragma once

#include <semaphore.h>

// An auto-reset event without a lock: signal() releases one wait(), a signal
// given while nobody waits stays until the next wait.  Built on a POSIX
// semaphore, whose post and wait are atomic operations with a futex behind
// them, so that the audio thread and the voice threads never take a mutex.
class VoiceSignal
{
public:
    VoiceSignal();
    ~VoiceSignal();
    VoiceSignal(const VoiceSignal&) = delete;
    VoiceSignal& operator=(const VoiceSignal&) = delete;

    // Signals that are already pending are not counted twice.
    void signal() noexcept;
    // Waits without time-out (a negative time-out) or up to timeOutMs; true when signalled.
    bool wait(int timeOutMs = -1) noexcept;
    // Drops a pending signal.
    void reset() noexcept;

private:
    sem_t semaphore;
};
