// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/random.h"

#include "platform/errors.h"

#include <sys/random.h>

#include <cerrno>

namespace platform {

void fillRandom(std::span<std::uint8_t> buffer)
{
    std::size_t done = 0;
    while (done < buffer.size()) {
        // getrandom delivers at most 32 MiB per call and may be interrupted.
        const ssize_t got = ::getrandom(buffer.data() + done, buffer.size() - done, 0);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            const int error = errno;
            throw Exception("Cannot read the system's random generator: " + errnoText(error));
        }
        done += static_cast<std::size_t>(got);
    }
}

} // namespace platform
