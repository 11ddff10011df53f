// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/parts_stream.h"

#include "platform/errors.h"

#include <algorithm>

namespace platform {

// Opens the parts in the given order; each part starts where the sizes before it end. Sizes 100, 0
// and 50 give starts 0, 100 and 100, and a total size of 150.
PartsStream::PartsStream(std::vector<std::string> parts) : m_names(std::move(parts))
{
    for (const std::string& name : m_names) {
        m_files.push_back(std::make_unique<FileStream>(name, fmOpenRead | fmShareDenyWrite));
        m_start.push_back(m_size);
        m_size += m_files.back()->size();
    }
}

std::size_t PartsStream::read(void* buffer, std::size_t count)
{
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::size_t done = 0;
    while (done < count && m_pos < m_size) {
        // The part that holds m_pos: the last one starting at or before it.
        const auto next = std::upper_bound(m_start.begin(), m_start.end(), m_pos);
        // upper_bound passes over parts of size zero. With starts 0, 100, 100 and m_pos 100 it
        // returns the end, so part is 2, the last of the parts sharing that start. m_start[0] is 0
        // and seek keeps m_pos at 0 or more, so next is never the first entry.
        const auto part = static_cast<std::size_t>(next - m_start.begin()) - 1;
        const std::int64_t partEnd = part + 1 < m_start.size() ? m_start[part + 1] : m_size;
        // want stops at the part's end, so one readAt never crosses into the next part; the next
        // pass of the loop continues in the following part.
        const auto want =
            static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(count - done), partEnd - m_pos));
        const std::size_t got =
            m_files[part]->readAt(out + done, want, static_cast<std::uint64_t>(m_pos - m_start[part]));
        if (got == 0) {
            break; // a part shrank since it was opened
        }
        done += got;
        m_pos += static_cast<std::int64_t>(got);
    }
    return done;
}

std::size_t PartsStream::write(const void*, std::size_t)
{
    throw EStreamError("The parts of a split archive are read only");
}

std::int64_t PartsStream::seek(std::int64_t offset, SeekOrigin origin)
{
    switch (origin) {
    case soBeginning:
        m_pos = offset;
        break;
    case soCurrent:
        m_pos += offset;
        break;
    case soEnd:
        m_pos = m_size + offset;
        break;
    }
    // A position below zero becomes 0; a position past the end is kept, and read then returns 0.
    m_pos = std::max<std::int64_t>(m_pos, 0);
    return m_pos;
}

} // namespace platform
