#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "legacy/gavinor/FormatTable.h"

namespace gavinor {

class CodecStream;

// One conversion stream from the format of one type index to that of
// another. The streams that open are the wave-wrapped codecs to 8 kHz 16-bit
// PCM (index 0): A-law (6) and mu-law (7) from our own tables, GSM 6.10 in
// its WAV framing (49, libgsm), G.723.1 (66, libavcodec) and G.729 (307,
// bcg729). Any other pair does not open, and every conversion and size query
// of such a converter answers 0.
//
// Conversions take whole source blocks (the source record's block align)
// that fit the destination; a decoder's state carries from one call to the
// next, as a stream's does, until Open starts it afresh. One thread at a
// time uses a converter.
class CAudioConverter {
public:
    // Fills the two format records and opens the stream; usable when it opened.
    CAudioConverter(int inputIndex, int outputIndex);
    virtual ~CAudioConverter();
    CAudioConverter(const CAudioConverter&) = delete;
    CAudioConverter& operator=(const CAudioConverter&) = delete;

    // Copies the table records of the two stored indexes into the source and
    // destination records (the blocks are kept for the converter's life).
    void LoadFormats();
    // Opens the stream from the source to the destination record, closing an
    // open one first; false when the pair does not convert.
    bool Open();
    // Converts one buffer; the destination bytes written, 0 when no stream
    // is open. convertFlags: kConvertStart starts the decoder afresh.
    int32_t Convert(const uint8_t* source, uint32_t sourceBytes, uint8_t* destination, uint32_t destinationBytes,
                    uint32_t convertFlags);
    // The destination bytes that sourceBytes convert into; the source bytes
    // whose conversion fits destinationBytes. 0 when no stream is open.
    uint32_t GetOutputSize(uint32_t sourceBytes) const;
    uint32_t GetInputSize(uint32_t destinationBytes) const;

    bool IsOpen() const { return stream_ != nullptr; }
    int GetInputIndex() const { return inputIndex_; }
    int GetOutputIndex() const { return outputIndex_; }
    // The records as loaded (null before LoadFormats).
    const WaveFormatEx* GetSourceFormat() const;
    const WaveFormatEx* GetDestinationFormat() const;

    static constexpr uint32_t kConvertStart = 0x10;
    static constexpr uint32_t kConvertEnd = 0x20;
    static constexpr uint32_t kConvertBlockAlign = 0x04;
    // The largest record of the table (18 bytes and a 12-byte extra block).
    static constexpr uint32_t kMaxFormatSize = 30;

private:
    int32_t inputIndex_;
    int32_t outputIndex_;
    std::vector<uint8_t> sourceFormat_;
    std::vector<uint8_t> destinationFormat_;
    std::unique_ptr<CodecStream> stream_;
};

}  // namespace gavinor
