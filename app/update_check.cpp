// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/update_check.h"

#include <QLatin1StringView>
#include <QRegularExpression>
#include <QStringList>
#include <QXmlStreamReader>

namespace app {

QString UpdateCheckFailedText()
{
    return QStringLiteral("Die Prüfung konnte nicht durchgeführt werden!");
}

QString UpdateFailureText(UpdateFailure reason, int httpStatus)
{
    QString why;
    switch (reason) {
    case UpdateFailure::NoConnection:
        why = QStringLiteral("Keine Verbindung zum Server.");
        break;
    case UpdateFailure::InsecureServer:
        why = QStringLiteral("Keine sichere Verbindung zum Server: sein Zertifikat ist nicht vertrauenswürdig.");
        break;
    case UpdateFailure::TimedOut:
        why = QStringLiteral("Der Server hat nicht rechtzeitig geantwortet.");
        break;
    case UpdateFailure::HttpError:
        why = QStringLiteral("Der Server hat die Anfrage abgelehnt (HTTP-Status %1).").arg(httpStatus);
        break;
    case UpdateFailure::NotUnderstood:
        why = QStringLiteral("Die Antwort des Servers wurde nicht verstanden.");
        break;
    }
    // The general failure line comes first and the reason follows on its own line; HttpError with
    // status 404, for example, puts "(HTTP-Status 404)" at the end of the second line.
    return UpdateCheckFailedText() + QLatin1Char('\n') + why;
}

QString NoNewVersionText()
{
    return QStringLiteral("Es ist keine neue Version verfügbar!");
}

QString NewVersionText()
{
    return QStringLiteral("Es ist eine neue Programmversion verfügbar!");
}

PadDocument ReadPadDocument(const QByteArray& document)
{
    // The leading "/" would give an empty first name, which SkipEmptyParts drops, so path holds
    // the three element names from the root down.
    const QStringList path = QString::fromLatin1(PadVersionPath).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QXmlStreamReader xml(document);
    QStringList open; // names of the elements from the root to the current one
    std::optional<QString> found;
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement:
            open.append(xml.name().toString());
            // Comparing the whole stack with path matches only an element at exactly that depth
            // under that root, and !found keeps the first match while later ones are read past.
            if (!found && open == path) {
                found = xml.readElementText(QXmlStreamReader::IncludeChildElements);
                // readElementText consumes the element's end tag, so no EndElement event follows
                // for it and its name is popped here instead.
                open.removeLast();
            }
            break;
        case QXmlStreamReader::EndElement:
            open.removeLast();
            break;
        default:
            break;
        }
    }
    // The whole document must be well-formed, also after the element.
    if (xml.hasError()) {
        // A default PadDocument has wellFormed false and no version, even when the element was
        // read before the error.
        return PadDocument{};
    }
    // found stays nullopt when the document is well-formed but has no such element.
    return PadDocument{true, found};
}

std::optional<QList<quint32>> VersionParts(const QString& text)
{
    static const QRegularExpression version(
        QStringLiteral("\\A *([0-9]{1,9})(?:\\.([0-9]{1,9}))?(?:\\.([0-9]{1,9}))? *\\z"));
    const QRegularExpressionMatch match = version.match(text);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    QList<quint32> parts;
    for (int group = 1; group <= 3; ++group) {
        // A missing part counts as 0: "4.5" is "4.5.0".
        parts.append(match.hasCaptured(group) ? match.captured(group).toUInt() : 0U);
    }
    // The list always has three entries, so two lists compare part by part.
    return parts;
}

QString LocalVersionLabel(const QString& productVersion)
{
    // The label is returned unchanged; CompareVersions later ignores anything after its first
    // blank.
    return productVersion;
}

std::optional<UpdateVerdict> CompareVersions(const QString& localLabel, const QString& published)
{
    const std::optional<QList<quint32>> server = VersionParts(published);
    if (!server) {
        return std::nullopt;
    }
    const qsizetype blank = localLabel.indexOf(QLatin1Char(' '));
    const std::optional<QList<quint32>> local = VersionParts(blank < 0 ? localLabel : localLabel.left(blank));
    if (!local) {
        return std::nullopt;
    }
    // QList compares element by element: [4,10,0] against [4,9,0] first differs at the second
    // part, and 10 > 9 gives NoNewVersion. Equal lists also give NoNewVersion.
    return *local >= *server ? UpdateVerdict::NoNewVersion : UpdateVerdict::NewVersion;
}

} // namespace app
