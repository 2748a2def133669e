/*
 * Wraps a semaphore private to the process, starting at 0, as a wake-up signal: signal posts only
 * when no post is pending, wait blocks with or without a wall-clock deadline, and reset drains
 * pending posts.
 */
#include "engine/VoiceSignal.h"

#include <cerrno>
#include <ctime>

VoiceSignal::VoiceSignal()
{
    sem_init(&semaphore, 0, 0);
}

VoiceSignal::~VoiceSignal()
{
    sem_destroy(&semaphore);
}

void VoiceSignal::signal() noexcept
{
    int value = 0;
    // A count already above 0 means a post is pending, so no second one is added.
    if (sem_getvalue(&semaphore, &value) == 0 && value > 0)
        return;
    sem_post(&semaphore);
}

bool VoiceSignal::wait(int timeOutMs) noexcept
{
    if (timeOutMs < 0)
    {
        // Retried after interruptions; any other error returns false.
        while (sem_wait(&semaphore) != 0)
            if (errno != EINTR)
                return false;
        return true;
    }

    timespec deadline{};
    // Deadline on the realtime clock: 1500 ms adds 1 s and 500000000 ns, carrying into seconds
    // past 10^9 ns.
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += timeOutMs / 1000;
    deadline.tv_nsec += (long)(timeOutMs % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L)
    {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    while (sem_timedwait(&semaphore, &deadline) != 0)
        if (errno != EINTR)
            return false;
    return true;
}

void VoiceSignal::reset() noexcept
{
    while (sem_trywait(&semaphore) == 0)
    {
    }
}
