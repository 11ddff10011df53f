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
    const QStringList path = QString::fromLatin1(PadVersionPath).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QXmlStreamReader xml(document);
    QStringList open; // names of the elements from the root to the current one
    std::optional<QString> found;
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement:
            open.append(xml.name().toString());
            if (!found && open == path) {
                found = xml.readElementText(QXmlStreamReader::IncludeChildElements);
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
        return PadDocument{};
    }
    return PadDocument{true, found};
}

std::optional<double> VersionNumber(const QString& text)
{
    static const QRegularExpression number(
        QStringLiteral("\\A *[+-]?(?:[0-9]+(?:\\.[0-9]*)?|\\.[0-9]+)(?:[eE][+-]?[0-9]+)? *\\z"));
    if (!number.match(text).hasMatch()) {
        return std::nullopt;
    }
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok) {
        return std::nullopt; // out of range
    }
    return value;
}

QString LocalVersionLabel(const QString& productVersion)
{
    static const QRegularExpression threeParts(QStringLiteral("\\A([0-9]+\\.[0-9]+)(?:\\.[0-9]+)+\\z"));
    const QRegularExpressionMatch match = threeParts.match(productVersion);
    return match.hasMatch() ? match.captured(1) : productVersion;
}

std::optional<UpdateVerdict> CompareVersions(const QString& localLabel, const QString& published)
{
    const std::optional<double> server = VersionNumber(published);
    if (!server) {
        return std::nullopt;
    }
    const qsizetype blank = localLabel.indexOf(QLatin1Char(' '));
    const std::optional<double> local = VersionNumber(blank < 0 ? localLabel : localLabel.left(blank));
    if (!local) {
        return std::nullopt;
    }
    return *local >= *server ? UpdateVerdict::NoNewVersion : UpdateVerdict::NewVersion;
}

} // namespace app
