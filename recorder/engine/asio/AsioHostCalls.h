#pragma once
// The host's calls on the current driver: the driver that AsioDrivers loaded
// last in this process. Each returns an ASIO error code (ASE_OK on success);
// with no current driver they answer ASE_NotPresent. They are called from the
// owner's thread only, never while another of them runs.
#include "platform/asio/asio.h"

// The current-driver reference; set and cleared by AsioDrivers.
IASIO* GetCurrentAsioDriver();
void SetCurrentAsioDriver(IASIO* driver);

// Initialises the driver: fills the name and version, or the error message
// when the driver refuses (ASE_NotPresent then).
ASIOError ASIOInit(ASIODriverInfo* info);
ASIOError ASIOGetChannels(int32_t* numInputChannels, int32_t* numOutputChannels);
ASIOError ASIOGetBufferSize(int32_t* minSize, int32_t* maxSize, int32_t* preferredSize, int32_t* granularity);
ASIOError ASIOCreateBuffers(ASIOBufferInfo* bufferInfos, int32_t numChannels, int32_t bufferSize,
                            ASIOCallbacks* callbacks);
ASIOError ASIOGetChannelInfo(ASIOChannelInfo* info);
ASIOError ASIOGetSampleRate(ASIOSampleRate* rate);
ASIOError ASIOStart();
ASIOError ASIOStop();
ASIOError ASIODisposeBuffers();
