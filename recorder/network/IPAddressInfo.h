#pragma once
#include <string>

#include "CommonLibrary/serialization/PackableObject.h"

// One network adapter's description, address, gateway and mask, all as
// dotted texts. Element "IPAddressInfo"; fields "description", "ip",
// "subnet", "gateway" in that order.
class IPAddressInfo : public PackableObject {
public:
    IPAddressInfo();
    IPAddressInfo(std::string description, std::string ip, std::string gateway, std::string subnet);

    bool Serialize(ObjectPacker* packer) override;
    // True when every field was found.
    bool Deserialize(ObjectPacker* packer) override;
    PackableObject* CreateNew() override;

    void CopyFrom(const IPAddressInfo& other);
    bool IsEqual(const IPAddressInfo& other) const;
    void GetIp(std::string* out) const { *out = ip_; }
    void GetGateway(std::string* out) const { *out = gateway_; }
    void GetSubnet(std::string* out) const { *out = subnet_; }
    void GetDescription(std::string* out) const { *out = description_; }

private:
    std::string description_;
    std::string ip_;
    std::string gateway_;
    std::string subnet_;
};
