#pragma once
#include <cstdint>
#include <string>

#include "CommonLibrary/serialization/PackableObject.h"

class PackableObjectCollection;

// One installed ASIO driver as the device file and the capture device dialog
// list it.
class ASIODeviceInfo : public PackableObject {
public:
    ASIODeviceInfo();

    // "description", "inputChannelCount", "defaultSamplingRate",
    // "perChannelBufferSizeInBytes", "audioFormatTypeDescription",
    // "asioSampleTypeDescription".
    bool Serialize(ObjectPacker* packer) override;
    // The same fields in the same order; missing ones keep their value. True
    // when "description" was read.
    bool Deserialize(ObjectPacker* packer) override;
    PackableObject* CreateNew() override;

    const std::string& GetDescription() const { return description_; }
    void SetDescription(std::string text) { description_ = std::move(text); }
    const std::string& GetAudioFormatTypeDescription() const { return audioFormatTypeDescription_; }
    void SetAudioFormatTypeDescription(std::string text) { audioFormatTypeDescription_ = std::move(text); }
    const std::string& GetAsioSampleTypeDescription() const { return asioSampleTypeDescription_; }
    void SetAsioSampleTypeDescription(std::string text) { asioSampleTypeDescription_ = std::move(text); }
    int32_t GetInputChannelCount() const { return inputChannelCount_; }
    void SetInputChannelCount(int32_t count) { inputChannelCount_ = count; }
    int32_t GetDefaultSamplingRate() const { return defaultSamplingRate_; }
    void SetDefaultSamplingRate(int32_t rate) { defaultSamplingRate_ = rate; }
    int32_t GetPerChannelBufferSizeInBytes() const { return perChannelBufferSizeInBytes_; }
    void SetPerChannelBufferSizeInBytes(int32_t bytes) { perChannelBufferSizeInBytes_ = bytes; }

private:
    std::string description_;
    std::string audioFormatTypeDescription_;
    std::string asioSampleTypeDescription_;
    int32_t inputChannelCount_ = 0;
    int32_t defaultSamplingRate_ = 0;
    int32_t perChannelBufferSizeInBytes_ = 0;
};

// Appends one record per installed driver, in the list's order, with only
// its description (the driver's name) set; the collection owns them. True
// when at least one was added. Reads the list afresh; loads no driver.
bool EnumerateASIODeviceInfo(PackableObjectCollection* collection);
