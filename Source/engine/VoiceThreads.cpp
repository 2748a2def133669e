/*
 * Runs voice rendering on one worker thread per voice slot, each started and stopped by the
 * processor. startVoiceThreads creates the workers one at a time and waits for each to signal its
 * done event. On each start event a worker renders voices from its own index up to threadRunEnds,
 * stores its CPU time in threadRunWork and decrements voicesRendering. The worker that brings the
 * count to zero signals blockDoneEvent.
 */
#include "engine/VoiceThread.h"

#include <ctime>

TessalyAudioProcessor::VoiceThread::VoiceThread(TessalyAudioProcessor* owner, int voiceIndex)
    : juce::Thread("Voice Thread" + juce::String(voiceIndex)), processor(owner), voice(voiceIndex)
{
}

void TessalyAudioProcessor::VoiceThread::run()
{
    // Signalled once before the loop, so startVoiceThreads knows this thread is running before it
    // creates the next one.
    processor->voiceDoneEvents[voice].signal();
    for (;;)
    {
        processor->voiceStartEvents[voice].wait(-1);
        if (processor->stopVoiceThreads)
            return;
        // Its voice and the neighbours the audio thread gave it for this
        // block, and the processor time that took.
        timespec before{}, after{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &before);
        {
            // Subnormal numbers count as 0, as on the audio thread.
            const juce::ScopedNoDenormals noDenormals;
            for (int v = voice; v < processor->threadRunEnds[voice]; ++v)
                processor->renderVoiceWithEvents(v);
        }
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &after);
        // The nanosecond difference may be negative and the seconds difference makes up for it.
        // For example, {1 s, 900000000 ns} to {2 s, 100000000 ns} gives 1 − 0.8 = 0.2 s.
        processor->threadRunWork[voice] =
            (double)(after.tv_sec - before.tv_sec) + (double)(after.tv_nsec - before.tv_nsec) * 1e-9;
        // fetch_sub returns the value before the decrement, so only the last worker to finish
        // signals the block.
        if (processor->voicesRendering.fetch_sub(1, std::memory_order_acq_rel) == 1)
            processor->blockDoneEvent.signal();
    }
}

void TessalyAudioProcessor::setMultiThreaded(bool on)
{
    const juce::ScopedLock lock(*this);
    multiThreaded = on;
}

// A thread that cannot start (no real-time rights, no resources) is left
// out: its voice is rendered on the audio thread.
void TessalyAudioProcessor::startVoiceThreads()
{
    stopVoiceThreadsAndWait();

    for (int v = 0; v < numVoices; ++v)
    {
        voiceStartEvents[v].reset();
        voiceDoneEvents[v].reset();
        blockDoneEvent.reset();

        auto thread = std::make_unique<VoiceThread>(this, v);
        juce::Thread::RealtimeOptions options;
        options.priority = 10;
        if (!thread->startRealtimeThread(options) && !thread->startThread(juce::Thread::Priority::highest))
            continue;

        voiceThreads[v] = thread.release();
        // Waits for the first signal from run, so each thread is up before the next is made.
        voiceDoneEvents[v].wait(-1);
    }
}

void TessalyAudioProcessor::stopVoiceThreadsAndWait()
{
    bool anyThread = false;
    for (auto* thread : voiceThreads)
        anyThread = anyThread || thread != nullptr;
    if (!anyThread)
        return;

    // Set before the wakes, so each woken worker returns instead of rendering. It is cleared
    // afterwards, so later workers do not exit at once.
    stopVoiceThreads = true;
    for (auto& event : voiceStartEvents)
        event.signal();
    for (auto* thread : voiceThreads)
        if (thread != nullptr)
            thread->waitForThreadToExit(-1);
    stopVoiceThreads = false;

    for (int v = 0; v < numVoices; ++v)
    {
        delete voiceThreads[v];
        voiceThreads[v] = nullptr;
        voiceStartEvents[v].reset();
        voiceDoneEvents[v].reset();
    }
}
