#include "CommonLibrary/CRecorderDefinition.h"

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
