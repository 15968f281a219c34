/*
 * Holds one adapter's four texts and moves them through an ObjectPacker under names that Serialize
 * and Deserialize share. The texts are kept as given; no address is parsed here.
 */
#include "recorder/network/IPAddressInfo.h"

#include "CommonLibrary/PointerChecks.h"
#include "CommonLibrary/serialization/ObjectPacker.h"

IPAddressInfo::IPAddressInfo() : PackableObject("IPAddressInfo") {}

// The gateway comes before the subnet here, while Serialize writes the subnet first; all four are
// strings, so a swapped pair would still compile.
IPAddressInfo::IPAddressInfo(std::string description, std::string ip, std::string gateway, std::string subnet)
    : PackableObject("IPAddressInfo"),
      description_(std::move(description)),
      ip_(std::move(ip)),
      gateway_(std::move(gateway)),
      subnet_(std::move(subnet)) {}

bool IPAddressInfo::Serialize(ObjectPacker* packer) {
    CHECK_POINTER(packer, false);
    packer->PutString("description", description_);
    packer->PutString("ip", ip_);
    packer->PutString("subnet", subnet_);
    packer->PutString("gateway", gateway_);
    return true;
}

bool IPAddressInfo::Deserialize(ObjectPacker* packer) {
    CHECK_POINTER(packer, false);
    // Each getter runs before ok is tested: a missing "ip" makes the result false, but the subnet
    // and gateway are still read.
    bool ok = packer->GetString("description", &description_);
    ok = packer->GetString("ip", &ip_) && ok;
    ok = packer->GetString("subnet", &subnet_) && ok;
    ok = packer->GetString("gateway", &gateway_) && ok;
    return ok;
}

PackableObject* IPAddressInfo::CreateNew() { return new IPAddressInfo(); }

void IPAddressInfo::CopyFrom(const IPAddressInfo& other) {
    description_ = other.description_;
    ip_ = other.ip_;
    gateway_ = other.gateway_;
    subnet_ = other.subnet_;
}

bool IPAddressInfo::IsEqual(const IPAddressInfo& other) const {
    return description_ == other.description_ && ip_ == other.ip_ && gateway_ == other.gateway_ &&
           subnet_ == other.subnet_;
}
