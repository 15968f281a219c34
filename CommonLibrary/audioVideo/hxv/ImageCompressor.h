#pragma once
#include <string>

#include "CommonLibrary/audioVideo/Image.h"

// Turns one picture into another form: compress (pixels to encoded bytes)
// and decompress (back). On success *result is a new image owned by the
// caller; on failure it is null or unchanged and *errorText says why.
class ImageCompressor {
public:
    explicit ImageCompressor(std::string name) : name_(std::move(name)) {}
    virtual ~ImageCompressor() = default;
    ImageCompressor(const ImageCompressor&) = delete;
    ImageCompressor& operator=(const ImageCompressor&) = delete;

    virtual bool compress(Image* source, Image** result, std::string* errorText) = 0;
    virtual bool decompress(Image* source, Image** result, std::string* errorText) = 0;
    // The encoding this compressor reads and writes ("JPEG").
    std::string getName() const { return name_; }

private:
    std::string name_;
};
