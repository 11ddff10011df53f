// SPDX-License-Identifier: GPL-3.0-or-later
// OpenSSL libcrypto behind the small interface of detail/primitives.h. This is
// the only file of the engine that includes OpenSSL headers.
#include "archive/crypto/detail/primitives.h"
#include "archive/crypto/detail/sha1_lanes.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/sha.h>

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace archive::crypto::detail {

namespace {

// Every library call that reports failure ends here, giving std::runtime_error with the step
// named, e.g. "libcrypto: HMAC update failed".
[[noreturn]] void libraryFailure(const char* what)
{
    throw std::runtime_error(std::string("libcrypto: ") + what + " failed");
}

// Picks the ECB cipher by key length: 16, 24 and 32 bytes map to AES-128, -192 and -256; any other
// length throws before the library is touched.
const EVP_CIPHER* aesEcbCipher(std::size_t keyLength)
{
    switch (keyLength) {
    case 16:
        return EVP_aes_128_ecb();
    case 24:
        return EVP_aes_192_ecb();
    case 32:
        return EVP_aes_256_ecb();
    default:
        throw std::invalid_argument("AES key of " + std::to_string(keyLength) + " bytes (16, 24 or 32 expected)");
    }
}

} // namespace

void secureWipe(void* data, std::size_t size) noexcept
{
    // Null or empty ranges are skipped, so callers may wipe empty buffers without checks.
    if (data != nullptr && size != 0) {
        OPENSSL_cleanse(data, size);
    }
}

bool equalConstantTime(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) noexcept
{
    // Only the contents are compared in constant time; differing lengths return at once, and two
    // empty ranges are equal.
    if (a.size() != b.size()) {
        return false;
    }
    return a.empty() || CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// --- AES-GCM -----------------------------------------------------------------

namespace {

// Frees the context when the unique_ptr leaves scope, including when intSize or libraryFailure
// throws partway through.
struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

// EVP update calls take int lengths, so anything above INT_MAX is refused instead of being
// truncated by the cast.
int intSize(std::size_t size)
{
    if (size > static_cast<std::size_t>(INT_MAX)) {
        throw std::invalid_argument("AES-GCM input too large");
    }
    return static_cast<int>(size);
}

void requireGcmKey(std::span<const std::uint8_t> key, std::size_t textSize, std::size_t otherSize)
{
    // Only AES-256 is used, and ciphertext and plaintext have the same length in GCM.
    if (key.size() != 32 || textSize != otherSize) {
        throw std::invalid_argument("AES-256-GCM needs a 32-byte key and equal text sizes");
    }
}

} // namespace

void aes256GcmSeal(std::span<const std::uint8_t> key, std::span<const std::uint8_t, 12> nonce,
                   std::span<const std::uint8_t> associated, std::span<const std::uint8_t> plain,
                   std::span<std::uint8_t> cipher, std::span<std::uint8_t, 16> tag)
{
    requireGcmKey(key, plain.size(), cipher.size());
    CipherContext context(EVP_CIPHER_CTX_new());
    int length = 0;
    // The order is required by EVP: choose the cipher, set the 12-byte nonce length, then key and
    // nonce, then the associated data (null output), the text, the final step and only after that
    // the tag.
    const bool ok =
        context && EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, 12, nullptr) == 1 &&
        EVP_EncryptInit_ex(context.get(), nullptr, nullptr, key.data(), nonce.data()) == 1 &&
        EVP_EncryptUpdate(context.get(), nullptr, &length, associated.data(), intSize(associated.size())) == 1 &&
        EVP_EncryptUpdate(context.get(), cipher.data(), &length, plain.data(), intSize(plain.size())) == 1 &&
        EVP_EncryptFinal_ex(context.get(), cipher.data() + length, &length) == 1 &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, 16, tag.data()) == 1;
    if (!ok) {
        libraryFailure("AES-GCM encryption");
    }
}

bool aes256GcmOpen(std::span<const std::uint8_t> key, std::span<const std::uint8_t, 12> nonce,
                   std::span<const std::uint8_t> associated, std::span<const std::uint8_t> cipher,
                   std::span<const std::uint8_t, 16> tag, std::span<std::uint8_t> plain)
{
    requireGcmKey(key, cipher.size(), plain.size());
    CipherContext context(EVP_CIPHER_CTX_new());
    if (!context) {
        libraryFailure("AES-GCM decryption");
    }
    // The tag is copied into a local array because the control call takes a non-const pointer.
    std::array<std::uint8_t, 16> expected{};
    std::copy(tag.begin(), tag.end(), expected.begin());
    int length = 0;
    int finalLength = 0;
    // Setting the expected tag must precede DecryptFinal, which returns 1 only when the computed
    // tag matches; any failing step, a wrong tag included, yields false.
    return EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
           EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, 12, nullptr) == 1 &&
           EVP_DecryptInit_ex(context.get(), nullptr, nullptr, key.data(), nonce.data()) == 1 &&
           EVP_DecryptUpdate(context.get(), nullptr, &length, associated.data(), intSize(associated.size())) == 1 &&
           EVP_DecryptUpdate(context.get(), plain.data(), &length, cipher.data(), intSize(cipher.size())) == 1 &&
           EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, 16, expected.data()) == 1 &&
           EVP_DecryptFinal_ex(context.get(), plain.data() + length, &finalLength) == 1;
}

// --- AES ---------------------------------------------------------------------

struct AesBlockEncryptor::Context {
    // May be null; the constructor checks it, and freeing a null context is harmless.
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    ~Context() { EVP_CIPHER_CTX_free(ctx); }
};

AesBlockEncryptor::AesBlockEncryptor(std::span<const std::uint8_t> key) : m_context(std::make_unique<Context>())
{
    // Throws for a bad key length before any key is loaded.
    const EVP_CIPHER* cipher = aesEcbCipher(key.size());
    // Padding is switched off so that every update returns exactly the bytes given, which
    // encryptBlocks relies on.
    if (m_context->ctx == nullptr || EVP_EncryptInit_ex(m_context->ctx, cipher, nullptr, key.data(), nullptr) != 1 ||
        EVP_CIPHER_CTX_set_padding(m_context->ctx, 0) != 1) {
        libraryFailure("AES key set-up");
    }
}

AesBlockEncryptor::~AesBlockEncryptor() = default;

void AesBlockEncryptor::encryptBlocks(std::span<const std::uint8_t> in, std::span<std::uint8_t> out)
{
    // Whole blocks only, since with padding off a partial block would be held back inside the
    // context.
    if (in.size() != out.size() || in.size() % kAesBlockSize != 0) {
        throw std::invalid_argument("AES block encryption needs equal ranges of whole blocks");
    }
    // EVP takes int lengths; large ranges go in slices.
    constexpr std::size_t kSlice = std::size_t{1} << 20;
    // Slices of 1 MiB keep each length within int; e.g. 2.5 MiB runs as 1, 1 and 0.5 MiB at
    // offsets 0, 1 Mi and 2 Mi.
    for (std::size_t done = 0; done < in.size(); done += kSlice) {
        const std::size_t n = std::min(kSlice, in.size() - done);
        int produced = 0;
        if (EVP_EncryptUpdate(m_context->ctx, out.data() + done, &produced, in.data() + done, static_cast<int>(n)) !=
                1 ||
            static_cast<std::size_t>(produced) != n) {
            libraryFailure("AES block encryption");
        }
    }
}

// --- HMAC-SHA1 -----------------------------------------------------------------

struct HmacSha1::Context {
    // The fetch may fail; ctx is then left null, which begin checks.
    EVP_MAC* mac = EVP_MAC_fetch(nullptr, OSSL_MAC_NAME_HMAC, nullptr);
    EVP_MAC_CTX* ctx = mac != nullptr ? EVP_MAC_CTX_new(mac) : nullptr;
    ~Context()
    {
        EVP_MAC_CTX_free(ctx);
        EVP_MAC_free(mac);
    }
};

// The library context is fetched on the first begin(): most readers and
// writers never see an AES entry, and the fetch is costly.
HmacSha1::HmacSha1() = default;

HmacSha1::~HmacSha1() = default;

void HmacSha1::begin(std::span<const std::uint8_t> key)
{
    // A mutable array because the parameter constructor takes char*; the digest is passed on every
    // init.
    char digestName[] = "SHA1";
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digestName, 0),
        OSSL_PARAM_construct_end(),
    };
    // A null key would mean "keep the previous key" to EVP_MAC_init.
    static const std::uint8_t kNoKey = 0;
    const std::uint8_t* keyBytes = key.empty() ? &kNoKey : key.data();
    // The context is built only once and reused for later keys.
    if (m_context == nullptr) {
        auto context = std::make_unique<Context>();
        if (context->ctx == nullptr) {
            libraryFailure("HMAC set-up");
        }
        m_context = std::move(context);
    }
    // A pointer to a zero byte with size 0 stands for an empty key.
    if (EVP_MAC_init(m_context->ctx, keyBytes, key.size(), params) != 1) {
        libraryFailure("HMAC key set-up");
    }
    // Unlocks update and finish; finish clears it again, so each digest needs a new begin.
    m_started = true;
}

void HmacSha1::update(std::span<const std::uint8_t> data)
{
    if (!m_started) {
        throw std::logic_error("HMAC update before begin");
    }
    // Empty data is skipped without calling the library.
    if (!data.empty() && EVP_MAC_update(m_context->ctx, data.data(), data.size()) != 1) {
        libraryFailure("HMAC update");
    }
}

Sha1Digest HmacSha1::finish()
{
    if (!m_started) {
        throw std::logic_error("HMAC finish before begin");
    }
    m_started = false;
    Sha1Digest digest{};
    std::size_t length = 0;
    // Output is checked to be a full 20-byte digest.
    if (EVP_MAC_final(m_context->ctx, digest.data(), &length, digest.size()) != 1 || length != digest.size()) {
        libraryFailure("HMAC finish");
    }
    return digest;
}

void pbkdf2HmacSha256(std::string_view password, std::span<const std::uint8_t> salt, unsigned iterations,
                      std::span<std::uint8_t> out)
{
    // Every count is narrowed to int for PKCS5_PBKDF2_HMAC, so larger values are refused instead
    // of wrapping; zero iterations is refused as well.
    if (iterations == 0 || iterations > static_cast<unsigned>(INT_MAX) || password.size() > INT_MAX ||
        salt.size() > INT_MAX || out.size() > INT_MAX) {
        throw std::invalid_argument("pbkdf2HmacSha256: a size or the iteration count is out of range");
    }
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(),
                          static_cast<int>(salt.size()), static_cast<int>(iterations), EVP_sha256(),
                          static_cast<int>(out.size()), out.data()) != 1) {
        libraryFailure("PKCS5_PBKDF2_HMAC");
    }
}

// --- PBKDF2 --------------------------------------------------------------------

// PBKDF2 is the per-entry cost of AES: 1000 iterations of HMAC-SHA1 for every
// 20 bytes of key material. Going through the generic HMAC interface costs
// far more than the two SHA-1 compressions an iteration needs, so the inner
// and outer key states are computed once and every iteration runs exactly
// two compressions on single padded blocks (the message of each is 20 bytes
// behind a 64-byte key block: 84 bytes = 672 bits).
namespace {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

// Holds the HMAC inner and outer SHA-1 states after their key block; both are wiped when it leaves
// scope since they are derived from the password.
struct HmacStates {
    SHA_CTX inner{};
    SHA_CTX outer{};
    ~HmacStates()
    {
        OPENSSL_cleanse(&inner, sizeof inner);
        OPENSSL_cleanse(&outer, sizeof outer);
    }
};

// Big-endian store, e.g. 1 gives bytes 00 00 00 01, the form of the PBKDF2 block counter and of
// SHA-1 digest words.
void storeBe32(std::uint8_t* p, std::uint32_t v)
{
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

// Host word to big-endian memory order and back.
constexpr std::uint32_t toBigEndian(std::uint32_t v)
{
    // A byte swap is its own inverse, so the same call converts in both directions; on big-endian
    // hosts it does nothing.
    if constexpr (std::endian::native == std::endian::little) {
        return __builtin_bswap32(v);
    }
    return v;
}

// The five chaining words as big-endian bytes, which is the SHA-1 digest when the state has just
// finished a padded block.
void digestOf(const SHA_CTX& c, std::uint8_t* out)
{
    // Word stores: this runs twice per PBKDF2 iteration.
    const std::uint32_t words[5] = {toBigEndian(c.h0), toBigEndian(c.h1), toBigEndian(c.h2), toBigEndian(c.h3),
                                    toBigEndian(c.h4)};
    std::memcpy(out, words, sizeof words);
}

void keyStates(std::string_view password, HmacStates& st)
{
    // An HMAC key longer than one block is replaced by its SHA-1; shorter keys are zero-padded to
    // 64 bytes.
    std::array<std::uint8_t, kSha1BlockSize> key{};
    if (password.size() > kSha1BlockSize) {
        SHA1(reinterpret_cast<const unsigned char*>(password.data()), password.size(), key.data());
    } else {
        std::copy(password.begin(), password.end(), key.begin());
    }
    std::array<std::uint8_t, kSha1BlockSize> pad{};
    for (std::size_t i = 0; i < pad.size(); ++i) {
        pad[i] = static_cast<std::uint8_t>(key[i] ^ 0x36);
    }
    // Absorbing exactly one 64-byte block runs one compression, so the chaining words of each
    // state are the keyed starting point that every later HMAC reuses.
    SHA1_Init(&st.inner);
    SHA1_Update(&st.inner, pad.data(), pad.size());
    for (std::size_t i = 0; i < pad.size(); ++i) {
        pad[i] = static_cast<std::uint8_t>(key[i] ^ 0x5c);
    }
    SHA1_Init(&st.outer);
    SHA1_Update(&st.outer, pad.data(), pad.size());
    OPENSSL_cleanse(key.data(), key.size());
    OPENSSL_cleanse(pad.data(), pad.size());
}

// The five chaining words of a SHA-1 state.
using ChainState = std::array<std::uint32_t, 5>;

ChainState chainOf(const SHA_CTX& c)
{
    return {c.h0, c.h1, c.h2, c.h3, c.h4};
}

// The 20-byte digest form of chaining words, and back.
void storeWords(const ChainState& words, std::uint8_t* out)
{
    for (std::size_t k = 0; k < words.size(); ++k) {
        storeBe32(out + 4 * k, words[k]);
    }
}

// Reads five big-endian words, the inverse of storeWords.
ChainState loadWords(const std::uint8_t* in)
{
    ChainState words{};
    for (std::size_t k = 0; k < words.size(); ++k) {
        std::uint32_t be = 0;
        std::memcpy(&be, in + 4 * k, 4);
        words[k] = toBigEndian(be);
    }
    return words;
}

// One compression of block from state, the digest (big-endian) written over
// the first 20 bytes of block.
void compressInto(SHA_CTX& work, const ChainState& state, std::array<std::uint8_t, kSha1BlockSize>& block)
{
    // Only the chaining words are set; SHA1_Transform uses nothing else of the context.
    work.h0 = state[0];
    work.h1 = state[1];
    work.h2 = state[2];
    work.h3 = state[3];
    work.h4 = state[4];
    SHA1_Transform(&work, block.data());
    // The result overwrites bytes 0..19 only, so the padding in bytes 20..63 stays valid and the
    // block is ready as the next message.
    digestOf(work, block.data());
}

// The iterations after U1 of one chain through the library's compression
// function (for processors without AVX-512).
void iterateChain(const ChainState& inner, const ChainState& outer, ChainState& u, ChainState& t, unsigned steps)
{
    // Padding of a 20-byte message behind one 64-byte block: 0x80, zeros,
    // and the bit length 672 (0x2A0) in the last two bytes.
    std::array<std::uint8_t, kSha1BlockSize> block{};
    // The block holds U(i); the inner compression turns it into the inner hash, and the outer one
    // turns that into U(i+1), both in place.
    storeWords(u, block.data());
    // 0x80 follows the 20 message bytes directly at index 20.
    block[kSha1DigestSize] = 0x80;
    block[kSha1BlockSize - 2] = 0x02;
    block[kSha1BlockSize - 1] = 0xA0;
    SHA_CTX work{};
    for (unsigned i = 0; i < steps; ++i) {
        compressInto(work, inner, block);
        compressInto(work, outer, block);
        // T accumulates the XOR of every U, which is the PBKDF2 output block.
        t[0] ^= work.h0;
        t[1] ^= work.h1;
        t[2] ^= work.h2;
        t[3] ^= work.h3;
        t[4] ^= work.h4;
    }
    // u is read back so the caller holds the last U after the steps.
    u = loadWords(block.data());
    OPENSSL_cleanse(&work, sizeof work);
    OPENSSL_cleanse(block.data(), block.size());
}

#pragma GCC diagnostic pop

} // namespace

void pbkdf2HmacSha1(std::string_view password, std::span<const std::uint8_t> salt, unsigned iterations,
                    std::span<std::uint8_t> out, bool useVectorUnit)
{
    // One salt and one output handled as a batch of one.
    const std::span<const std::uint8_t> salts[] = {salt};
    const std::span<std::uint8_t> outs[] = {out};
    pbkdf2HmacSha1Batch(password, salts, iterations, outs, useVectorUnit);
}

void pbkdf2HmacSha1Batch(std::string_view password, std::span<const std::span<const std::uint8_t>> salts,
                         unsigned iterations, std::span<const std::span<std::uint8_t>> outs, bool useVectorUnit)
{
    // Iterations of at least 1 are required, since iterations - 1 steps follow U1 below.
    if (salts.size() != outs.size() || password.size() > INT_MAX || iterations == 0 || iterations > INT_MAX) {
        throw std::invalid_argument("PBKDF2 arguments out of range");
    }
    for (std::size_t j = 0; j < salts.size(); ++j) {
        if (salts[j].size() > INT_MAX || outs[j].size() > INT_MAX) {
            throw std::invalid_argument("PBKDF2 arguments out of range");
        }
    }
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    HmacStates st;
    keyStates(password, st);
    const ChainState inner = chainOf(st.inner);
    const ChainState outer = chainOf(st.outer);
    // Every 20-byte block of every output is a chain of its own: U1 from the
    // salt and the block index, then the iterations.
    struct Chain {
        std::size_t output;
        std::size_t offset;
    };
    std::vector<Chain> chains;
    // An output of 32 bytes gives chains at offsets 0 and 20; an empty output gives none and is
    // left untouched.
    for (std::size_t j = 0; j < outs.size(); ++j) {
        for (std::size_t at = 0; at < outs[j].size(); at += kSha1DigestSize) {
            chains.push_back({j, at});
        }
    }
    std::vector<ChainState> u(chains.size());
    std::vector<ChainState> t(chains.size());
    std::array<std::uint8_t, kSha1DigestSize> digest{};
    for (std::size_t k = 0; k < chains.size(); ++k) {
        const std::span<const std::uint8_t> salt = salts[chains[k].output];
        std::uint8_t counter[4];
        // Block indices count from 1: offset 20 gives counter 2.
        storeBe32(counter, static_cast<std::uint32_t>(chains[k].offset / kSha1DigestSize + 1));
        // U1 is a full HMAC from the saved key states, since salt and counter have arbitrary
        // length and need the library's own padding.
        SHA_CTX c = st.inner;
        SHA1_Update(&c, salt.data(), salt.size());
        SHA1_Update(&c, counter, sizeof counter);
        SHA1_Final(digest.data(), &c);
        c = st.outer;
        SHA1_Update(&c, digest.data(), digest.size());
        SHA1_Final(digest.data(), &c);
        OPENSSL_cleanse(&c, sizeof c);
        u[k] = loadWords(digest.data());
        // T starts at U1, so one iteration yields U1 itself.
        t[k] = u[k];
    }
    // The lane routine advances all chains together; otherwise each chain runs on its own through
    // the library's compression.
    if (useVectorUnit && sha1LanesAvailable()) {
        hmacSha1IterateLanes(inner, outer, u, t, iterations - 1);
    } else {
        for (std::size_t k = 0; k < chains.size(); ++k) {
            iterateChain(inner, outer, u[k], t[k], iterations - 1);
        }
    }
    for (std::size_t k = 0; k < chains.size(); ++k) {
        storeWords(t[k], digest.data());
        const std::span<std::uint8_t> out = outs[chains[k].output];
        // The last chain may be partial: for 32 bytes the chain at offset 20 copies 12 bytes.
        const std::size_t take = std::min(kSha1DigestSize, out.size() - chains[k].offset);
        std::copy_n(digest.begin(), take, out.begin() + static_cast<std::ptrdiff_t>(chains[k].offset));
    }
#pragma GCC diagnostic pop
    // U, T and the digest depend on the password and are wiped before returning.
    OPENSSL_cleanse(u.data(), u.size() * sizeof(ChainState));
    OPENSSL_cleanse(t.data(), t.size() * sizeof(ChainState));
    OPENSSL_cleanse(digest.data(), digest.size());
}

// --- SHA-1 compression -----------------------------------------------------------

void sha1Compress(Sha1State& state, std::span<const std::uint8_t, kSha1BlockSize> block)
{
    // SHA1_Transform is deprecated in OpenSSL 3 but it is the library's only
    // way to run the compression function on a chosen state.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    SHA_CTX ctx{};
    // Only the compression function runs here, with no padding or length, so the caller supplies
    // complete blocks.
    ctx.h0 = state[0];
    ctx.h1 = state[1];
    ctx.h2 = state[2];
    ctx.h3 = state[3];
    ctx.h4 = state[4];
    SHA1_Transform(&ctx, block.data());
#pragma GCC diagnostic pop
    state = {ctx.h0, ctx.h1, ctx.h2, ctx.h3, ctx.h4};
    // The local copy of the state is wiped after it is stored back.
    OPENSSL_cleanse(&ctx, sizeof ctx);
}

} // namespace archive::crypto::detail
