#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

// Reads length-prefixed packages off a stream as the bytes come, in pieces
// of any size: a 32-bit little-endian type, a 32-bit little-endian payload
// length, optionally some marker bytes that are read and ignored, then the
// payload. The caller reads into Space() at most Wanted() bytes and hands
// the count to Commit, so nothing is read past the package being read: a
// header split anywhere (in the middle of its length word too) is kept until
// it is whole, and a payload split across many reads is one package.
//
// A declared length that is negative or above the cap is refused (the
// stream is out of step or hostile from there on) before any memory is
// taken for it. The payload buffer starts at the given capacity and is
// replaced by one of exactly the declared length when a package needs more;
// later, smaller packages reuse it.
class PackageReader {
public:
    enum class Step { More, Package, Refused };

    PackageReader(int capacity, int maxPayload, int markerLength = 0);
    PackageReader(const PackageReader&) = delete;
    PackageReader& operator=(const PackageReader&) = delete;

    uint8_t* Space();
    size_t Wanted() const;
    // n bytes were written into Space(). Package: the package is whole
    // (Type, Payload, Length hold it until the next Commit); Refused: the
    // declared length (DeclaredLength) is not acceptable, and the reader
    // stays refused.
    Step Commit(size_t n);

    int Type() const { return type_; }
    const uint8_t* Payload() const { return payload_.get(); }
    int Length() const { return expected_; }
    int64_t DeclaredLength() const { return declared_; }
    int Capacity() const { return capacity_; }
    // A package's header or payload is partly read.
    bool InPackage() const { return !complete_ && headerGot_ > 0; }
    int ReceivedSoFar() const { return payloadGot_; }
    // Forgets a package partly read (the refusal too).
    void Reset();

private:
    int headerLength() const { return 8 + markerLength_; }

    const int maxPayload_;
    const int markerLength_;
    uint8_t header_[8 + 32] = {};
    int headerGot_ = 0;
    std::unique_ptr<uint8_t[]> payload_;
    int capacity_ = 0;
    int type_ = 0;
    int expected_ = 0;
    int64_t declared_ = 0;
    int payloadGot_ = 0;
    bool complete_ = false;
    bool refused_ = false;
};
