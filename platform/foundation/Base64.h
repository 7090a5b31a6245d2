#pragma once
// Base64 (RFC 4648, standard alphabet, '=' padding).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

std::string base64Encode(const uint8_t* data, std::size_t size);
inline std::string base64Encode(const std::vector<uint8_t>& data) { return base64Encode(data.data(), data.size()); }

// Decodes padded or unpadded text; ASCII whitespace is skipped. Any other character outside the
// alphabet, misplaced padding, or a length that leaves a lone 6-bit group gives std::nullopt.
std::optional<std::vector<uint8_t>> base64Decode(std::string_view text);

// Decodes only the exact form base64Encode writes: characters of the alphabet in groups of four,
// with '=' padding in the last group alone. Anything else (whitespace included, a missing or
// extra '=', a length that is not a multiple of 4) gives std::nullopt.
std::optional<std::vector<uint8_t>> base64DecodeStrict(std::string_view text);

}  // namespace platform
