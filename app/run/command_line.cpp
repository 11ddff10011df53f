// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/run/command_line.h"

#include <QFileInfo>

#include <array>
#include <utility>

namespace app {

namespace {

// True only for an existing regular file, so a folder with a matching name never counts as a found
// profile.
bool isFile(const QString& path)
{
    return QFileInfo(path).isFile();
}

// fileName with its extension replaced (the extension starts at the last "."
// of the part after the last "/").
QString withExtension(const QString& fileName, const QString& extension)
{
    // For "a.b/profil" the slash gives nameStart 4 and the last dot is at 1, which lies before the
    // name, so the result is "a.b/profil.kst". For "daten/x.txt" the dot at 7 is in the name,
    // giving "daten/x.kst". Without a "/", nameStart is 0 and the whole text is the name.
    const qsizetype nameStart = fileName.lastIndexOf(QLatin1Char('/')) + 1;
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    return (dot >= nameStart ? fileName.left(dot) : fileName) + extension;
}

} // namespace

CommandSwitch MatchSwitch(const QString& parameter)
{
    // A lone "/" or "\" and any parameter with another first character match nothing.
    if (parameter.size() < 2 || (parameter[0] != QLatin1Char('/') && parameter[0] != QLatin1Char('\\'))) {
        return CommandSwitch::None;
    }
    // Upper-casing makes "/p:x" and "/P:x" equal. No table entry is a prefix of another, so at
    // most one entry can match.
    const QString rest = parameter.mid(1).toUpper();
    static const std::array<std::pair<const char*, CommandSwitch>, 7> switches = {{
        {"P:", CommandSwitch::Profile},
        {"R:", CommandSwitch::Restore},
        {"S", CommandSwitch::AutoStart},
        {"X", CommandSwitch::AutoClose},
        {"F", CommandSwitch::HideProgressDialog},
        {"L", CommandSwitch::HideEraseConfirmation},
        {"Q", CommandSwitch::Quiet},
    }};
    for (const auto& [text, result] : switches) {
        if (rest.startsWith(QLatin1String(text))) {
            return result;
        }
    }
    return CommandSwitch::None;
}

QString ProfileParameterFile(const QString& parameter)
{
    // Drops the sign, the letter and the colon: "/p:daten" gives "daten", and "/P:" alone gives
    // "".
    return parameter.mid(3);
}

ProfileLookup LookUpProfile(const QString& file, const QString& settingsFolder, const QString& programFolder)
{
    ProfileLookup lookup;
    lookup.path = withExtension(file, QStringLiteral(".kst"));
    // Whether the path is relative is judged on the file as written, but existence is tested on
    // the ".kst" path. A hit is made absolute against the current folder.
    if (QFileInfo(file).isRelative() && isFile(lookup.path)) {
        lookup.path = QFileInfo(lookup.path).absoluteFilePath();
        lookup.found = true;
        return lookup;
    }
    // A file with a folder part, absolute or relative, keeps the ".kst" path and is only tested
    // there. A bare name not found in settingsFolder is left as the programFolder path, so path
    // then names the last place tried.
    if (!file.contains(QLatin1Char('/'))) {
        lookup.path = settingsFolder + file;
        if (!isFile(lookup.path)) {
            lookup.path = programFolder + file;
        }
    }
    lookup.found = isFile(lookup.path);
    return lookup;
}

QString ProfileNotFoundText(const QString& file)
{
    return QStringLiteral("Die Profildatei %1 wurde nicht gefunden.").arg(file);
}

QString UnknownSwitchText(const QString& parameter)
{
    return QStringLiteral("Unbekannter Schalter \"%1\". Erlaubt sind /P:Datei, /S, /X, /F, /L, /Q und /R:Archiv "
                          "(auch mit \"\\\" statt \"/\").")
        .arg(parameter);
}

} // namespace app
