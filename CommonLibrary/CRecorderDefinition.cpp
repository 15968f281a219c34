/*
 * Keeps one recorder entry of a client program and turns it into a single line of separated fields
 * and back. Serialize and FromSerialized must agree on the position of each field, because the
 * text carries no names.
 */
#include "CommonLibrary/CRecorderDefinition.h"

#include "CommonLibrary/TextRecord.h"

CRecorderDefinition::CRecorderDefinition(std::string label, std::string ip, uint32_t recorderPort,
                                         uint32_t playerPort, uint32_t annotationPort, bool autoConnect)
    : _bAutoConnect(autoConnect),
      _sLabel(std::move(label)),
      _sIP(std::move(ip)),
      _nRecorderPort(recorderPort),
      _nPlayerPort(playerPort),
      _nAnnotationPort(annotationPort) {}

void CRecorderDefinition::Copy(const CRecorderDefinition* other) {
    if (other == nullptr || other == this) return;
    _bAutoConnect = other->_bAutoConnect;
    _sLabel = other->_sLabel;
    _sIP = other->_sIP;
    _nRecorderPort = other->_nRecorderPort;
    _nPlayerPort = other->_nPlayerPort;
    _nAnnotationPort = other->_nAnnotationPort;
}

CRecorderDefinition::CRecorderDefinition(const std::string& text) { FromSerialized(text); }

// Pieces are tested one by one, so a shorter text updates only the leading members: with three
// pieces, label, address and recorder port change.
void CRecorderDefinition::FromSerialized(const std::string& text) {
    const textrecord::FieldReader r(text, textrecord::kFieldSeparator);
    if (r.Has(0)) _sLabel = r.Text(0);
    if (r.Has(1)) _sIP = r.Text(1);
    if (r.Has(2)) _nRecorderPort = static_cast<uint32_t>(r.Number(2));
    if (r.Has(3)) _nAnnotationPort = static_cast<uint32_t>(r.Number(3));
    if (r.Has(4)) _nPlayerPort = static_cast<uint32_t>(r.Number(4));
    if (r.Has(5)) _bAutoConnect = r.Flag(5);
}

std::string CRecorderDefinition::Serialize() const {
    textrecord::FieldWriter w(textrecord::kFieldSeparator);
    w.Text(_sLabel).Text(_sIP);
    // The annotation port comes before the player port, the reverse of the constructor's
    // parameters. The casts keep all 32 bits: 4000000000 is written as -294967296 and the cast in
    // FromSerialized restores it.
    for (uint32_t port : {_nRecorderPort, _nAnnotationPort, _nPlayerPort}) w.Number(static_cast<int32_t>(port));
    w.Flag(_bAutoConnect);
    return w.Joined();
}

CRecorderDefinition::~CRecorderDefinition() = default;
