#pragma once
#include <string>
#include <vector>

#include "CommonLibrary/DeviceStructs.h"
#include "CommonLibrary/chxBitmapHeaderCollection.h"
#include "CommonLibrary/serialization/PackableObject.h"

// A video capture device: its friendly name (by which it is opened) and the
// frame formats it offers, in the order they were found. Its text form is
// the description, the device's separator byte and the format list's text.
class chxVideoDeviceInfo : public PackableObject {
public:
    explicit chxVideoDeviceInfo(char separator = '\x84');
    chxVideoDeviceInfo(const std::string& text, char separator);
    // Takes the other's separator (not the one given), description and formats.
    chxVideoDeviceInfo(const chxVideoDeviceInfo* other, char separator);

    // The formats ("count" and the header fields), then "Description".
    bool Serialize(ObjectPacker* packer) override;
    // False without reading "Description" when the formats cannot be read;
    // otherwise whether "Description" was found.
    bool Deserialize(ObjectPacker* packer) override;
    PackableObject* CreateNew() override;

    // Takes the other's separator and description and adds the other's
    // formats that this device lacks.
    void Copy(const chxVideoDeviceInfo& other);
    // The description is the first piece of the text cut at the device's
    // separator, the formats (all replaced) the second.
    void FromSerialized(const std::string& text);
    std::string Serialize() const;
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
    char separator_;
};

// The video capture devices of a machine in the text form: the devices'
// texts joined by the list's separator byte (0x83 by default). It owns its
// devices; a negative index raises std::invalid_argument.
class chxVideoDeviceInfoCollection {
public:
    explicit chxVideoDeviceInfoCollection(char separator = '\x83');
    chxVideoDeviceInfoCollection(const std::string& text, char separator);
    ~chxVideoDeviceInfoCollection();
    chxVideoDeviceInfoCollection(const chxVideoDeviceInfoCollection&) = delete;
    chxVideoDeviceInfoCollection& operator=(const chxVideoDeviceInfoCollection&) = delete;

    // False when a device of exactly that description is held; otherwise
    // appends a copy (the caller keeps device).
    bool AddVideoCaptureDeviceInto(const chxVideoDeviceInfo* device);
    // Null at or past the end.
    chxVideoDeviceInfo* GetVideoCaptureDeviceInfo(int index);
    // The first device of that description, ignoring letter case.
    chxVideoDeviceInfo* GetVideoCaptureDeviceInfo(const std::string& description);
    int GetVideoCaptureDeviceCount() const { return static_cast<int>(devices_.size()); }
    void RemoveAllDevices();
    // Appends one device per piece of the text; the devices held stay in front.
    void FromSerialized(const std::string& text);
    std::string Serialize() const;

private:
    std::vector<chxVideoDeviceInfo*> devices_;
    char separator_;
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
