// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/crypto/entry_cipher.h"

#include "archive/crypto/detail/aes_key_prefetcher.h"
#include "archive/crypto/detail/primitives.h"

#include "archive/format/errors.h"

#include <stdexcept>
#include <string>

namespace archive::crypto {

namespace {

constexpr int kNoEntry = -1;
// Keys kept in the making at least, beyond those announced.
constexpr std::size_t kKeysAhead = 32;

void requireStrength(int strength)
{
    if (!isEncryptStrength(strength)) {
        throw std::invalid_argument("encryption strength " + std::to_string(strength) + " (0..3 expected)");
    }
}

// Reads exactly buffer.size() bytes; the stream may deliver them in pieces.
void readExactly(platform::Stream& in, std::span<std::uint8_t> buffer)
{
    std::size_t done = 0;
    while (done < buffer.size()) {
        const std::size_t got = in.read(buffer.data() + done, buffer.size() - done);
        if (got == 0) {
            throw EFatalUnzipError("Premature end of file reached");
        }
        done += got;
    }
}

void writeAll(platform::Stream& out, std::span<const std::uint8_t> bytes)
{
    if (out.write(bytes.data(), bytes.size()) != bytes.size()) {
        throw ENotEnoughRoom("Not enough room to write archive");
    }
}

} // namespace

std::size_t encryptionHeaderSize(int strength)
{
    requireStrength(strength);
    return strength == 0 ? kTraditionalHeaderSize : aesSaltLength(strength) + kAesVerifierSize;
}

std::size_t encryptionTrailerSize(int strength)
{
    requireStrength(strength);
    return strength == 0 ? 0 : kAesAuthCodeSize;
}

EntryCipher::EntryCipher(RandomSource& random) : m_random(random) {}

EntryCipher::~EntryCipher()
{
    reset();
}

void EntryCipher::reset() noexcept
{
    m_traditional.init_keys({});
    m_aes.clear();
    m_saltPool.salt_pool_clear();
    m_strength = kNoEntry;
}

void EntryCipher::requireEntry(const char* step) const
{
    if (m_strength == kNoEntry) {
        throw std::logic_error(std::string(step) + " without an entry in progress");
    }
}

void EntryCipher::requireAes(const char* step) const
{
    if (m_strength <= 0) {
        throw std::logic_error(std::string(step) + " without an AES entry in progress");
    }
}

// --- Writer ---------------------------------------------------------------------

std::vector<std::uint8_t> EntryCipher::makeEncryptionHeader(std::string_view password, int strength,
                                                            std::uint16_t checkWord)
{
    requireStrength(strength);
    reset();
    if (strength == 0) {
        const DecryptHeaderType header = m_traditional.makeHeader(password, checkWord, m_random);
        m_strength = 0;
        return {header.begin(), header.end()};
    }
    if (!aesPasswordAcceptable(password)) {
        throw EDADEveException("AES password of " + std::to_string(password.size()) + " bytes (at most " +
                               std::to_string(kAesMaxPasswordLength) + " allowed)");
    }
    const std::size_t saltLength = aesSaltLength(strength);
    std::unique_ptr<detail::PreparedAesKey> key = m_prefetcher ? m_prefetcher->take(password, strength) : nullptr;
    if (!key) {
        key = std::make_unique<detail::PreparedAesKey>();
        key->salt = newSalt(strength);
        key->derived.resize(2 * aesKeyLength(strength) + kAesVerifierSize);
        AesContext::deriveKeys(strength, password, key->salt, key->derived);
    }
    AesVerifier verifier{};
    if (m_aes.aes_ctx_init_derived(strength, key->derived, verifier) != kAesInitOk) {
        throw std::logic_error("AES key derivation refused checked arguments");
    }
    std::vector<std::uint8_t> header(key->salt);
    header.resize(saltLength + kAesVerifierSize);
    header[saltLength] = verifier[0];
    header[saltLength + 1] = verifier[1];
    m_strength = strength;
    // Whether or not the entries were announced, a few keys stay in the making.
    const std::size_t ahead = m_prefetcher ? m_prefetcher->planned(password, strength) : 0;
    if (ahead < kKeysAhead) {
        planAesEntries(password, strength, kKeysAhead - ahead);
    }
    return header;
}

std::vector<std::uint8_t> EntryCipher::newSalt(int strength)
{
    std::vector<std::uint8_t> salt(aesSaltLength(strength));
    freshSalt(m_saltPool, m_random, salt);
    return salt;
}

void EntryCipher::planAesEntries(std::string_view password, int strength, std::size_t count) noexcept
{
    if (!isAesStrength(strength) || !aesPasswordAcceptable(password) || count == 0) {
        return;
    }
    try {
        if (!m_prefetcher) {
            m_prefetcher = std::make_unique<detail::AesKeyPrefetcher>(m_random);
        }
        m_prefetcher->plan(password, strength, count);
    } catch (...) {
        // No thread now: the entries make their own keys.
        m_prefetcher.reset();
    }
}

void EntryCipher::dropPlannedKeys() noexcept
{
    if (m_prefetcher) {
        m_prefetcher->drop();
    }
}

void EntryCipher::WriteEncryptionHeader(std::string_view password, int strength, std::uint16_t checkWord,
                                        platform::Stream& out)
{
    const std::vector<std::uint8_t> header = makeEncryptionHeader(password, strength, checkWord);
    writeAll(out, header);
}

void EntryCipher::encrypt_buff(std::span<std::uint8_t> buff)
{
    requireEntry("encrypt_buff");
    if (m_strength == 0) {
        m_traditional.encrypt_buff(buff);
    } else {
        m_aes.aes_ctx_encrypt(buff);
    }
}

AesAuthCode EntryCipher::finishAesAuthCode()
{
    requireAes("AES authentication code");
    const AesAuthCode code = m_aes.aes_ctx_finish();
    reset();
    return code;
}

void EntryCipher::WriteAesAuthCode(platform::Stream& out)
{
    const AesAuthCode code = finishAesAuthCode();
    writeAll(out, code);
}

// --- Reader ---------------------------------------------------------------------

std::uint8_t EntryCipher::DecryptHeaderByte(std::string_view password, const DecryptHeaderType& dh)
{
    return DecryptHeaderByteByPtr(password, dh.data());
}

std::uint8_t EntryCipher::DecryptHeaderByteByPtr(std::string_view password, const std::uint8_t* dh)
{
    reset();
    const std::uint8_t check = m_traditional.DecryptHeaderByteByPtr(password, dh);
    m_strength = 0;
    return check;
}

std::uint8_t EntryCipher::ReadTraditionalHeader(std::string_view password, platform::Stream& in)
{
    DecryptHeaderType dh{};
    readExactly(in, dh);
    return DecryptHeaderByte(password, dh);
}

bool EntryCipher::CheckAesPassword(std::string_view password, int strength,
                                   std::span<const std::uint8_t> saltAndVerifier)
{
    reset();
    if (!isAesStrength(strength)) {
        return false;
    }
    const std::size_t saltLength = aesSaltLength(strength);
    if (saltAndVerifier.size() != saltLength + kAesVerifierSize) {
        throw std::invalid_argument("AES salt and verifier of " + std::to_string(saltAndVerifier.size()) + " bytes, " +
                                    std::to_string(saltLength + kAesVerifierSize) + " expected");
    }
    AesVerifier verifier{};
    if (m_aes.aes_ctx_init(strength, password, saltAndVerifier.first(saltLength), verifier) != kAesInitOk) {
        return false;
    }
    if (verifier[0] != saltAndVerifier[saltLength] || verifier[1] != saltAndVerifier[saltLength + 1]) {
        m_aes.clear();
        return false;
    }
    m_strength = strength;
    return true;
}

bool EntryCipher::CheckAesPassword(std::string_view password, int strength, platform::Stream& in)
{
    if (!isAesStrength(strength)) {
        reset();
        return false;
    }
    const std::int64_t start = in.position();
    std::vector<std::uint8_t> header(aesSaltLength(strength) + kAesVerifierSize);
    readExactly(in, header);
    if (CheckAesPassword(password, strength, header)) {
        return true;
    }
    in.setPosition(start);
    return false;
}

void EntryCipher::decrypt_buff(std::span<std::uint8_t> bufptr)
{
    requireEntry("decrypt_buff");
    if (m_strength == 0) {
        m_traditional.decrypt_buff(bufptr);
    } else {
        m_aes.aes_ctx_decrypt(bufptr);
    }
}

bool EntryCipher::checkAesAuthCode(std::span<const std::uint8_t> stored)
{
    const AesAuthCode computed = finishAesAuthCode();
    return detail::equalConstantTime(computed, stored);
}

bool EntryCipher::checkAesAuthCode(platform::Stream& in)
{
    requireAes("AES authentication code");
    AesAuthCode stored{};
    readExactly(in, stored);
    return checkAesAuthCode(stored);
}

} // namespace archive::crypto
