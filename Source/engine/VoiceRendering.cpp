#include "engine/TessalyAudioProcessor.h"

void TessalyAudioProcessor::renderPolyVoice(int, int, int) {}

void TessalyAudioProcessor::renderMonoVoice(int, int) {}
