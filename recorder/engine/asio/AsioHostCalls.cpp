/*
 * Forwards the host's ASIO calls to one process-wide driver pointer and answers ASE_NotPresent
 * while it is null. The pointer holds no reference of its own: the driver list owns the object, so
 * the pointer has to be cleared before the driver is released. ASIOInit does more than forward,
 * since it also fills the caller's record.
 */
#include "recorder/engine/asio/AsioHostCalls.h"

#include <atomic>
#include <cstring>

namespace {
// Atomic for the single load or store; a driver released during a forwarded call is not held alive
// by it.
std::atomic<IASIO*> g_currentDriver{nullptr};
}

IASIO* GetCurrentAsioDriver() { return g_currentDriver.load(); }
void SetCurrentAsioDriver(IASIO* driver) { g_currentDriver.store(driver); }

ASIOError ASIOInit(ASIODriverInfo* info) {
    IASIO* driver = GetCurrentAsioDriver();
    // Checked before the driver, so a null record gives ASE_InvalidParameter even with nothing
    // loaded.
    if (info == nullptr) return ASE_InvalidParameter;
    info->driverVersion = 0;
    std::memset(info->name, 0, sizeof info->name);
    std::memset(info->errorMessage, 0, sizeof info->errorMessage);
    if (driver == nullptr) {
        std::strncpy(info->errorMessage, "No ASIO driver loaded", sizeof info->errorMessage - 1);
        return ASE_NotPresent;
    }
    // Drivers write at most 32 and 124 bytes with the terminator; the
    // buffers are that large, and the last byte stays a terminator anyway.
    char name[32] = {};
    driver->getDriverName(name);
    // Copies 31 of the 32 bytes; the last byte of info->name keeps the zero set above. The name is
    // filled in even when init then refuses.
    std::memcpy(info->name, name, sizeof name - 1);
    if (driver->init(info->sysRef) != ASIOTrue) {
        char message[124] = {};
        driver->getErrorMessage(message);
        std::memcpy(info->errorMessage, message, sizeof message - 1);
        return ASE_NotPresent;
    }
    info->driverVersion = driver->getDriverVersion();
    return ASE_OK;
}

ASIOError ASIOGetChannels(int32_t* numInputChannels, int32_t* numOutputChannels) {
    IASIO* driver = GetCurrentAsioDriver();
    if (driver == nullptr) return ASE_NotPresent;
    return driver->getChannels(numInputChannels, numOutputChannels);
}

ASIOError ASIOGetBufferSize(int32_t* minSize, int32_t* maxSize, int32_t* preferredSize, int32_t* granularity) {
    IASIO* driver = GetCurrentAsioDriver();
    if (driver == nullptr) return ASE_NotPresent;
    return driver->getBufferSize(minSize, maxSize, preferredSize, granularity);
}

// The driver fills in each entry's two buffer halves and calls back through callbacks, which
// therefore has to stay valid until the buffers are disposed of.
ASIOError ASIOCreateBuffers(ASIOBufferInfo* bufferInfos, int32_t numChannels, int32_t bufferSize,
                            ASIOCallbacks* callbacks) {
    IASIO* driver = GetCurrentAsioDriver();
    if (driver == nullptr) return ASE_NotPresent;
    return driver->createBuffers(bufferInfos, numChannels, bufferSize, callbacks);
}

ASIOError ASIOGetChannelInfo(ASIOChannelInfo* info) {
    IASIO* driver = GetCurrentAsioDriver();
    if (driver == nullptr) return ASE_NotPresent;
    return driver->getChannelInfo(info);
}

ASIOError ASIOGetSampleRate(ASIOSampleRate* rate) {
    IASIO* driver = GetCurrentAsioDriver();
    if (driver == nullptr) return ASE_NotPresent;
    return driver->getSampleRate(rate);
}

// Buffers must exist by now; from here on the driver may call the buffer switch on its own thread.
ASIOError ASIOStart() {
    IASIO* driver = GetCurrentAsioDriver();
    if (driver == nullptr) return ASE_NotPresent;
    return driver->start();
}

// A return from stop does not prove that the driver's thread has left a callback;
// AsioCaptureDevice counts its switches in flight for that.
ASIOError ASIOStop() {
    IASIO* driver = GetCurrentAsioDriver();
    if (driver == nullptr) return ASE_NotPresent;
    return driver->stop();
}

ASIOError ASIODisposeBuffers() {
    IASIO* driver = GetCurrentAsioDriver();
    if (driver == nullptr) return ASE_NotPresent;
    return driver->disposeBuffers();
}
