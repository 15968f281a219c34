#pragma once
#include <cstddef>
#include <string>
#include <vector>

// Overwrites pass phrases, keys and their copies with zeros through a call
// the compiler may not drop as a dead store (explicit_bzero), so that a
// secret does not linger in freed memory.
void WipeSecret(void* data, size_t length);
void WipeSecret(std::string& text);
void WipeSecret(std::vector<char>& bytes);
