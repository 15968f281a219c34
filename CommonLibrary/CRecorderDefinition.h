#pragma once
#include <cstdint>
#include <string>

// A recorder a client program knows: label, address, its three ports and
// whether the client connects to it by itself. Its text form: label,
// address, recorder port, annotation port, player port and the flag, joined
// by 0x81.
class CRecorderDefinition {
public:
    CRecorderDefinition() = default;
    // Reads the text with FromSerialized.
    explicit CRecorderDefinition(const std::string& text);
    CRecorderDefinition(std::string label, std::string ip, uint32_t recorderPort, uint32_t playerPort,
                        uint32_t annotationPort, bool autoConnect);
    virtual ~CRecorderDefinition();
    CRecorderDefinition(const CRecorderDefinition&) = default;
    CRecorderDefinition& operator=(const CRecorderDefinition&) = default;

    // Copies the six members of other (null changes nothing).
    void Copy(const CRecorderDefinition* other);
    // Sets the member of each of the first six pieces present; the members
    // whose pieces are missing keep their values.
    void FromSerialized(const std::string& text);
    std::string Serialize() const;

    bool _bAutoConnect = false;
    std::string _sLabel;
    std::string _sIP;
    uint32_t _nRecorderPort = 0;
    uint32_t _nPlayerPort = 0;
    uint32_t _nAnnotationPort = 0;
};
