// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/reader/detail/decode_ahead.h"

#include "archive/format/crc32.h"
#include "archive/format/zip_records.h"
#include "platform/errors.h"
#include "platform/stream.h"

#include <libdeflate.h>

#include <chrono>

namespace archive::reader {

namespace {

constexpr std::chrono::milliseconds PollInterval{20};

struct Decompressor {
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    ~Decompressor() { libdeflate_free_decompressor(d); }
    Decompressor() = default;
    Decompressor(const Decompressor&) = delete;
    Decompressor& operator=(const Decompressor&) = delete;
};

} // namespace

std::optional<std::size_t> inflateWhole(const std::uint8_t* data, std::size_t size, std::uint8_t* out, std::size_t room)
{
    thread_local Decompressor decompressor;
    if (decompressor.d == nullptr) {
        return std::nullopt;
    }
    std::size_t made = 0;
    const libdeflate_result rc =
        libdeflate_deflate_decompress_ex(decompressor.d, data, size, out, room, nullptr, &made);
    if (rc != LIBDEFLATE_SUCCESS) {
        return std::nullopt;
    }
    return made;
}

namespace {

// Reads, inflates and checks one entry (on a worker).
std::optional<DecodeAhead::Decoded> decode(const platform::FileStream& archive, const DecodeAhead::Candidate& c)
{
    std::uint8_t raw[format::local_file_header::Size];
    format::local_file_header local;
    if (archive.readAt(raw, sizeof raw, c.offset) != sizeof raw || !format::parseLocalHeader(raw, local)) {
        return std::nullopt;
    }
    const std::uint64_t dataOffset =
        c.offset + sizeof raw + std::uint64_t{local.filename_length} + local.extra_field_length;
    std::vector<std::uint8_t> packed(static_cast<std::size_t>(c.compressedSize));
    if (archive.readAt(packed.data(), packed.size(), dataOffset) != packed.size()) {
        return std::nullopt;
    }
    DecodeAhead::Decoded d;
    if (c.method == 0) {
        if (c.compressedSize != c.uncompressedSize) {
            return std::nullopt;
        }
        d.data = std::move(packed);
    } else {
        // One byte of room more than stated, so that data making more show.
        d.data.resize(static_cast<std::size_t>(c.uncompressedSize) + 1);
        const auto made = inflateWhole(packed.data(), packed.size(), d.data.data(), d.data.size());
        if (!made || *made != c.uncompressedSize) {
            return std::nullopt;
        }
        d.data.resize(*made);
    }
    d.crcState = format::crc32Update(format::Crc32Begin, d.data.data(), d.data.size());
    if (format::crc32Finish(d.crcState) != c.crc32) {
        return std::nullopt;
    }
    return d;
}

} // namespace

DecodeAhead::DecodeAhead(format::WorkerPool& pool, const std::string& archiveName, std::vector<Candidate> candidates,
                         std::size_t budget)
{
    // One handle for all workers: they read with pread, which moves no
    // shared position. Without it every entry is left to the run.
    std::shared_ptr<const platform::FileStream> archive;
    try {
        archive =
            std::make_shared<const platform::FileStream>(archiveName, platform::fmOpenRead | platform::fmShareDenyNone);
    } catch (const platform::EStreamError&) {
        candidates.assign(candidates.size(), Candidate{});
    }
    auto shared = std::make_shared<const std::vector<Candidate>>(std::move(candidates));
    m_ahead = std::make_unique<format::OrderedAhead<Decoded>>(
        pool, shared->size(), budget,
        [shared](std::size_t i) -> std::optional<std::size_t> {
            const Candidate& c = (*shared)[i];
            if (!c.wanted) {
                return std::nullopt;
            }
            return static_cast<std::size_t>(c.uncompressedSize);
        },
        [shared, archive](std::size_t i) { return decode(*archive, (*shared)[i]); });
}

DecodeAhead::~DecodeAhead() = default;

void DecodeAhead::start()
{
    m_ahead->start();
}

std::optional<DecodeAhead::Decoded> DecodeAhead::take(std::size_t index, const std::function<void()>& poll)
{
    return m_ahead->take(index, PollInterval, poll);
}

} // namespace archive::reader
