#pragma once
#include <string>

#include "CommonLibrary/DeviceStructs.h"
#include "CommonLibrary/chxBitmapHeaderCollection.h"
#include "CommonLibrary/serialization/PackableObject.h"

// A video capture device: its friendly name (by which it is opened) and the
// frame formats it offers, in the order they were found.
class chxVideoDeviceInfo : public PackableObject {
public:
    chxVideoDeviceInfo();

    // The formats ("count" and the header fields), then "Description".
    bool Serialize(ObjectPacker* packer) override;
    // False without reading "Description" when the formats cannot be read;
    // otherwise whether "Description" was found.
    bool Deserialize(ObjectPacker* packer) override;
    PackableObject* CreateNew() override;

    void Copy(const chxVideoDeviceInfo& other);
    std::string GetDescription() const { return description_; }
    void SetDescription(std::string text) { description_ = std::move(text); }

    int GetBitmapHeaderCount() const { return formats_.GetCount(); }
    bool CopyBitmapHeader(int index, BITMAPINFOHEADER* out) const {
        return formats_.CopyBIH(index, out);
    }
    bool AddBitmapHeader(const BITMAPINFOHEADER& header) { return formats_.AddBIH(header); }
    // Owned by the record.
    chxBitmapHeaderCollection* GetBitmapInfoCollection() { return &formats_; }

private:
    chxBitmapHeaderCollection formats_;
    std::string description_;
};

// One wave-input device: a description and the capabilities the device query
// returned.
class WaveDeviceInfo : public PackableObject {
public:
    WaveDeviceInfo();

    // "description", "name", "Formats", "Channels", "Mid", "Pid", "Reserved1",
    // "DriverVersion".
    bool Serialize(ObjectPacker* packer) override;
    // Whether "description" was found. A name longer than 31 characters is cut
    // to fit the 32-character product name.
    bool Deserialize(ObjectPacker* packer) override;
    PackableObject* CreateNew() override;

    void SetCaps(const WAVEINCAPSA& caps) { caps_ = caps; }
    const WAVEINCAPSA& GetCaps() const { return caps_; }
    void SetDescription(std::string text) { description_ = std::move(text); }
    std::string GetDescription() const { return description_; }

private:
    std::string description_;
    WAVEINCAPSA caps_;
};
