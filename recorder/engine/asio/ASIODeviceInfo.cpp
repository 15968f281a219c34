/*
 * Packs and unpacks an ASIO driver's record by field name, and builds a list of such records from
 * the installed drivers. Enumeration lends the driver list a table of name buffers, then turns
 * each returned name into a new record handed to the collection. The other fields keep their
 * defaults there.
 */
#include "recorder/engine/asio/ASIODeviceInfo.h"

#include <memory>
#include <vector>

#include "CommonLibrary/PointerChecks.h"
#include "CommonLibrary/serialization/ObjectPacker.h"
#include "CommonLibrary/serialization/PackableObjectCollection.h"
#include "recorder/engine/asio/AsioDrivers.h"

ASIODeviceInfo::ASIODeviceInfo() : PackableObject("ASIODeviceInfo") {}

bool ASIODeviceInfo::Serialize(ObjectPacker* packer) {
    CHECK_POINTER(packer, false);
    packer->PutString("description", description_);
    packer->PutInt("inputChannelCount", inputChannelCount_);
    packer->PutInt("defaultSamplingRate", defaultSamplingRate_);
    packer->PutInt("perChannelBufferSizeInBytes", perChannelBufferSizeInBytes_);
    packer->PutString("audioFormatTypeDescription", audioFormatTypeDescription_);
    packer->PutString("asioSampleTypeDescription", asioSampleTypeDescription_);
    return true;
}

bool ASIODeviceInfo::Deserialize(ObjectPacker* packer) {
    CHECK_POINTER(packer, false);
    const bool found = packer->GetString("description", &description_);
    packer->GetInt("inputChannelCount", &inputChannelCount_);
    packer->GetInt("defaultSamplingRate", &defaultSamplingRate_);
    packer->GetInt("perChannelBufferSizeInBytes", &perChannelBufferSizeInBytes_);
    packer->GetString("audioFormatTypeDescription", &audioFormatTypeDescription_);
    packer->GetString("asioSampleTypeDescription", &asioSampleTypeDescription_);
    return found;
}

PackableObject* ASIODeviceInfo::CreateNew() { return new ASIODeviceInfo(); }

bool EnumerateASIODeviceInfo(PackableObjectCollection* collection) {
    CHECK_POINTER(collection, false);
    AsioDrivers drivers;
    constexpr int32_t kMaxDrivers = 1000;
    // buffers owns the memory while names holds the plain pointers the driver list takes. Growing
    // the vector moves only the owners, not the arrays, so pointers already stored stay valid.
    std::vector<std::unique_ptr<char[]>> buffers;
    std::vector<char*> names;
    for (int32_t i = 0; i < kMaxDrivers; ++i) {
        // Zero-filled, so an entry left unwritten reads as an empty string.
        buffers.emplace_back(new char[32]());
        names.push_back(buffers.back().get());
    }
    const int32_t count = drivers.getDriverNames(names.data(), kMaxDrivers);
    for (int32_t i = 0; i < count; ++i) {
        auto* info = new ASIODeviceInfo();
        // The name is copied into a std::string, so the record outlives the local buffers.
        info->SetDescription(names[static_cast<size_t>(i)]);
        collection->Add(info);
    }
    return count > 0;
}
