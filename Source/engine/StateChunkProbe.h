#pragma once

// True when TessalyAudioProcessor::setStateInformation would take at least one record from the
// chunk.  The reader takes its records in the writer's order, each fixed one optional, so it takes
// nothing exactly when none of its steps accepts the chunk's first record.  Reads nothing past
// data + size and changes nothing.
bool stateChunkHasRecordToTake(const char* data, int size);

// True when the chunk's last record runs past its end, as in a file cut short: walked record by
// record by each known tag's kind (a text or curve record is 8 bytes and its declared payload, an
// int or float record 8 bytes), it ends in 1..7 bytes or in a record whose payload does not fit.
// The walk stops with false at an unknown tag or a negative length, where the reader stops too.
// Reads nothing past data + size and changes nothing.
bool stateChunkIsCutShort(const char* data, int size);
