// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/profile/ini_file.h"

#include "app/app_error.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#include <algorithm>

namespace app {

namespace {

QByteArray nameBytes(const QString& name)
{
    // Names are matched as UTF-8 bytes, and IniDocument ignores case only for ASCII letters, so
    // other letters must match in case.
    return name.toUtf8();
}

// The locale's short date format with a four-digit year: a two-digit year
// cannot be read back unambiguously ("01.02.25" would become 1925).
QString fourDigitYearFormat(const QString& format)
{
    QString result = format;
    // The lookarounds replace only a lone "yy": "dd.MM.yy" becomes "dd.MM.yyyy", and "yyyy" stays
    // unchanged.
    result.replace(QRegularExpression(QStringLiteral("(?<!y)yy(?!y)")), QStringLiteral("yyyy"));
    return result;
}

} // namespace

TvelIniFile::TvelIniFile(QString fileName, QLocale locale)
    : m_fileName(std::move(fileName)), m_locale(std::move(locale))
{
}

IniDocument TvelIniFile::load() const
{
    // Inside a batch, reads see the batched document, including changes not yet written.
    if (m_batch) {
        return *m_batch;
    }
    QFile file(m_fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        // A missing or unreadable file reads as an empty document, so every read falls back to its
        // default.
        return IniDocument();
    }
    return IniDocument::parse(file.readAll());
}

IniDocument TvelIniFile::loadForWrite() const
{
    if (m_batch) {
        return *m_batch;
    }
    QFile file(m_fileName);
    // A missing file starts empty. An existing file that cannot be read throws, because storing an
    // empty document would replace its contents with the new key alone.
    if (!file.exists()) {
        return IniDocument();
    }
    if (!file.open(QIODevice::ReadOnly)) {
        throw EIniWriteError(QStringLiteral("In %1 kann nicht geschrieben werden").arg(m_fileName));
    }
    return IniDocument::parse(file.readAll());
}

void TvelIniFile::store(const IniDocument& document)
{
    // Inside a batch, storing only replaces the shared copy and marks it changed; the file is
    // written later by Batch::commit.
    if (m_batch) {
        *m_batch = document;
        m_batchChanged = true;
        return;
    }
    const QString failure = QStringLiteral("In %1 kann nicht geschrieben werden").arg(m_fileName);
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed or
    // cancelled write leaves the old file whole. The file is limited to owner read and write
    // before any bytes are written.
    QSaveFile file(m_fileName);
    if (!file.open(QIODevice::WriteOnly)) {
        throw EIniWriteError(failure);
    }
    const QByteArray bytes = document.serialize();
    const bool written =
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) && file.write(bytes) == bytes.size();
    if (!written) {
        file.cancelWriting();
        throw EIniWriteError(failure);
    }
    if (!file.commit()) {
        throw EIniWriteError(failure);
    }
}

// Only a Batch created while none is active loads the document. Nested ones share that document
// and do nothing on commit or destruction. If loadForWrite throws, no batch begins.
TvelIniFile::Batch::Batch(TvelIniFile& ini) : m_ini(ini), m_outer(!ini.m_batch)
{
    if (m_outer) {
        ini.m_batch = ini.loadForWrite();
        ini.m_batchChanged = false;
    }
}

TvelIniFile::Batch::~Batch()
{
    // An outer batch destroyed without commit discards every change made during it.
    if (m_outer) {
        m_ini.m_batch.reset();
    }
}

void TvelIniFile::Batch::commit()
{
    if (!m_outer || !m_ini.m_batch) {
        return;
    }
    // The batch is cleared before store so that store writes the file instead of the batch copy.
    // If store throws, the changes are lost and the batch is over. A later commit or the
    // destructor finds no batch and does nothing.
    const IniDocument document = std::move(*m_ini.m_batch);
    m_ini.m_batch.reset();
    if (m_ini.m_batchChanged) {
        m_ini.store(document);
    }
}

namespace {

// A stored value as text: UTF-8 decoded, whole whatever its length (a cut
// value would silently name another folder or file).
QString decodeValue(const QByteArray& bytes)
{
    return QString::fromUtf8(bytes);
}

} // namespace

std::optional<QString> TvelIniFile::rawValue(const QString& section, const QString& key) const
{
    const std::optional<QByteArray> bytes = load().value(nameBytes(section), nameBytes(key));
    if (!bytes) {
        return std::nullopt;
    }
    return decodeValue(*bytes);
}

QString TvelIniFile::readString(const QString& section, const QString& key, const QString& defaultValue) const
{
    return rawValue(section, key).value_or(defaultValue);
}

bool TvelIniFile::parseInteger(const QString& text, int& value)
{
    bool ok = false;
    int parsed = 0;
    if (text.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive)) {
        const QString digits = text.mid(2);
        // Only hex digits may follow the prefix. "0x10" gives 16, and a value beyond 32 bits fails
        // toUInt.
        const bool plainDigits = !digits.isEmpty() && std::all_of(digits.cbegin(), digits.cend(), [](QChar c) {
            return c.isDigit() || (c.toLower() >= QLatin1Char('a') && c.toLower() <= QLatin1Char('f'));
        });
        const uint unsignedValue = plainDigits ? digits.toUInt(&ok, 16) : 0U;
        parsed = static_cast<int>(unsignedValue); // "0xFFFFFFFF" is -1, as a 32-bit value
    } else {
        // Every other text is read as a decimal int; "12abc" fails.
        parsed = text.toInt(&ok, 10);
    }
    if (ok) {
        value = parsed;
    }
    return ok;
}

bool TvelIniFile::readBool(const QString& section, const QString& key, bool defaultValue) const
{
    int value = 0;
    const std::optional<QString> text = rawValue(section, key);
    if (!text || !parseInteger(*text, value)) {
        return defaultValue;
    }
    // Any nonzero integer reads as true. Text that does not parse, such as "yes", gives the
    // default.
    return value != 0;
}

int TvelIniFile::readInteger(const QString& section, const QString& key, int defaultValue) const
{
    int value = defaultValue;
    const std::optional<QString> text = rawValue(section, key);
    if (!text || !parseInteger(*text, value)) {
        return defaultValue;
    }
    return value;
}

QString TvelIniFile::formatDate(const QDate& date) const
{
    return m_locale.toString(date, fourDigitYearFormat(m_locale.dateFormat(QLocale::ShortFormat)));
}

QDate TvelIniFile::parseDate(const QString& text) const
{
    const QString shortFormat = m_locale.dateFormat(QLocale::ShortFormat);
    // The four-digit format is tried first. The locale's own short format follows, and its
    // two-digit year (25 read as 1925) is moved into this century, but only when that format
    // really has one. ISO dates are accepted last.
    QDate date = m_locale.toDate(text, fourDigitYearFormat(shortFormat));
    if (date.isValid()) {
        return date;
    }
    date = m_locale.toDate(text, shortFormat);
    if (date.isValid() && date.year() < 2000 && fourDigitYearFormat(shortFormat) != shortFormat) {
        date = date.addYears(100); // a two-digit year means this century
    }
    if (date.isValid()) {
        return date;
    }
    return QDate::fromString(text, Qt::ISODate);
}

QDate TvelIniFile::readDate(const QString& section, const QString& key, const QDate& defaultValue) const
{
    const std::optional<QString> text = rawValue(section, key);
    if (!text) {
        return defaultValue;
    }
    const QDate date = parseDate(*text);
    return date.isValid() ? date : defaultValue;
}

bool TvelIniFile::valueExists(const QString& section, const QString& key) const
{
    return load().value(nameBytes(section), nameBytes(key)).has_value();
}

bool TvelIniFile::sectionExists(const QString& section) const
{
    return load().sectionExists(nameBytes(section));
}

void TvelIniFile::writeString(const QString& section, const QString& key, const QString& value)
{
    // Each write loads, changes and stores the whole file. Inside a Batch it only changes the
    // shared copy.
    IniDocument document = loadForWrite();
    document.setValue(nameBytes(section), nameBytes(key), IniDocument::encodeValue(value.toUtf8()));
    store(document);
}

void TvelIniFile::writeBool(const QString& section, const QString& key, bool value)
{
    writeString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void TvelIniFile::writeInteger(const QString& section, const QString& key, int value)
{
    writeString(section, key, QString::number(value));
}

void TvelIniFile::writeDate(const QString& section, const QString& key, const QDate& value)
{
    writeString(section, key, formatDate(value));
}

void TvelIniFile::eraseSection(const QString& section)
{
    // A missing file is not created just to erase nothing. The file is stored only when the
    // section existed.
    if (!QFileInfo::exists(m_fileName)) {
        return;
    }
    IniDocument document = loadForWrite();
    if (document.eraseSection(nameBytes(section))) {
        store(document);
    }
}

QStringList TvelIniFile::readNumberedValues(const QString& section) const
{
    QStringList values;
    for (const QByteArray& bytes : load().numberedValues(nameBytes(section))) {
        values.append(decodeValue(bytes));
    }
    return values;
}

void TvelIniFile::writeNumberedValues(const QString& section, const QStringList& values)
{
    IniDocument document = loadForWrite();
    QByteArrayList rawValues;
    rawValues.reserve(values.size());
    for (const QString& value : values) {
        rawValues.append(IniDocument::encodeValue(value.toUtf8()));
    }
    // An empty list removes the section entirely. Each value is encoded on its own, so a line
    // break inside it becomes a blank.
    document.replaceNumberedSection(nameBytes(section), rawValues);
    store(document);
}

} // namespace app
