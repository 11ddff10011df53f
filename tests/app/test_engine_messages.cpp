// SPDX-License-Identifier: GPL-3.0-or-later
// The engine's messages in German: every text the engine and the platform
// layer raise or hand to the message hook, with its variable parts, comes
// out German; an unknown text gets the German frame; a German text is kept.
#include "app/app_error.h"
#include "app/engine_messages.h"
#include "app/engine_strings.h"
#include "archive/format/errors.h"
#include "archive/format/message_texts.h"
#include "platform/errors.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <new>

namespace {

using namespace app;

// English words that the engine's texts use and no German sentence does.
const QStringList englishWords = {
    QStringLiteral("the"),      QStringLiteral("of"),       QStringLiteral("to"),      QStringLiteral("is"),
    QStringLiteral("not"),      QStringLiteral("cannot"),   QStringLiteral("cant"),    QStringLiteral("file"),
    QStringLiteral("folder"),   QStringLiteral("error"),    QStringLiteral("user"),    QStringLiteral("write"),
    QStringLiteral("read"),     QStringLiteral("archive"),  QStringLiteral("disk"),    QStringLiteral("entry"),
    QStringLiteral("stream"),   QStringLiteral("seek"),     QStringLiteral("open"),    QStringLiteral("create"),
    QStringLiteral("be"),       QStringLiteral("for"),      QStringLiteral("on"),      QStringLiteral("from"),
    QStringLiteral("only"),     QStringLiteral("too"),      QStringLiteral("large"),   QStringLiteral("than"),
    QStringLiteral("would"),    QStringLiteral("must"),     QStringLiteral("part"),    QStringLiteral("parts"),
    QStringLiteral("offset"),   QStringLiteral("header"),   QStringLiteral("short"),   QStringLiteral("ends"),
    QStringLiteral("early"),    QStringLiteral("canceled"), QStringLiteral("aborted"), QStringLiteral("valid"),
    QStringLiteral("no"),       QStringLiteral("space"),    QStringLiteral("denied"),  QStringLiteral("such"),
    QStringLiteral("device"),   QStringLiteral("please"),   QStringLiteral("insert"),  QStringLiteral("replace"),
    QStringLiteral("existing"), QStringLiteral("range"),    QStringLiteral("memory"),  QStringLiteral("room"),
    QStringLiteral("list"),
};

// The English words left in a German text once the variable parts (names,
// paths) given are taken out.
QStringList englishLeftIn(QString text, const QStringList& variableParts)
{
    // Each variable part is removed wherever it occurs, so English words inside names, paths or
    // examples do not count against the German text.
    for (const QString& part : variableParts) {
        text.remove(part);
    }
    QStringList found;
    // The word pattern knows only ASCII letters, so German words with umlauts split apart:
    // "größer" yields "gr" and "er", neither of which is listed. The list is lowercase, hence
    // toLower.
    static const QRegularExpression word(QStringLiteral("[A-Za-z]+"));
    for (auto it = word.globalMatch(text); it.hasNext();) {
        const QString w = it.next().captured().toLower();
        if (englishWords.contains(w)) {
            found.append(w);
        }
    }
    return found;
}

// A row's pattern as a regular expression: its holes "{}", "{r}" and "{n}"
// as captures, the rest literal.
QRegularExpression patternOf(const archive::GermanMessage& row)
{
    // Matches the three hole forms "{}", "{n}" and "{r}", and nothing else in braces.
    static const QRegularExpression hole(QStringLiteral(R"(\{[nr]?\})"));
    const QString pattern = QString::fromUtf8(row.pattern);
    QString expression;
    qsizetype at = 0;
    for (auto it = hole.globalMatch(pattern); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        // The text between holes is escaped, so characters such as "(" or "." in a pattern match
        // literally.
        expression += QRegularExpression::escape(pattern.mid(at, match.capturedStart() - at));
        // "{n}" accepts only an optional minus and digits, while "{}" and "{r}" take any text. A
        // pattern "a {n} b" thus matches "a -3 b" with the capture "-3", but not "a x b".
        expression += match.captured() == QStringLiteral("{n}") ? QStringLiteral("(-?\\d+)") : QStringLiteral("(.*)");
        at = match.capturedEnd();
    }
    expression += QRegularExpression::escape(pattern.mid(at));
    // Anchoring makes the whole example match, not just a part. DotMatchesEverything lets a "(.*)"
    // hole span line breaks.
    return QRegularExpression(QRegularExpression::anchoredPattern(expression),
                              QRegularExpression::DotMatchesEverythingOption);
}

// Whether the row's hole number index (from 1) is a system reason ("{r}").
bool holeIsReason(const archive::GermanMessage& row, int index)
{
    // Holes are counted in the order they appear, from 1, matching the capture numbers of
    // patternOf. An index beyond the last hole gives false.
    static const QRegularExpression hole(QStringLiteral(R"(\{[nr]?\})"));
    int seen = 0;
    for (auto it = hole.globalMatch(QString::fromUtf8(row.pattern)); it.hasNext();) {
        const QString found = it.next().captured();
        if (++seen == index) {
            return found == QStringLiteral("{r}");
        }
    }
    return false;
}

// Each row of the table turns its example into German, through its own row.
TEST(EngineMessages, EveryRowTurnsItsExampleIntoGerman)
{
    // The lower bound keeps an empty or truncated table from letting the loop pass without
    // checking anything.
    ASSERT_GE(archive::GermanMessages().size(), 60U);
    for (const archive::GermanMessage& row : archive::GermanMessages()) {
        SCOPED_TRACE(row.example);
        const QString german = EngineMessageText(row.example);
        // The first 20 characters of the unknown-message frame serve as its mark. A row whose
        // example starts with them fell through to the frame instead of its own row.
        EXPECT_FALSE(german.startsWith(UnknownEngineMessageText(QString()).left(20))) << german.toStdString();
        EXPECT_NE(german, QString::fromUtf8(row.example));
        // The example is trimmed before matching, so surrounding whitespace in the example does
        // not break the anchored pattern.
        const QRegularExpressionMatch match = patternOf(row).match(QString::fromUtf8(row.example).trimmed());
        ASSERT_TRUE(match.hasMatch()) << "the example is a text of its row";
        // Capture 0 is the whole match and is dropped; only the holes are variable parts.
        QStringList parts = match.capturedTexts().mid(1);
        EXPECT_EQ(englishLeftIn(german, parts), QStringList{}) << german.toStdString();
        // Names, paths and numbers are kept; system reasons become German.
        for (int i = 1; i <= match.lastCapturedIndex(); ++i) {
            // Only names, paths and numbers must appear unchanged in the German text. Reason holes
            // are exempt because their English system text is replaced by German.
            const bool reason = holeIsReason(row, i);
            if (!reason) {
                EXPECT_TRUE(german.contains(match.captured(i))) << german.toStdString();
            }
        }
    }
}

// The engine's exceptions as the engine raises them, by type and text.
TEST(EngineMessages, EveryEngineExceptionReachesTheUserInGerman)
{
    using Make = std::function<std::unique_ptr<std::exception>()>;
    // make stores a copy of the exception and returns a factory for a new heap object of the same
    // concrete type. decltype(error) keeps that type, so errorText sees the real dynamic type
    // through std::exception&.
    const auto make = [](auto error) -> Make { return [error] { return std::make_unique<decltype(error)>(error); }; };
    const std::string path = "/daten/sicherung.zip";
    // The C library's own text for ENOSPC, appended the way the platform layer builds its
    // messages.
    const std::string full = platform::errnoText(ENOSPC);
    struct Case {
        Make error;
        const char* german;
    };
    // The same English text leads to the same German text for different types (ENotAZipFile and
    // EBadZipFile). EBadZipFile with a different text reaches a row of its own that keeps the name
    // and both numbers. Platform errors keep the quoted path and get a German reason. A text that
    // is already German (EListError) or an AppError's own text passes unchanged.
    const Case cases[] = {
        {make(archive::EUserCanceled("User Aborted Operation")), "Der Vorgang wurde abgebrochen."},
        {make(archive::EUserCanceled("User canceled Zip operation")), "Der Vorgang wurde abgebrochen."},
        {make(archive::EUserCanceled("User canceled loading new disk.")),
         "Der Vorgang wurde abgebrochen: es wurde kein weiterer Datenträger eingelegt."},
        {make(archive::ECanceledUnzipToBuffer("User canceled Buffered Memory UnZip")),
         "Das Entpacken in den Arbeitsspeicher wurde abgebrochen."},
        {make(archive::ENotAZipFile("Not a valid zip file!")), "Die Datei ist kein gültiges ZIP-Archiv."},
        {make(archive::EBadZipFile("Not a valid zip file!")), "Die Datei ist kein gültiges ZIP-Archiv."},
        {make(archive::EIncompleteZip("Incomplete Zip File")),
         "Das ZIP-Archiv ist unvollständig: Teile eines mehrteiligen Archivs fehlen."},
        {make(archive::EFatalUnzipError("Premature end of file reached")), "Das Archiv endet vorzeitig."},
        {make(archive::ECantWriteUCF("Cant write uncompressed file")),
         "Die entpackte Datei kann nicht geschrieben werden."},
        {make(archive::EBiggerThanUncompressed("File is larger than uncompressed size!")),
         "Die Datei ist größer als ihre im Archiv angegebene Größe."},
        {make(archive::ENotEnoughRoom("Not enough room to write archive")),
         "Nicht genug Platz, um das Archiv zu schreiben."},
        {make(archive::EDADEveException("Updating a multi-part archive is not supported: " + path)),
         "Ein mehrteiliges Archiv kann nicht aktualisiert werden: /daten/sicherung.zip"},
        {make(archive::EBadZipFile("Data of a/b.txt ends early (3 of 9 bytes)")),
         "Die Daten von a/b.txt im bisherigen Archiv enden vorzeitig (3 von 9 Bytes)."},
        {make(platform::EFCreateError("Cannot create file \"" + path + "\". " + full, ENOSPC)),
         "Die Datei „/daten/sicherung.zip“ kann nicht erstellt werden: Kein Platz mehr auf dem Datenträger"},
        {make(platform::EFOpenError("Cannot open file \"" + path + "\". " + platform::errnoText(EACCES), EACCES)),
         "Die Datei „/daten/sicherung.zip“ kann nicht geöffnet werden: Zugriff verweigert"},
        {make(platform::EStreamError("Write error in \"" + path + "\". " + platform::errnoText(EIO), EIO)),
         "Fehler beim Schreiben von „/daten/sicherung.zip“: Ein-/Ausgabefehler"},
        {make(platform::EStreamError("Stream read error")), "Fehler beim Lesen des Datenstroms."},
        {make(archive::EListError("Listenindex überschreitet das Maximum (7)")),
         "Listenindex überschreitet das Maximum (7)"},
        {make(archive::EZCompressionError(-3)), "Fehler beim Komprimieren oder Entpacken der Daten (zlib-Code -3)."},
        {make(std::bad_alloc()), "Nicht genügend Arbeitsspeicher."},
        {make(AppError(QStringLiteral("Eigener Text der Anwendung."))), "Eigener Text der Anwendung."},
    };
    for (const Case& c : cases) {
        // Each case builds a new exception, so no case sees an object another case used.
        const std::unique_ptr<std::exception> error = c.error();
        SCOPED_TRACE(error->what());
        EXPECT_EQ(errorText(*error), QString::fromUtf8(c.german));
    }
}

// Every text the engine's and the platform layer's sources raise or hand to
// the message hook begins like a text the table knows (or is German): a new
// English message fails here until it has its German row.
TEST(EngineMessages, EveryMessageInTheSourcesHasItsGermanRow)
{
    // Captures the first string literal after "throw" of a type beginning with E (optionally
    // namespaced) and "(", or after "HandleMessage(" and one argument. Escaped characters are
    // allowed inside the literal. Only the literal's start is captured, not any text appended to
    // it, which is why rows are matched by prefix below.
    static const QRegularExpression raised(QStringLiteral(
        R"~((?:throw\s+(?:platform::|archive::)?E[A-Za-z]*\s*\(|HandleMessage\(\s*\w+\s*,)\s*"((?:[^"\\]|\\.)*)")~"));
    QStringList literals;
    for (const char* folder : {"archive", "platform"}) {
        QDirIterator files(QStringLiteral(KASTELLO_SOURCE_DIR "/") + QLatin1String(folder),
                           {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
            const QString source = QString::fromUtf8(file.readAll());
            for (auto it = raised.globalMatch(source); it.hasNext();) {
                QString literal = it.next().captured(1);
                // The \n and \" escapes are undone so the literal reads as it does at run time;
                // other escapes stay as written.
                literal.replace(QStringLiteral("\\n"), QStringLiteral("\n"))
                    .replace(QStringLiteral("\\\""), QStringLiteral("\""));
                literals.append(literal);
            }
        }
    }
    // The lower bound fails the test when the source folder was not found, rather than passing
    // with nothing to check.
    ASSERT_GE(literals.size(), 50) << "the sources were found";
    for (const QString& literal : literals) {
        SCOPED_TRACE(literal.toStdString());
        // A literal counts as known when EngineMessageText returns it unchanged, as it does for
        // German text, or when some row's example begins with it.
        bool known = EngineMessageText(literal.toStdString()) == literal; // German already
        for (const archive::GermanMessage& row : archive::GermanMessages()) {
            known = known || QString::fromUtf8(row.example).startsWith(literal);
        }
        EXPECT_TRUE(known) << "no row of the table begins like this engine text";
    }
}

TEST(EngineMessages, UnknownTextsGetAGermanFrameAndGermanOnesAreKept)
{
    // Unknown English text is shown inside the German frame, and an empty text gets the frame's
    // variant without text. German texts come back unchanged, with or without a final period.
    struct Case {
        const char* text;
        const char* shown;
    };
    const Case cases[] = {
        {"decodeLegacy: method 3 is not a legacy method",
         "Ein unerwarteter Fehler ist aufgetreten (Meldung des Archivmoduls: decodeLegacy: method 3 is not a legacy "
         "method)."},
        {"", "Ein unerwarteter Fehler ist aufgetreten (Meldung des Archivmoduls: ohne Text)."},
        {"Das zentrale Verzeichnis fehlt.", "Das zentrale Verzeichnis fehlt."},
        {"Name enthält Steuerzeichen", "Name enthält Steuerzeichen"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(EngineMessageText(c.text), QString::fromUtf8(c.shown));
    }
    // SystemReasonText turns the C library's English reason into German. An unknown reason is
    // kept, quoted, inside a German frame.
    EXPECT_EQ(SystemReasonText(QString::fromStdString(platform::errnoText(ENOSPC))),
              QStringLiteral("Kein Platz mehr auf dem Datenträger"));
    EXPECT_EQ(SystemReasonText(QStringLiteral("Unheard-of condition")),
              QStringLiteral("Systemmeldung „Unheard-of condition“"));
    // Cancelling is recognised by the exception type.
    EXPECT_TRUE(IsUserCancel(archive::EUserCanceled("User Aborted Operation")));
    EXPECT_FALSE(IsUserCancel(archive::ENotAZipFile("Not a valid zip file!")));
}

// The one table from errno to German: the errors users meet by name, the
// rest by a sentence with the number; the C library's English text of a
// value comes out as the same German text.
TEST(EngineMessages, ErrnoValuesHaveGermanReasons)
{
    // Named values map to a German word, and the others to a sentence with the number. Every row
    // below 4000 is also checked as a round trip: errnoText and then errnoOfText must give the
    // value back, and SystemReasonText of the English text must give the same German text. The
    // 4000 row is excluded from that by the < 4000 test.
    const struct {
        int errnoValue;
        const char* german;
    } cases[] = {
        {ENOSPC, "Kein Platz mehr auf dem Datenträger"},
        {EROFS, "Dateisystem nur lesbar"},
        {EACCES, "Zugriff verweigert"},
        {EPERM, "Keine Berechtigung"},
        {ENOENT, "Datei oder Ordner nicht vorhanden"},
        {ENAMETOOLONG, "Dateiname zu lang"},
        {EDQUOT, "Speicherkontingent überschritten"},
        {EIO, "Ein-/Ausgabefehler"},
        {EFBIG, "Datei zu groß"},
        {EHWPOISON, "Systemfehler Nummer 133"},
        {4000, "Systemfehler Nummer 4000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.errnoValue);
        EXPECT_EQ(platform::errnoTextGerman(c.errnoValue), c.german);
        if (c.errnoValue < 4000) {
            EXPECT_EQ(platform::errnoOfText(platform::errnoText(c.errnoValue)), c.errnoValue);
            EXPECT_EQ(SystemReasonText(QString::fromStdString(platform::errnoText(c.errnoValue))),
                      QString::fromUtf8(c.german));
        }
    }
    // Zero gets the same text as EIO rather than a number sentence.
    EXPECT_EQ(ErrnoReasonText(0), QStringLiteral("Ein-/Ausgabefehler"));
    // A text the table does not know maps back to 0.
    EXPECT_EQ(platform::errnoOfText("Unheard-of condition"), 0);
}

// The platform layer's own error texts in German, as kastello-zip and the
// stub print them (they have no table of the engine's texts).
TEST(EngineMessages, PlatformErrorsAreGermanWithoutTheApplication)
{
    // The platform layer translates its own file texts without the application's table. The reason
    // after the quoted name may come from errnoText or be fixed English such as "It is a folder.".
    // As the "a \". b" row shows, a name that itself contains a quote, a period and a blank is
    // kept whole.
    const std::string path = "/daten/sicherung.zip";
    const auto reason = [](int e) { return platform::errnoText(e); };
    const struct {
        platform::EStreamError error;
        const char* german;
    } cases[] = {
        {platform::EFCreateError("Cannot create file \"" + path + "\". " + reason(EROFS), EROFS),
         "Die Datei „/daten/sicherung.zip“ kann nicht erstellt werden: Dateisystem nur lesbar"},
        {platform::EFCreateError("Cannot create file \"" + path + "\". It is a folder.", EISDIR),
         "Die Datei „/daten/sicherung.zip“ kann nicht erstellt werden: es ist ein Ordner."},
        {platform::EFOpenError("Cannot open file \"" + path + "\". " + reason(ENOENT), ENOENT),
         "Die Datei „/daten/sicherung.zip“ kann nicht geöffnet werden: Datei oder Ordner nicht vorhanden"},
        {platform::EFCreateError("Cannot create a temporary file in the folder \"/tmp\". " + reason(EDQUOT), EDQUOT),
         "Im Ordner „/tmp“ kann keine temporäre Datei erstellt werden: Speicherkontingent überschritten"},
        {platform::EStreamError("Write error in \"" + path + "\". " + reason(ENOSPC), ENOSPC),
         "Fehler beim Schreiben von „/daten/sicherung.zip“: Kein Platz mehr auf dem Datenträger"},
        {platform::EStreamError("Read error in \"a \". b\". " + reason(EIO), EIO),
         "Fehler beim Lesen von „a \". b“: Ein-/Ausgabefehler"},
        {platform::EStreamError("Cannot flush \"" + path + "\" to disk. " + reason(EIO), EIO),
         "„/daten/sicherung.zip“ kann nicht auf den Datenträger geschrieben werden: Ein-/Ausgabefehler"},
        {platform::EStreamError("Stream read error"), "Stream read error"}, // not the layer's file texts
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error.what());
        EXPECT_EQ(platform::germanErrorText(c.error), c.german);
        // The application's table says the same.
        if (std::string(c.german) != c.error.what()) {
            EXPECT_EQ(EngineErrorText(c.error), QString::fromUtf8(c.german));
        }
    }
}

// The application's and the window's own texts: every sentence in their
// sources (QStringLiteral, tr, QLatin1String with a blank) is German. A text
// with two or more English words and no German letter fails here; words of
// both languages ("in", "was") are not counted.
TEST(EngineMessages, NoEnglishSentenceInTheApplicationAndTheWindow)
{
    // The application's texts are checked against a longer word list than the engine's.
    const QStringList english =
        englishWords + QStringList{
                           QStringLiteral("failed"),  QStringLiteral("could"),    QStringLiteral("unable"),
                           QStringLiteral("invalid"), QStringLiteral("creation"), QStringLiteral("parameter"),
                           QStringLiteral("count"),   QStringLiteral("at"),       QStringLiteral("with"),
                           QStringLiteral("and"),     QStringLiteral("has"),      QStringLiteral("found"),
                           QStringLiteral("missing"), QStringLiteral("unknown"),  QStringLiteral("bad"),
                           QStringLiteral("exists"),
                       };
    // Captures the first string argument of QStringLiteral, tr or QLatin1String.
    static const QRegularExpression literal(
        QStringLiteral(R"~((?:QStringLiteral|tr|QLatin1String)\(\s*"((?:[^"\\]|\\.)*)")~"));
    static const QRegularExpression word(QStringLiteral("[A-Za-z]+"));
    static const QRegularExpression germanLetter(QStringLiteral("[äöüÄÖÜß]"));
    int sentences = 0;
    for (const char* folder : {"app", "ui"}) {
        QDirIterator files(QStringLiteral(KASTELLO_SOURCE_DIR "/") + QLatin1String(folder),
                           {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
            const QString source = QString::fromUtf8(file.readAll());
            for (auto it = literal.globalMatch(source); it.hasNext();) {
                const QString text = it.next().captured(1);
                // Literals without a blank, such as keys or single words, are not sentences and
                // are skipped.
                if (!text.contains(QLatin1Char(' '))) {
                    continue;
                }
                ++sentences;
                QStringList found;
                for (auto w = word.globalMatch(text); w.hasNext();) {
                    const QString lower = w.next().captured().toLower();
                    if (english.contains(lower)) {
                        found.append(lower);
                    }
                }
                // A text fails only when it has at least two listed words and no German letter.
                // "Cannot open file" has three listed words and fails. One English word such as a
                // name passes, and any umlaut or ß exempts the whole text.
                EXPECT_TRUE(found.size() < 2 || text.contains(germanLetter))
                    << file.fileName().toStdString() << ": " << text.toStdString();
            }
        }
    }
    // As with the engine's sources, the lower bound catches a scan that found no files.
    EXPECT_GE(sentences, 300) << "the sources were found";
}

} // namespace
