/*
 * Turns video and wave device descriptions into packed keys and back, so each key must be spelled
 * alike in both directions. The video type lets formats_ pack itself beside the description, while
 * the wave type moves the members of caps_ one by one. The separator_ is not packed: it comes from
 * the constructor or Copy.
 */
#include "CommonLibrary/DeviceInfo.h"

#include <algorithm>
#include <cstring>

#include "CommonLibrary/PointerChecks.h"
#include "CommonLibrary/serialization/ObjectPacker.h"

chxVideoDeviceInfo::chxVideoDeviceInfo(char separator)
    : PackableObject("chxVideoDeviceInfo"), separator_(separator) {}

bool chxVideoDeviceInfo::Serialize(ObjectPacker* packer) {
    CHECK_POINTER(packer, false);
    formats_.Serialize(packer);
    packer->PutString("Description", description_);
    return true;
}

bool chxVideoDeviceInfo::Deserialize(ObjectPacker* packer) {
    CHECK_POINTER(packer, false);
    // Stops before the description when the formats fail, so description_ then keeps its old
    // value.
    if (!formats_.Deserialize(packer)) return false;
    return packer->GetString("Description", &description_);
}

PackableObject* chxVideoDeviceInfo::CreateNew() { return new chxVideoDeviceInfo(); }

void chxVideoDeviceInfo::Copy(const chxVideoDeviceInfo& other) {
    if (&other == this) return;
    separator_ = other.separator_;
    description_ = other.description_;
    formats_.Clone(other.formats_);
}

WaveDeviceInfo::WaveDeviceInfo() : PackableObject("WaveDeviceInfo") {}

bool WaveDeviceInfo::Serialize(ObjectPacker* packer) {
    CHECK_POINTER(packer, false);
    packer->PutString("description", description_);
    // strnlen stops at the array's end, so a name without a terminating zero is still read within
    // bounds.
    packer->PutString("name",
                      std::string(caps_.szPname, strnlen(caps_.szPname, sizeof caps_.szPname)));
    packer->PutUInt("Formats", caps_.dwFormats);
    packer->PutUInt("Channels", caps_.wChannels);
    packer->PutUInt("Mid", caps_.wMid);
    packer->PutUInt("Pid", caps_.wPid);
    packer->PutUInt("Reserved1", caps_.wReserved1);
    packer->PutUInt("DriverVersion", caps_.vDriverVersion);
    return true;
}

bool WaveDeviceInfo::Deserialize(ObjectPacker* packer) {
    CHECK_POINTER(packer, false);
    // Only the description decides the result; other missing keys leave their members as they
    // were.
    const bool found = packer->GetString("description", &description_);
    std::string name;
    if (packer->GetString("name", &name)) {
        // One byte is kept for the terminating zero: in an array of 32, a name of 40 characters is
        // cut to 31.
        const size_t n = std::min(name.size(), sizeof caps_.szPname - 1);
        std::memset(caps_.szPname, 0, sizeof caps_.szPname);
        std::memcpy(caps_.szPname, name.data(), n);
    }
    uint32_t v = 0;
    if (packer->GetUInt("Formats", &v)) caps_.dwFormats = v;
    // The 16-bit members take the low half of v: 65537 becomes 1.
    if (packer->GetUInt("Channels", &v)) caps_.wChannels = static_cast<uint16_t>(v);
    if (packer->GetUInt("Mid", &v)) caps_.wMid = static_cast<uint16_t>(v);
    if (packer->GetUInt("Pid", &v)) caps_.wPid = static_cast<uint16_t>(v);
    if (packer->GetUInt("Reserved1", &v)) caps_.wReserved1 = static_cast<uint16_t>(v);
    if (packer->GetUInt("DriverVersion", &v)) caps_.vDriverVersion = v;
    return found;
}

PackableObject* WaveDeviceInfo::CreateNew() { return new WaveDeviceInfo(); }
