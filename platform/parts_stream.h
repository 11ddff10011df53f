// SPDX-License-Identifier: GPL-3.0-or-later
// A read-only stream over the parts of a split backup (plain byte slices of
// one archive, named name.001, name.002, ...): the parts read one after the
// other as if they were joined, without joining them on disk.
#pragma once

#include "platform/stream.h"

#include <memory>
#include <string>
#include <vector>

namespace platform {

class PartsStream : public Stream {
public:
    // Opens every part for reading (EFOpenError when one cannot be opened).
    explicit PartsStream(std::vector<std::string> parts);

    std::size_t read(void* buffer, std::size_t count) override;
    // Refused: the parts are only read (EStreamError).
    std::size_t write(const void* buffer, std::size_t count) override;
    std::int64_t seek(std::int64_t offset, SeekOrigin origin) override;
    std::int64_t size() override { return m_size; }

    [[nodiscard]] const std::vector<std::string>& parts() const { return m_names; }

private:
    std::vector<std::string> m_names;
    std::vector<std::unique_ptr<FileStream>> m_files;
    std::vector<std::int64_t> m_start; // where each part begins in the joined stream
    std::int64_t m_size = 0;
    std::int64_t m_pos = 0;
};

} // namespace platform
