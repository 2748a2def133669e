#pragma once

// True when TessalyAudioProcessor::setStateInformation would take at least one record from the
// chunk.  The reader takes its records in the writer's order, each fixed one optional, so it takes
// nothing exactly when none of its steps accepts the chunk's first record.  Reads nothing past
// data + size and changes nothing.
bool stateChunkHasRecordToTake(const char* data, int size);
