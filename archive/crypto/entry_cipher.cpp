// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/crypto/entry_cipher.h"

#include "archive/crypto/detail/aes_key_prefetcher.h"
#include "archive/crypto/detail/primitives.h"

#include "archive/format/errors.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace archive::crypto {

namespace {

// m_strength is kNoEntry when no entry is set up, 0 for traditional and 1..3 for AES. This lets
// requireEntry and requireAes tell the cases apart.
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
    // A read of zero bytes means the stream has ended. Bytes already read stay in the buffer when
    // it throws.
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
    // A short write is reported as a lack of room.
    if (out.write(bytes.data(), bytes.size()) != bytes.size()) {
        throw ENotEnoughRoom("Not enough room to write archive");
    }
}

} // namespace

std::size_t encryptionHeaderSize(int strength)
{
    requireStrength(strength);
    // Strength 2 gives 12 salt bytes + 2 verifier bytes = 14. Strength 3 gives 16 + 2 = 18.
    return strength == 0 ? kTraditionalHeaderSize : aesSaltLength(strength) + kAesVerifierSize;
}

std::size_t encryptionTrailerSize(int strength)
{
    requireStrength(strength);
    // AES entries end with the 10-byte authentication code; traditional entries have no trailer.
    return strength == 0 ? 0 : kAesAuthCodeSize;
}

EntryCipher::EntryCipher(RandomSource& random) : m_random(random) {}

EntryCipher::~EntryCipher()
{
    reset();
}

void EntryCipher::reset() noexcept
{
    // Both ciphers are reset whatever the current strength, so no key state of the previous entry
    // survives.
    m_traditional.init_keys({});
    m_aes.clear();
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
    // Resetting first means that after any later throw the cipher has no entry, since m_strength
    // is set only at the end.
    reset();
    if (strength == 0) {
        const DecryptHeaderType header = m_traditional.makeHeader(password, checkWord, m_random);
        m_strength = 0;
        return {header.begin(), header.end()};
    }
    // Checked before drawing, so no plan is made for a password the AES context would refuse.
    if (!aesPasswordAcceptable(password)) {
        throw EDADEveException("AES password of " + std::to_string(password.size()) + " bytes (at most " +
                               std::to_string(kAesMaxPasswordLength) + " allowed)");
    }
    const std::size_t saltLength = aesSaltLength(strength);
    std::unique_ptr<detail::PreparedAesKey> key;
    {
        // drawLocked touches the prefetcher and the sequence state, which other threads reach
        // through m_drawMutex.
        const std::lock_guard lock(m_drawMutex);
        key = std::move(drawLocked(password, strength).key);
    }
    AesVerifier verifier{};
    // The derived bytes come from deriveKeys or the prefetcher with a checked strength, so a
    // refusal means broken internal state.
    if (m_aes.aes_ctx_init_derived(strength, key->derived, verifier) != kAesInitOk) {
        throw std::logic_error("AES key derivation refused checked arguments");
    }
    // Header is salt then verifier: for strength 2 the salt fills [0..12) and the verifier sits at
    // [12] and [13].
    std::vector<std::uint8_t> header(key->salt);
    header.resize(saltLength + kAesVerifierSize);
    header[saltLength] = verifier[0];
    header[saltLength + 1] = verifier[1];
    m_strength = strength;
    return header;
}

std::vector<std::uint8_t> EntryCipher::newSalt(int strength)
{
    std::vector<std::uint8_t> salt(aesSaltLength(strength));
    // A new SaltPool is made for every salt, so no pool is shared between threads.
    SaltPool pool; // one per salt, so that threads never share one
    freshSalt(pool, m_random, salt);
    return salt;
}

void EntryCipher::planAesEntries(std::string_view password, int strength, std::size_t count) noexcept
{
    const std::lock_guard lock(m_drawMutex);
    planLocked(password, strength, count);
}

void EntryCipher::planLocked(std::string_view password, int strength, std::size_t count) noexcept
{
    // Unusable settings are ignored silently; entries with them derive their own keys or throw
    // later.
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
    const std::lock_guard lock(m_drawMutex);
    if (m_prefetcher) {
        m_prefetcher->drop();
    }
    // Stored draws may hold keys of the dropped plan, so they go too; their destructors wipe them.
    m_drawn.clear();
}

// --- Encryption on any thread ---------------------------------------------------

EntryCipher::Drawn::Drawn() = default;
EntryCipher::Drawn::Drawn(Drawn&&) noexcept = default;
EntryCipher::Drawn& EntryCipher::Drawn::operator=(Drawn&&) noexcept = default;
EntryCipher::Drawn::~Drawn()
{
    // The traditional random bytes are wiped here; the AES key wipes itself in PreparedAesKey's
    // destructor.
    detail::secureWipe(random.data(), random.size());
}

// Caller holds m_drawMutex. Strength 0 needs only random header bytes. For AES, take() returns
// null when there is no prefetcher, when the settings differ, when nothing is planned or when the
// batch failed. In those cases the key is derived here, on the calling thread.
EntryCipher::Drawn EntryCipher::drawLocked(std::string_view password, int strength)
{
    Drawn drawn;
    drawn.strength = strength;
    if (strength == 0) {
        m_random.fill(drawn.random);
        return drawn;
    }
    drawn.key = m_prefetcher ? m_prefetcher->take(password, strength) : nullptr;
    if (!drawn.key) {
        drawn.key = std::make_unique<detail::PreparedAesKey>();
        drawn.key->salt = newSalt(strength);
        drawn.key->derived.resize(2 * aesKeyLength(strength) + kAesVerifierSize);
        AesContext::deriveKeys(strength, password, drawn.key->salt, drawn.key->derived);
    }
    // Whether or not the entries were announced, a few keys stay in the
    // making (in order, on the helper thread).
    const std::size_t ahead = m_prefetcher ? m_prefetcher->planned(password, strength) : 0;
    // Keeps 32 keys coming: if 5 are planned, 27 more are asked for. For other settings planned()
    // is 0, so 32 are planned and the old plan is dropped.
    if (ahead < kKeysAhead) {
        planLocked(password, strength, kKeysAhead - ahead);
    }
    return drawn;
}

std::unique_ptr<EntryEncryption> EntryCipher::encryptionOf(Drawn drawn, std::string_view password)
{
    // Runs outside m_drawMutex, so setting up the AES contexts of several entries does not
    // serialise.
    std::unique_ptr<EntryEncryption> encryption(new EntryEncryption(drawn.strength));
    if (drawn.strength == 0) {
        encryption->m_traditional.init_keys(password);
        encryption->m_random = drawn.random;
        return encryption;
    }
    encryption->m_aes = std::make_unique<AesContext>();
    AesVerifier verifier{};
    if (encryption->m_aes->aes_ctx_init_derived(drawn.strength, drawn.key->derived, verifier) != kAesInitOk) {
        throw std::logic_error("AES key derivation refused checked arguments");
    }
    // Header is salt then the two verifier bytes, handed out unchanged by begin().
    encryption->m_aesHeader = drawn.key->salt;
    encryption->m_aesHeader.push_back(verifier[0]);
    encryption->m_aesHeader.push_back(verifier[1]);
    return encryption;
}

namespace {

void requireUsable(std::string_view password, int strength)
{
    requireStrength(strength);
    if (strength > 0 && !aesPasswordAcceptable(password)) {
        throw EDADEveException("AES password of " + std::to_string(password.size()) + " bytes (at most " +
                               std::to_string(kAesMaxPasswordLength) + " allowed)");
    }
}

} // namespace

std::unique_ptr<EntryEncryption> EntryCipher::sequencedEncryption(std::size_t sequence, std::string_view password,
                                                                  int strength)
{
    requireUsable(password, strength);
    Drawn drawn;
    {
        const std::lock_guard lock(m_drawMutex);
        // Draws are made in sequence order whatever order threads ask in. For example, with
        // m_nextDrawn 2, a request for 5 draws 2, 3 and 4 into m_drawn, returns a draw for 5 and
        // leaves m_nextDrawn at 6.
        if (sequence < m_nextDrawn) {
            auto found = m_drawn.find(sequence);
            // A stored draw of another strength, or one already forgotten, is replaced by a fresh
            // draw. The stored entry is erased either way, so each sequence number is handed out
            // once.
            if (found == m_drawn.end() || found->second.strength != strength) {
                drawn = drawLocked(password, strength);
            } else {
                drawn = std::move(found->second);
            }
            if (found != m_drawn.end()) {
                m_drawn.erase(found);
            }
        } else {
            for (; m_nextDrawn < sequence; ++m_nextDrawn) {
                // Skipped numbers are drawn with this call's password and strength.
                m_drawn.emplace(m_nextDrawn, drawLocked(password, strength));
            }
            drawn = drawLocked(password, strength);
            ++m_nextDrawn;
        }
    }
    // A draw that is not in the expected order still comes from one lock-held drawLocked call.
    return encryptionOf(std::move(drawn), password);
}

std::unique_ptr<EntryEncryption> EntryCipher::newEncryption(std::string_view password, int strength)
{
    requireUsable(password, strength);
    Drawn drawn;
    {
        const std::lock_guard lock(m_drawMutex);
        // Draws outside the sequence and leaves m_nextDrawn and m_drawn untouched.
        drawn = drawLocked(password, strength);
    }
    return encryptionOf(std::move(drawn), password);
}

void EntryCipher::forgetSequenceBefore(std::size_t sequence) noexcept
{
    const std::lock_guard lock(m_drawMutex);
    // Stored draws below sequence are erased; their destructors wipe them.
    m_drawn.erase(m_drawn.begin(), m_drawn.lower_bound(sequence));
}

void EntryCipher::restartSequence() noexcept
{
    const std::lock_guard lock(m_drawMutex);
    // The next sequenced request draws from number 0 again.
    m_drawn.clear();
    m_nextDrawn = 0;
}

void EntryCipher::useRandomSource(RandomSource& random)
{
    const std::lock_guard lock(m_drawMutex);
    // The helper thread draws from m_random: stop it before switching.
    m_prefetcher.reset();
    // These draws came from the old source and are discarded.
    m_drawn.clear();
    m_random.setInner(random);
}

EntryEncryption::EntryEncryption(int strength) : m_strength(strength) {}

EntryEncryption::~EntryEncryption()
{
    detail::secureWipe(m_random.data(), m_random.size());
    m_traditional.init_keys({});
}

std::vector<std::uint8_t> EntryEncryption::begin(std::uint16_t checkWord)
{
    // The header must come first and only once: traditional header enciphering advances the keys
    // that the data continues from.
    if (m_begun) {
        throw std::logic_error("entry encryption begun twice");
    }
    m_begun = true;
    if (m_strength > 0) {
        return m_aesHeader;
    }
    std::vector<std::uint8_t> header(kTraditionalHeaderSize);
    std::copy(m_random.begin(), m_random.end(), header.begin());
    // Check word 0x1234 gives 0x34 at [10] and 0x12 at [11].
    header[10] = static_cast<std::uint8_t>(checkWord & 0xFFU);
    header[11] = static_cast<std::uint8_t>(checkWord >> 8);
    // The whole header is enciphered, random bytes and check word alike, and the keys advance past
    // it.
    m_traditional.encrypt_buff(header);
    return header;
}

void EntryEncryption::encrypt(std::span<std::uint8_t> block)
{
    if (!m_begun) {
        throw std::logic_error("entry encryption without its header");
    }
    if (m_strength > 0) {
        m_aes->aes_ctx_encrypt(block);
    } else {
        m_traditional.encrypt_buff(block);
    }
}

std::vector<std::uint8_t> EntryEncryption::finish()
{
    if (!m_begun) {
        throw std::logic_error("entry encryption without its header");
    }
    // Traditional entries have no trailer.
    if (m_strength == 0) {
        return {};
    }
    // The AES context is then finished and takes no more data.
    const AesAuthCode code = m_aes->aes_ctx_finish();
    return {code.begin(), code.end()};
}

void EntryCipher::WriteEncryptionHeader(std::string_view password, int strength, std::uint16_t checkWord,
                                        platform::Stream& out)
{
    const std::vector<std::uint8_t> header = makeEncryptionHeader(password, strength, checkWord);
    writeAll(out, header);
}

void EntryCipher::encrypt_buff(std::span<std::uint8_t> buff)
{
    // Uses the single-entry state set by makeEncryptionHeader or a reader check, not an
    // EntryEncryption.
    requireEntry("encrypt_buff");
    if (m_strength == 0) {
        m_traditional.encrypt_buff(buff);
    } else {
        m_aes.aes_ctx_encrypt(buff);
    }
}

AesAuthCode EntryCipher::finishAesAuthCode()
{
    // Throws before touching anything when no AES entry is in progress.
    requireAes("AES authentication code");
    const AesAuthCode code = m_aes.aes_ctx_finish();
    // The entry is over; the next one needs a new header or password check.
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
    // The check byte is returned for the caller to compare; m_strength becomes 0 so decrypt_buff
    // uses the traditional keys.
    const std::uint8_t check = m_traditional.DecryptHeaderByteByPtr(password, dh);
    m_strength = 0;
    return check;
}

std::uint8_t EntryCipher::ReadTraditionalHeader(std::string_view password, platform::Stream& in)
{
    DecryptHeaderType dh{};
    // The traditional header is read whole before it is deciphered.
    readExactly(in, dh);
    return DecryptHeaderByte(password, dh);
}

bool EntryCipher::CheckAesPassword(std::string_view password, int strength,
                                   std::span<const std::uint8_t> saltAndVerifier)
{
    // Reset first, so a false return always leaves no entry in progress.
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
    // A password over the AES length limit fails here and yields false rather than an exception.
    if (m_aes.aes_ctx_init(strength, password, saltAndVerifier.first(saltLength), verifier) != kAesInitOk) {
        return false;
    }
    // Only two verifier bytes are compared, so a wrong password can still pass. The authentication
    // code at the end of the entry is the final check.
    if (verifier[0] != saltAndVerifier[saltLength] || verifier[1] != saltAndVerifier[saltLength + 1]) {
        m_aes.clear();
        return false;
    }
    m_strength = strength;
    return true;
}

bool EntryCipher::CheckAesPassword(std::string_view password, int strength, platform::Stream& in)
{
    // Checked before reading, so nothing is consumed for an impossible strength.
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
    // Rewinds after a mismatch so another password can be tried on the same header. If readExactly
    // throws, there is no rewind.
    in.setPosition(start);
    return false;
}

void EntryCipher::decrypt_buff(std::span<std::uint8_t> bufptr)
{
    requireEntry("decrypt_buff");
    if (m_strength == 0) {
        // Uses whichever cipher the last header or password check set up.
        m_traditional.decrypt_buff(bufptr);
    } else {
        m_aes.aes_ctx_decrypt(bufptr);
    }
}

bool EntryCipher::checkAesAuthCode(std::span<const std::uint8_t> stored)
{
    // Finishing resets the entry even when the codes differ. A stored range of another length
    // never matches.
    const AesAuthCode computed = finishAesAuthCode();
    return detail::equalConstantTime(computed, stored);
}

bool EntryCipher::checkAesAuthCode(platform::Stream& in)
{
    // Checked before reading, so misuse consumes none of the stream.
    requireAes("AES authentication code");
    AesAuthCode stored{};
    readExactly(in, stored);
    return checkAesAuthCode(stored);
}

} // namespace archive::crypto
