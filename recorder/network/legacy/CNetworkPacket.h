#pragma once
#include <memory>
#include <string>
#include <vector>

// One packet of the text-header protocol:
//   0x0F TAB <payload length> LF
//   0x10 TAB <packet number> LF
//   <extra lines, each normally ending in LF>
//   <terminator, by default LF ESC LF>
//   <payload: exactly the announced bytes>
// A built packet holds the whole wire form (GetCompletePacket); a received
// one holds its payload, number, extra lines and header text.
class CNetworkPacket {
public:
    static constexpr int kMaxHeaderLength = 100000;
    // Larger announced payloads are refused as damaged input.
    static constexpr int kMaxPayloadLength = 16 * 1024 * 1024;
    static const std::string& DefaultTerminator();  // "\n\x1B\n"
    static const std::string& CommanderTerminator();  // "\nE\n"

    CNetworkPacket() = default;
    // Builds the wire form with the format "%c\t%d\n%c\t%d\n%s%s" and the
    // payload after it.
    CNetworkPacket(const std::string& terminator, const std::string& extra, int number, int payloadLength,
                   const char* payload);
    CNetworkPacket(const CNetworkPacket&) = delete;
    CNetworkPacket& operator=(const CNetworkPacket&) = delete;

    // Fills a received packet from its header bytes (up to and including the
    // terminator): number, payload length, extra lines and the header text
    // (less the length and number lines, and less the terminator when
    // removeTerminator). False, with the reason, for a length that is not a
    // number, negative, or above kMaxPayloadLength, or a number that is not
    // a number.
    bool ParseHeader(const std::string& header, const std::string& terminator, bool removeTerminator,
                     std::string* error);

    // A built packet's payload inside its complete form, or a received
    // packet's payload; null when there is none.
    const char* GetPayload() const;
    const char* GetCompletePacket() const { return complete_.empty() ? nullptr : complete_.data(); }
    static void AddHeaderTerminator(std::string& s) { s += DefaultTerminator(); }

    int number = 0;
    int payloadLength = 0;
    int headerLength = 0;
    int completeLength = 0;
    std::string headerText;
    std::vector<std::string> extraLines;
    // A received packet's payload bytes.
    std::vector<char> payload;

private:
    std::vector<char> complete_;
};
