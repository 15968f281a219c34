#pragma once
#include <cstdint>

// Log types, stored in each record and written as the first column of the
// log file. Every message is queued and written whatever its type.
constexpr int32_t LogTypeBasicInfo = 1;
constexpr int32_t LogTypeDiagnostic = 128;
constexpr int32_t LogTypeError = 256;
// Reports meant for every type; their texts begin with "ERROR".
constexpr int32_t LogTypeAll = -1;
