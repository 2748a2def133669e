#include "engine/TessalyAudioProcessor.h"

// Rendering on voice threads comes with the threaded renderer.
void TessalyAudioProcessor::startVoiceThreads() {}

void TessalyAudioProcessor::stopVoiceThreadsAndWait() {}
