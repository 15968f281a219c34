#pragma once
// The values file of one key: one line per value, "SZ" or "DWORD", a tab, the
// escaped name, a tab, the escaped data. Internal to the registry family.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace plat::registry::internal {

enum class ValueType { String, Dword };

struct Value {
    std::string name;
    ValueType type = ValueType::String;
    std::string text;     // for String
    uint32_t number = 0;  // for Dword
};

// False when the text is not a well-formed values file.
bool ParseValues(std::string_view text, std::vector<Value>* values);
std::string PrintValues(const std::vector<Value>& values);
// The value whose name equals name ignoring ASCII case, or null.
Value* FindValue(std::vector<Value>& values, std::string_view name);

bool EqualsIgnoringCase(std::string_view a, std::string_view b);

}  // namespace plat::registry::internal
