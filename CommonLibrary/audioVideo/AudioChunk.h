#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "CommonLibrary/audioVideo/TransactionId.h"

// The media library's unit of audio: MP3 bytes ("MPEG Audio") or 16-bit PCM
// ("PCM"), with its start time (UTC epoch seconds) and the transaction id
// that travels with it to the player. A chunk owns its buffer (C heap, not
// allocated by the constructor) and its id. Bytes used never exceeds the
// buffer size. Whoever holds a chunk pointer after a call owns the chunk.
class AudioChunk {
public:
    AudioChunk();
    AudioChunk(const char* formatName, uint32_t bufferSize);
    virtual ~AudioChunk();
    AudioChunk(const AudioChunk&) = delete;
    AudioChunk& operator=(const AudioChunk&) = delete;

    // Allocates buffer-size bytes (zero-filled when asked); false when the
    // allocation failed. Bytes used is not changed.
    virtual bool allocateBuffer(bool zeroFill);
    virtual uint8_t* getBuffer();
    // Start of the data plus bytes used.
    virtual uint8_t* getWritePosition();
    // Copies length bytes to the write position when they fit the free room
    // (true); otherwise copies nothing (false). Does not advance bytes used:
    // the caller calls addBytesUsed.
    virtual bool appendData(const void* data, uint32_t length);
    // Adds to bytes used, kept within 0 .. buffer size.
    virtual void addBytesUsed(int count);
    virtual uint32_t getBufferSize() const;
    virtual uint32_t getBytesUsed() const;
    virtual uint32_t getBytesFree() const;
    virtual float getDuration() const = 0;
    virtual uint32_t getSampleRate() const = 0;
    virtual uint32_t getChannelCount() const = 0;
    // 1 / sample rate in single precision (0 for a rate of 0).
    virtual float getSecondsPerSample() const;
    virtual uint32_t getSampleCount() const = 0;
    virtual uint32_t getSampleCountPerChannel() const = 0;
    virtual double getEpochTime() const = 0;
    virtual bool getExtraFlag() const = 0;
    virtual int64_t getExtraValue1() const = 0;
    virtual int64_t getExtraValue2() const = 0;
    virtual void addToEpochTime(double seconds) = 0;
    virtual void setEpochTime(double time) = 0;

    void getFormatName(std::string* out) const;
    std::string getFormatName() const { return formatName_; }
    TransactionId* getTransactionId() { return &transactionId_; }
    const TransactionId* getTransactionId() const { return &transactionId_; }
    // Copies the number of id into this chunk's id; null is ignored.
    void copyTransactionId(const TransactionId* id);
    void copyTransactionId(TransactionId id);
    // Replaces the buffer with a new one of size bytes (the old one is
    // freed); bytes used is cut to the new size. False when the allocation
    // failed (the chunk then has no buffer and size 0).
    bool reallocateBuffer(bool zeroFill, uint32_t size);

protected:
    // Shared duration rule: (1 / rate) × count in single precision, 0 for rate 0.
    static float durationOf(uint32_t sampleRate, uint32_t sampleCount);

private:
    std::string formatName_;
    uint8_t* data_ = nullptr;
    uint32_t bufferSize_ = 0;
    uint32_t bytesUsed_ = 0;
    // Held in the chunk: a chunk is made for every step of every channel.
    TransactionId transactionId_;
};
