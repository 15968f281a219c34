/*
 * Builds outgoing packets of the text-header protocol and takes apart the headers of incoming
 * ones. The constructor fixes the header text first, because the length fields and the payload's
 * place in the complete form follow from it. ParseHeader goes the other way: it reads length and
 * number out of the header, and the payload vector is filled separately. GetPayload serves both
 * kinds of packet.
 */
#include "recorder/network/legacy/CNetworkPacket.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/fmt/c_format.h"

namespace {

// A whole decimal int with an optional sign; nothing else.
bool ParseInt(const std::string& text, int* value) {
    if (text.empty()) return false;
    // strtol reports overflow only through errno and never clears it, so an old error would
    // otherwise refuse a good number.
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    // Where long has 64 bits, 2147483648 converts without an error, so the int range needs its own
    // test.
    if (errno != 0 || end == text.c_str() || *end != '\0' || v < INT32_MIN || v > INT32_MAX) return false;
    *value = static_cast<int>(v);
    return true;
}

// The text after the first byte and a tab ("\x0F\t12" gives "12").
std::string FieldValue(const std::string& line) {
    // The line must not be empty, since substr(1) would then throw; both uses in ParseHeader test
    // that first.
    if (line.size() >= 2 && line[1] == '\t') return line.substr(2);
    return line.substr(1);
}

void RemoveFirst(std::string& text, const std::string& part) {
    const size_t at = text.find(part);
    if (at != std::string::npos) text.erase(at, part.size());
}

}  // namespace

const std::string& CNetworkPacket::DefaultTerminator() {
    static const std::string t("\n\x1B\n");
    return t;
}

const std::string& CNetworkPacket::CommanderTerminator() {
    static const std::string t("\nE\n");
    return t;
}

CNetworkPacket::CNetworkPacket(const std::string& terminator, const std::string& extra, int number_,
                               int payloadLength_, const char* payloadBytes)
    : number(number_), payloadLength(payloadLength_ < 0 ? 0 : payloadLength_) {
    // With payload length 5, number 7, no extra text and the default terminator, the header is 4 +
    // 4 + 3 = 11 bytes and the complete packet 16.
    headerText = plat::Format("%c\t%d\n%c\t%d\n%s%s", 0x0F, payloadLength, 0x10, number, extra.c_str(),
                              terminator.c_str());
    headerLength = static_cast<int>(headerText.size());
    completeLength = headerLength + payloadLength;
    complete_.assign(headerText.begin(), headerText.end());
    if (payloadLength > 0 && payloadBytes != nullptr) {
        complete_.insert(complete_.end(), payloadBytes, payloadBytes + payloadLength);
    } else {
        // A length announced without bytes is filled with zeros, so the receiver still gets as
        // many bytes as the header promises.
        complete_.resize(static_cast<size_t>(completeLength), '\0');
    }
}

const char* CNetworkPacket::GetPayload() const {
    // Only a received packet fills this vector; a built one keeps its payload behind the header in
    // complete_.
    if (!payload.empty()) return payload.data();
    if (payloadLength == 0 || complete_.empty()) return nullptr;
    return complete_.data() + headerLength;
}

bool CNetworkPacket::ParseHeader(const std::string& header, const std::string& terminator, bool removeTerminator,
                                 std::string* error) {
    headerText = header;
    extraLines.clear();
    const size_t lastBreak = header.rfind('\n');
    if (lastBreak == std::string::npos) return true;
    size_t start = 0;
    // Stopping at the last line break means that find always succeeds here; text after that break
    // is not read as a line.
    while (start <= lastBreak) {
        const size_t end = header.find('\n', start);
        const std::string line = header.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line[0] == '\x0F') {
            int length = 0;
            if (!ParseInt(FieldValue(line), &length) || length < 0 || length > kMaxPayloadLength) {
                *error = "payload length '" + FieldValue(line) + "' refused";
                return false;
            }
            payloadLength = length;
            RemoveFirst(headerText, line + "\n");
        } else if (!line.empty() && line[0] == '\x10') {
            if (!ParseInt(FieldValue(line), &number)) {
                *error = "packet number '" + FieldValue(line) + "' refused";
                return false;
            }
            RemoveFirst(headerText, line + "\n");
        } else if (!line.empty() && line[0] == '\x1B') {
            if (removeTerminator) RemoveFirst(headerText, terminator);
        } else {
            // An empty line also lands here, such as the one the default terminator's leading LF
            // makes after an extra line that ends in LF.
            extraLines.push_back(line);
        }
    }
    return true;
}
