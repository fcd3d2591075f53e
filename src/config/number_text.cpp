// Reading numbers in configuration values: decimal, and hexadecimal behind
// "0x". Malformed text reads as 0; nothing is reported.
#include <cstdint>

#include "config/config_file.h"

namespace {
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
} // namespace

// At most 8 digits are read, so the value is never negative; text behind
// them is ignored.
std::int64_t Vcom_str_to_hex(const char* text) {
    if (text == nullptr) return 0;
    std::int64_t value = 0;
    for (int i = 0; i < 8 && text[i] != '\0'; ++i) {
        const int digit = hex_digit(text[i]);
        if (digit < 0) return 0;
        value = value * 16 + digit;
    }
    return value;
}

// No sign, no blanks, no length limit: the value wraps modulo 2^64.
std::int64_t Vcom_str_to_dec(const char* text) {
    if (text == nullptr) return 0;
    std::uint64_t value = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return 0;
        value = value * 10 + static_cast<std::uint64_t>(*p - '0');
    }
    return static_cast<std::int64_t>(value);
}
