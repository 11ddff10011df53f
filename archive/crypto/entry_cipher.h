// SPDX-License-Identifier: GPL-3.0-or-later
// The encryption of the archive components: one EntryCipher per reader or
// writer instance, working on one entry at a time. It picks the traditional
// cipher (strength 0) or AES (strength 1..3) per entry and offers the steps
// the writer and the reader take around an entry's stored bytes.
//
// Writer, per protected entry (after the CRC pre-pass):
//   cipher.WriteEncryptionHeader(password, strength, checkWord, out);
//   for each block of stored bytes: cipher.encrypt_buff(block); write block;
//   if strength > 0: cipher.WriteAesAuthCode(out);
// Reader, per protected entry, positioned at the entry's data:
//   strength 0: ReadTraditionalHeader(password, in) == traditionalCheckByte(...)
//               (on failure the reader steps back 12 bytes and may retry)
//   strength>0: CheckAesPassword(password, strength, in)
//               (restores the position itself on failure)
//   then for each block read: cipher.decrypt_buff(block); decompress/copy;
//   if strength > 0: cipher.checkAesAuthCode(in) reads and compares the code.
// Compressed sizes: the encryption overhead is encryptionHeaderSize(s) bytes
// before the data and encryptionTrailerSize(s) bytes after it.
#pragma once

#include "archive/crypto/aes_context.h"
#include "archive/crypto/random_source.h"
#include "archive/crypto/salt_pool.h"
#include "archive/crypto/traditional_cipher.h"

#include "platform/stream.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace archive::crypto {

namespace detail {
class AesKeyPrefetcher;
struct PreparedAesKey;
} // namespace detail

// Strength 0 is the traditional cipher; 1..3 are AES-128/192/256, the values
// of TEncryptStrength.
[[nodiscard]] constexpr bool isEncryptStrength(int s) noexcept
{
    return s == 0 || isAesStrength(s);
}
// Bytes in front of the data: 12, or the AES salt plus the 2-byte verifier.
// Throws std::invalid_argument for a strength outside 0..3.
[[nodiscard]] std::size_t encryptionHeaderSize(int strength);
// Bytes behind the data: 0, or the 10-byte AES authentication code.
[[nodiscard]] std::size_t encryptionTrailerSize(int strength);
// False when an AES derivation would refuse the password (over 128 bytes);
// the writer can use it to reject such a password before anything is written.
[[nodiscard]] constexpr bool aesPasswordAcceptable(std::string_view password) noexcept
{
    return password.size() <= kAesMaxPasswordLength;
}

// The encryption of one entry's data on its own, apart from the EntryCipher
// that made it: its random bytes were drawn when it was made, so any thread
// may encipher the entry with it (one thread at a time), e.g. the worker that
// deflated the data. Wipes its keys on destruction.
class EntryEncryption {
public:
    ~EntryEncryption();
    EntryEncryption(const EntryEncryption&) = delete;
    EntryEncryption& operator=(const EntryEncryption&) = delete;

    [[nodiscard]] int strength() const noexcept { return m_strength; }
    // Starts the entry: its header bytes (encryptionHeaderSize). checkWord:
    // traditionalCheckWord() of the entry (unused for AES).
    [[nodiscard]] std::vector<std::uint8_t> begin(std::uint16_t checkWord);
    // Enciphers a block of the entry's stored bytes in place (after begin).
    void encrypt(std::span<std::uint8_t> block);
    // Ends the entry: the bytes behind the data (the AES code; nothing for
    // the traditional cipher).
    [[nodiscard]] std::vector<std::uint8_t> finish();

private:
    friend class EntryCipher;
    explicit EntryEncryption(int strength);

    int m_strength;
    bool m_begun = false;
    TraditionalCipher m_traditional; // keyed with the password
    std::array<std::uint8_t, kTraditionalHeaderSize - 2> m_random{};
    std::unique_ptr<AesContext> m_aes;
    std::vector<std::uint8_t> m_aesHeader; // salt and verifier
};

class EntryCipher {
public:
    // random supplies the traditional header bytes and the salt generator's
    // entropy; it must outlive the EntryCipher.
    explicit EntryCipher(RandomSource& random = osRandomSource());
    ~EntryCipher();
    EntryCipher(const EntryCipher&) = delete;
    EntryCipher& operator=(const EntryCipher&) = delete;

    // --- Writer -----------------------------------------------------------
    // Starts a protected entry and returns its header bytes: for strength 0
    // the enciphered 12-byte header (checkWord: traditionalCheckWord() of the
    // entry, CRC bits 16-31 for this writer); for AES the salt from a freshly
    // initialised salt generator followed by the verifier (checkWord unused).
    // Salts and keys of the coming AES entries (as many as planned, else a
    // few) are made ahead on a helper thread while this entry is compressed;
    // it touches nothing but its own copies and the random source.
    // Throws archive::EDADEveException when an AES password is over 128
    // bytes, std::invalid_argument for a strength outside 0..3, and what the
    // random source throws. After a throw no entry is in progress.
    [[nodiscard]] std::vector<std::uint8_t> makeEncryptionHeader(std::string_view password, int strength,
                                                                 std::uint16_t checkWord);
    // Announces count AES entries with this password and strength, so that
    // their salts and keys can be made ahead. Does nothing for strength 0 or
    // an unacceptable password; never throws (without a helper thread the
    // entries make their own keys).
    void planAesEntries(std::string_view password, int strength, std::size_t count) noexcept;
    // Drops keys made ahead and the password copy kept for them (the end of
    // a writer's run).
    void dropPlannedKeys() noexcept;
    // makeEncryptionHeader and writes the bytes to out. A short write raises
    // archive::ENotEnoughRoom.
    void WriteEncryptionHeader(std::string_view password, int strength, std::uint16_t checkWord, platform::Stream& out);
    // Enciphers a block of the entry's stored bytes in place.
    void encrypt_buff(std::span<std::uint8_t> buff);
    // The encryption of a writer's entry number `sequence` (numbers count
    // from 0 after restartSequence). Entries draw their random bytes (the
    // traditional header's, or their AES salt and key) in the order of their
    // numbers, whichever thread asks first and whether or not an entry takes
    // its own: entry n gets the same bytes from a given random source with
    // any number of threads. A number asked for again (an entry written
    // anew) gets fresh bytes. Thread-safe. Throws as makeEncryptionHeader.
    [[nodiscard]] std::unique_ptr<EntryEncryption> sequencedEncryption(std::size_t sequence, std::string_view password,
                                                                       int strength);
    // An encryption with fresh random bytes, outside the numbered sequence.
    // Thread-safe.
    [[nodiscard]] std::unique_ptr<EntryEncryption> newEncryption(std::string_view password, int strength);
    // Bytes drawn for numbers below `sequence` that were never taken are
    // dropped (the writer has passed those entries).
    void forgetSequenceBefore(std::size_t sequence) noexcept;
    // Starts the numbering anew and drops what was drawn ahead.
    void restartSequence() noexcept;
    // From now on random bytes come from random (it must outlive the cipher
    // or the next call); keys made ahead are dropped. Not during a run.
    void useRandomSource(RandomSource& random);
    // AES only, after the last block: the 10-byte authentication code. Ends
    // the entry.
    [[nodiscard]] AesAuthCode finishAesAuthCode();
    // finishAesAuthCode and writes the code to out (short write: ENotEnoughRoom).
    void WriteAesAuthCode(platform::Stream& out);

    // --- Reader -----------------------------------------------------------
    // Traditional header check on 12 bytes already read: returns the
    // deciphered byte 11 (compare with traditionalCheckByte()); the key state
    // is then ready for the entry's data.
    [[nodiscard]] std::uint8_t DecryptHeaderByte(std::string_view password, const DecryptHeaderType& dh);
    // The same for 12 bytes given by address (e.g. from GetDecryptHeaderPtr).
    [[nodiscard]] std::uint8_t DecryptHeaderByteByPtr(std::string_view password, const std::uint8_t* dh);
    // Reads the 12 header bytes from in and returns DecryptHeaderByte. The
    // caller adjusts the entry's compressed size and, on a failed check,
    // steps back 12 bytes. Too few bytes raise archive::EFatalUnzipError.
    [[nodiscard]] std::uint8_t ReadTraditionalHeader(std::string_view password, platform::Stream& in);
    // AES password check on the salt and verifier already read
    // (encryptionHeaderSize(strength) bytes, else std::invalid_argument).
    // True when the verifier matches; the context is then ready for the data.
    // False for a wrong password, a password over 128 bytes or a strength
    // outside 1..3 (such an entry cannot be deciphered).
    [[nodiscard]] bool CheckAesPassword(std::string_view password, int strength,
                                        std::span<const std::uint8_t> saltAndVerifier);
    // Reads salt and verifier from in and checks them. On success in stands
    // behind the verifier; on failure it is back where it was (for a strength
    // outside 1..3 nothing is read). Too few bytes raise EFatalUnzipError.
    [[nodiscard]] bool CheckAesPassword(std::string_view password, int strength, platform::Stream& in);
    // Deciphers a block of the entry's stored bytes in place.
    void decrypt_buff(std::span<std::uint8_t> bufptr);
    // AES only, after the last block: true when stored equals the computed
    // code (compared in constant time). Ends the entry.
    [[nodiscard]] bool checkAesAuthCode(std::span<const std::uint8_t> stored);
    // Reads the 10 stored bytes from in and checks them (EFatalUnzipError
    // when fewer are left).
    [[nodiscard]] bool checkAesAuthCode(platform::Stream& in);

    // --- State ------------------------------------------------------------
    // Strength of the entry in progress, or -1 when none is.
    [[nodiscard]] int strength() const noexcept { return m_strength; }
    // Ends the entry in progress and wipes its keys.
    void reset() noexcept;

    // encrypt_buff/decrypt_buff/the AES code steps without an entry in
    // progress (or the code steps on a traditional entry) throw
    // std::logic_error.

private:
    [[nodiscard]] std::vector<std::uint8_t> newSalt(int strength);
    // Random bytes of one entry as drawn in sequence.
    struct Drawn {
        int strength = -1;
        std::array<std::uint8_t, kTraditionalHeaderSize - 2> random{};
        std::unique_ptr<detail::PreparedAesKey> key;
        Drawn();
        Drawn(Drawn&&) noexcept;
        Drawn& operator=(Drawn&&) noexcept;
        ~Drawn();
    };
    // Draws one entry's bytes; called with m_drawMutex held.
    [[nodiscard]] Drawn drawLocked(std::string_view password, int strength);
    void planLocked(std::string_view password, int strength, std::size_t count) noexcept;
    [[nodiscard]] std::unique_ptr<EntryEncryption> encryptionOf(Drawn drawn, std::string_view password);

    void requireEntry(const char* step) const;
    void requireAes(const char* step) const;

    SerializedRandomSource m_random; // shared with the helper thread
    TraditionalCipher m_traditional;
    AesContext m_aes;
    int m_strength = -1;
    std::unique_ptr<detail::AesKeyPrefetcher> m_prefetcher;
    // Guards the prefetcher and the sequence: entries are set up on other
    // threads as well.
    std::mutex m_drawMutex;
    std::size_t m_nextDrawn = 0;          // the next number to draw for
    std::map<std::size_t, Drawn> m_drawn; // drawn and not yet taken
};

} // namespace archive::crypto
