#pragma once
#include <cstdarg>
#include <cstdint>
#include <string>
#include <string_view>

namespace plat {

// printf-style formatting that always uses the C locale, whatever locale the
// process runs in: "%f" gives "0.100000" even when the user's locale writes a
// decimal comma. Every number written to a file or the wire goes through it.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string FormatV(const char* format, va_list args);

// The C library's atoi/atol/atof in the C locale: leading blanks skipped, an
// optional sign, digits up to the first other character; no digits give 0.
// Out-of-range integers clamp to the 32-bit limits (a stored "long" is 32-bit,
// so Atol is Atoi). Atof reads what strtod reads, "." as the decimal point.
int32_t Atoi(std::string_view text);
int32_t Atol(std::string_view text);
double Atof(std::string_view text);

// Strict forms: the whole text (surrounding blanks allowed) must be a decimal
// number in range; otherwise false and *out is left alone. ParseDouble takes
// no hexadecimal, "inf" or "nan", and refuses a value too large for a double.
bool ParseInt32(std::string_view text, int32_t* out);
bool ParseUInt32(std::string_view text, uint32_t* out);
bool ParseDouble(std::string_view text, double* out);

}  // namespace plat
