/*
 * Holds one picture's name and length, and its bytes once read.
 */
#include "player/kit/KelVorakResource.h"

KelVorakResource::KelVorakResource(std::string name, uint32_t length) : name_(std::move(name)), length_(length) {}

KelVorakResource::~KelVorakResource() = default;

bool KelVorakResource::read(std::istream& stream) {
    if (length_ == 0) return false;
    auto buffer = std::make_unique<uint8_t[]>(length_);
    stream.read(reinterpret_cast<char*>(buffer.get()), static_cast<std::streamsize>(length_));
    if (stream.fail() || stream.bad() || static_cast<uint64_t>(stream.gcount()) != length_) return false;
    // Assigned only after a full read, so isRead cannot turn true over partial bytes.
    bytes_ = std::move(buffer);
    return true;
}
