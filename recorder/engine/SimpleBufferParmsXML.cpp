/*
 * Fills in one channel's block record, deriving its sample count and duration from the byte size,
 * and keeps such records in a collection that deletes them.
 */
#include "recorder/engine/SimpleBufferParmsXML.h"

// The duration reads sampleCount_, so that field must stay declared before it: 960 bytes at 16
// bits and 48000 Hz give 480 samples and 0.01 s.
SimpleBufferParmsXML::SimpleBufferParmsXML(uint8_t* data, int32_t bufferSizeInBytes,
                                           int16_t bitsPerSample, int32_t samplesPerSecond,
                                           double epochTimeInUTC, int32_t channelIndex)
    : channelIndex_(channelIndex),
      data_(data),
      bufferSizeInBytes_(bufferSizeInBytes),
      sampleCount_(bitsPerSample >= 8 ? bufferSizeInBytes / (bitsPerSample / 8) : 0),
      bitsPerSample_(bitsPerSample),
      samplesPerSecond_(samplesPerSecond),
      epochTimeInUTC_(epochTimeInUTC),
      durationOfBuffer_(samplesPerSecond > 0 ? static_cast<double>(sampleCount_) / samplesPerSecond
                                             : 0.0) {}

bool ChannelBufferCollectionParmsXML::Add(SimpleBufferParmsXML* record) {
    if (!record) return false;
    records_.emplace_back(record);
    return true;
}

SimpleBufferParmsXML* ChannelBufferCollectionParmsXML::GetAt(int32_t position) {
    if (position < 0 || position >= GetCount()) return nullptr;
    return records_[static_cast<size_t>(position)].get();
}
