// SPDX-License-Identifier: GPL-3.0-or-later
// Enumerations shared by the reader, the writer and the application, and the
// cancel/pause flags that the engine polls between blocks of work.
#pragma once

#include "archive/format/errors.h"

#include <chrono>
#include <functional>
#include <thread>

namespace archive {

// Why a file or entry was left out (OnSkippingFile). Values 0..7.
enum TSkipReason {
    srBadPassword,
    srNoOverwrite,
    srFileOpenError,
    srCreateError,
    srExcludeList,
    srArchiveBitNotSet,
    srNoFileToFreshen,
    srSkippedInStartZip,
    srLinkToFolder, // a link to a folder inside a walked folder: not followed, not saved
    srDanglingLink, // a link to nothing inside a walked folder: nothing to save
};

// How the writer treats a file that matches an existing entry.
enum TZipAction {
    zaUpdate,  // replace the entry when the file is newer
    zaReplace, // always replace
    zaFreshen, // like zaUpdate, and add no file that has no entry yet
};

// Cancel and pause requests of a running operation. The application sets them
// (from its message hook, e.g. a cancel button); the engine polls them.
struct OperationFlags {
    bool cancel = false;
    bool pause = false;
};

// The engine's poll point between blocks of work: runs the message hook (if
// any), and while paused keeps running it until the pause ends. A cancel
// request is cleared and raises EUserCanceled "User Aborted Operation".
// Without a hook a pause cannot be lifted, so it is not waited for.
inline void pollOperation(OperationFlags& flags, const std::function<void()>& processMessages)
{
    if (processMessages) {
        processMessages();
        while (flags.pause && !flags.cancel) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            processMessages();
        }
    }
    if (flags.cancel) {
        flags.cancel = false;
        throw EUserCanceled("User Aborted Operation");
    }
}

} // namespace archive
