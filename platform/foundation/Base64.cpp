/*
 * Encodes bytes as standard base64 with '=' padding, and decodes it two ways. base64Decode is
 * lenient: it skips whitespace, accepts a final group without padding, and rejects bad characters,
 * data after '=', and padding that does not complete the last group. base64DecodeStrict first
 * demands a length that is a multiple of four, with only alphabet characters before at most two
 * trailing '=', then hands the text to base64Decode.
 */
#include "platform/foundation/Base64.h"

namespace platform {
namespace {

// A character's index here is its 6-bit value; decodeChar maps it back.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int decodeChar(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

std::string base64Encode(const uint8_t* data, std::size_t size) {
    std::string out;
    // Each started group of three bytes gives four characters: 4 bytes reserve (6 / 3) * 4 = 8.
    out.reserve((size + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        const uint32_t v = (uint32_t{data[i]} << 16) | (uint32_t{data[i + 1]} << 8) | data[i + 2];
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    // One byte left gives two characters and "==": 0x4D gives 19 ('T') and 16 ('Q'), so "TQ==".
    if (size - i == 1) {
        const uint32_t v = uint32_t{data[i]} << 16;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += "==";
    } else if (size - i == 2) {
        const uint32_t v = (uint32_t{data[i]} << 16) | (uint32_t{data[i + 1]} << 8);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

std::optional<std::vector<uint8_t>> base64Decode(std::string_view text) {
    std::vector<uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    uint32_t acc = 0;
    int groups = 0;   // 6-bit groups in acc
    int padding = 0;  // '=' seen
    for (char c : text) {
        if (isSpace(c)) continue;
        if (c == '=') {
            ++padding;
            continue;
        }
        // Anything after a '=' other than whitespace or more '=' fails.
        if (padding > 0) return std::nullopt;  // data after padding
        const int v = decodeChar(c);
        if (v < 0) return std::nullopt;
        acc = (acc << 6) | static_cast<uint32_t>(v);
        if (++groups == 4) {
            out.push_back(static_cast<uint8_t>(acc >> 16));
            out.push_back(static_cast<uint8_t>(acc >> 8));
            out.push_back(static_cast<uint8_t>(acc));
            acc = 0;
            groups = 0;
        }
    }
    // A single leftover character holds only 6 bits, too few for a byte.
    if (groups == 1) return std::nullopt;
    // Padding must complete the last group: "TQ=" gives 2 + 1 = 3 and fails, while "TQ" without
    // padding passes.
    if (padding > 0 && (groups == 0 || groups + padding != 4)) return std::nullopt;
    // Two characters hold 12 bits, of which the top 8 are the byte; three hold 18 bits, giving two
    // bytes.
    if (groups == 2) {
        out.push_back(static_cast<uint8_t>(acc >> 4));
    } else if (groups == 3) {
        out.push_back(static_cast<uint8_t>(acc >> 10));
        out.push_back(static_cast<uint8_t>(acc >> 2));
    }
    return out;
}

std::optional<std::vector<uint8_t>> base64DecodeStrict(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t padding = 0;
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
    const std::string_view body = text.substr(0, text.size() - padding);
    for (char c : body) {
        if (decodeChar(c) < 0) return std::nullopt;  // whitespace, a stray '=' or any other byte
    }
    // Within the alphabet and padded in the last group only: the lenient reader decodes it the
    // same way, and refuses what is left (a group of a single character).
    return base64Decode(text);
}

}  // namespace platform
