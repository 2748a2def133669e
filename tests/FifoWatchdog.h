#pragma once

// FIFOs for tests of code that must never wait on one.  A reader that blocks in open() or read()
// on a FIFO would hang the test for good; the watchdog opens each FIFO for writing after a while and
// closes it again, which ends such a wait at once, and records that it had to.

#include <juce_core/juce_core.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

inline bool makeFifo(const juce::File& file)
{
    return mkfifo(file.getFullPathName().toRawUTF8(), 0644) == 0;
}

inline bool isFifo(const juce::File& file)
{
    struct stat info = {};
    return lstat(file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISFIFO(info.st_mode);
}

class FifoWatchdog
{
public:
    explicit FifoWatchdog(std::vector<juce::File> fifosToWatch, int milliseconds = 5000)
        : fifos(std::move(fifosToWatch)), thread([this, milliseconds] { run(milliseconds); })
    {
    }

    ~FifoWatchdog()
    {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            stopped = true;
        }
        wake.notify_all();
        thread.join();
    }

    // Whether some reader was found waiting on one of the FIFOs.
    bool freedAReader() const { return freed; }

private:
    void run(int milliseconds)
    {
        std::unique_lock<std::mutex> lock(mutex);
        auto wait = std::chrono::milliseconds(milliseconds);
        while (!wake.wait_for(lock, wait, [this] { return stopped; }))
        {
            // A writer that opens without blocking succeeds only while a reader has the FIFO open.
            for (const auto& fifo : fifos)
            {
                const int fd = open(fifo.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0)
                {
                    freed = true;
                    close(fd);
                }
            }
            wait = std::chrono::milliseconds(100);
        }
    }

    std::vector<juce::File> fifos;
    std::mutex mutex;
    std::condition_variable wake;
    bool stopped = false;
    std::atomic<bool> freed{false};
    std::thread thread;
};
