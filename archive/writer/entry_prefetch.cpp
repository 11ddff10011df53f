// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/writer/entry_prefetch.h"

#include "archive/crypto/sealed_box.h"
#include "platform/stream.h"

#include <algorithm>

namespace archive::writer {

namespace {

// Reads one file whole, checks and deflates it (on a worker).
std::optional<PreparedData> prepare(const EntryPrefetcher::Candidate& c, int level, std::uint32_t openMode)
{
    platform::FileStream file(c.path, openMode);
    // Room for the gathered size and one byte more, so that growth shows; a
    // file that grew gets more room, up to one byte past a whole buffer.
    std::vector<std::uint8_t> data;
    std::size_t have = 0;
    std::size_t room = static_cast<std::size_t>(c.size) + 1;
    for (;;) {
        data.resize(room);
        const std::size_t got = file.read(data.data() + have, room - have);
        have += got;
        if (got == 0 || have > WholeBufferLimit) {
            break;
        }
        if (have == room) {
            room = std::min(room * 2, WholeBufferLimit + 1);
        }
    }
    if (have > WholeBufferLimit) {
        return std::nullopt; // grew past a buffer: the run streams it
    }
    data.resize(have);
    return prepareWhole(std::move(data), c.deflate, threadWholeDeflater(level));
}

// The encryption settings the tasks share; the password copy is wiped at the end.
struct KeptEncryption {
    EntryPrefetcher::Encryption encryption;
    explicit KeptEncryption(EntryPrefetcher::Encryption e) : encryption(std::move(e)) {}
    KeptEncryption(const KeptEncryption&) = delete;
    KeptEncryption& operator=(const KeptEncryption&) = delete;
    ~KeptEncryption()
    {
        std::string& password = encryption.password;
        crypto::wipeSecret(std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(password.data()), password.size()));
    }
};

} // namespace

EntryPrefetcher::EntryPrefetcher(WorkerPool& pool, std::vector<Candidate> candidates, int level, std::uint32_t openMode,
                                 std::size_t budget, Encryption encryption)
{
    auto shared = std::make_shared<const std::vector<Candidate>>(std::move(candidates));
    std::shared_ptr<const KeptEncryption> crypt;
    if (encryption.cipher != nullptr) {
        crypt = std::make_shared<const KeptEncryption>(std::move(encryption));
    }
    m_ahead = std::make_unique<concurrency::OrderedAhead<PreparedData>>(
        pool, shared->size(), budget,
        [shared](std::size_t i) -> std::optional<std::size_t> {
            const Candidate& c = (*shared)[i];
            if (c.path.empty() || c.size > WholeBufferLimit) {
                return std::nullopt;
            }
            return static_cast<std::size_t>(c.size);
        },
        [shared, level, openMode, crypt](std::size_t i, const std::atomic<bool>&) {
            std::optional<PreparedData> data = prepare((*shared)[i], level, openMode);
            if (data && crypt) {
                const EntryPrefetcher::Encryption& e = crypt->encryption;
                encryptPrepared(*data, *e.cipher->sequencedEncryption(i, e.password, e.strength));
            }
            return data;
        });
}

EntryPrefetcher::~EntryPrefetcher() = default;

void EntryPrefetcher::start()
{
    m_ahead->start();
}

std::optional<PreparedData> EntryPrefetcher::take(std::size_t index, const std::function<void()>& poll)
{
    return m_ahead->take(index, poll);
}

} // namespace archive::writer
