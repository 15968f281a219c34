#pragma once
#include <cstdint>
#include <istream>
#include <memory>
#include <string>

// One named picture of the resource archive appended to the program: its
// name and length come from the index; its bytes are read from the program
// file on the first request and kept from then on.
class KelVorakResource {
public:
    KelVorakResource(std::string name, uint32_t length);
    virtual ~KelVorakResource();
    KelVorakResource(const KelVorakResource&) = delete;
    KelVorakResource& operator=(const KelVorakResource&) = delete;

    // Reads length bytes from the stream's position. False (nothing kept,
    // so a later request tries again) for a length of 0 or a short read.
    bool read(std::istream& stream);
    bool isRead() const { return bytes_ != nullptr; }
    const uint8_t* getBytes() const { return bytes_.get(); }
    uint32_t getLength() const { return length_; }
    const char* getName() const { return name_.c_str(); }
    const std::string& name() const { return name_; }

private:
    std::string name_;
    uint32_t length_;
    std::unique_ptr<uint8_t[]> bytes_;
};
