// SPDX-License-Identifier: GPL-3.0-or-later
// Texts between the application and the engine: the application keeps paths
// and messages as QString, the engine and the platform layer as UTF-8 byte
// strings; their exceptions carry English texts, the application's German ones
// (engine_messages.h turns the English ones into German).
#pragma once

#include "app/app_error.h"
#include "app/engine_messages.h"
#include "platform/paths.h"

#include <QString>

#include <exception>
#include <string>

namespace app {

[[nodiscard]] inline std::string toBytes(const QString& text)
{
    return text.toStdString();
}

[[nodiscard]] inline QString fromBytes(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The folder part of a path, ending in "/" ("" when it has none).
[[nodiscard]] inline QString folderOf(const QString& path)
{
    return path.left(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// path with its extension replaced ("/a/b.zip", ".exe" -> "/a/b.exe").
[[nodiscard]] inline QString withExtension(const QString& path, const std::string& extension)
{
    return fromBytes(platform::changeFileExt(toBytes(path), extension));
}

// The message of an exception as the user sees it: the application's own
// text, or the engine's in German.
[[nodiscard]] inline QString errorText(const std::exception& error)
{
    return EngineErrorText(error);
}

} // namespace app
