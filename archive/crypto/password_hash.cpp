// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/crypto/password_hash.h"

#include "archive/crypto/detail/primitives.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <vector>

namespace archive::crypto {

namespace {

// Marks the format of every hash text; passwordMatchesHash rejects any other first field before
// parsing the rest.
constexpr std::string_view Scheme = "pbkdf2-sha256";
// Salt and output sizes of a new hash; a stored hash must decode to exactly HashBytes bytes, while
// its salt may be any non-empty length.
constexpr std::size_t SaltBytes = 16;
constexpr std::size_t HashBytes = 32;

// Two lowercase digits per byte, high nibble first: 0x3A becomes "3a", so the text is twice the
// byte count.
std::string hexOf(std::span<const std::uint8_t> bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const std::uint8_t b : bytes) {
        text += digits[b >> 4];
        text += digits[b & 0x0F];
    }
    return text;
}

// Inverse of hexOf: nullopt for an odd length or any pair that is not two hex digits (either
// case), and an empty vector for empty text.
std::optional<std::vector<std::uint8_t>> bytesOfHex(std::string_view text)
{
    if (text.size() % 2 != 0) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes(text.size() / 2);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto [end, error] = std::from_chars(text.data() + 2 * i, text.data() + 2 * i + 2, bytes[i], 16);
        if (error != std::errc() || end != text.data() + 2 * i + 2) {
            return std::nullopt;
        }
    }
    return bytes;
}

// The next "$"-separated field of text (text is advanced past it).
std::string_view nextField(std::string_view& text)
{
    // Without a '$' the whole rest is the field and text becomes empty, so reading past the last
    // field yields empty fields instead of failing.
    const std::size_t end = text.find('$');
    const std::string_view field = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    return field;
}

} // namespace

std::string hashPassword(std::string_view password, unsigned iterations, RandomSource& random)
{
    if (password.empty()) {
        throw std::invalid_argument("hashPassword: empty password");
    }
    if (iterations == 0 || iterations > kPasswordHashMaxIterations) {
        throw std::invalid_argument("hashPassword: iteration count out of range");
    }
    std::array<std::uint8_t, SaltBytes> salt{};
    random.fill(salt);
    std::array<std::uint8_t, HashBytes> hash{};
    detail::pbkdf2HmacSha256(password, salt, iterations, hash);
    // Fields in the order passwordMatchesHash reads them: scheme, decimal count, salt hex, hash
    // hex.
    std::string text = std::string(Scheme) + "$" + std::to_string(iterations) + "$" + hexOf(salt) + "$" + hexOf(hash);
    detail::secureWipe(hash.data(), hash.size());
    return text;
}

bool passwordMatchesHash(std::string_view password, std::string_view hash)
{
    // An empty password is refused as hashPassword refuses it, so it never matches any stored
    // text.
    if (password.empty() || nextField(hash) != Scheme) {
        return false;
    }
    const std::string_view countText = nextField(hash);
    unsigned iterations = 0;
    // The field must be all digits: a sign, a space or a suffix such as "600000x" leaves end short
    // or sets an error.
    const auto [end, error] = std::from_chars(countText.data(), countText.data() + countText.size(), iterations);
    if (error != std::errc() || end != countText.data() + countText.size() || iterations == 0 ||
        iterations > kPasswordHashMaxIterations) {
        return false;
    }
    const std::optional<std::vector<std::uint8_t>> salt = bytesOfHex(nextField(hash));
    const std::optional<std::vector<std::uint8_t>> expected = bytesOfHex(nextField(hash));
    // A non-empty remainder means a fifth field, which makes the text invalid.
    if (!salt || salt->empty() || !expected || expected->size() != HashBytes || !hash.empty()) {
        return false;
    }
    std::array<std::uint8_t, HashBytes> computed{};
    detail::pbkdf2HmacSha256(password, *salt, iterations, computed);
    // Sizes are already equal here, so the comparison takes the same time wherever the bytes
    // differ.
    const bool same = detail::equalConstantTime(computed, *expected);
    detail::secureWipe(computed.data(), computed.size());
    return same;
}

} // namespace archive::crypto
