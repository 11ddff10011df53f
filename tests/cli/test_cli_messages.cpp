// SPDX-License-Identifier: GPL-3.0-or-later
// What kastello-zip says when an archive or an entry fails: German sentences,
// no English text of the engine.
#include "tests/support/craft_zip.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

using testing_support::craftZip;
using testing_support::runCommand;

TEST(CliMessages, EngineFailuresReachTheTerminalInGerman)
{
    testing_support::TempDir dir;
    // This builds an archive with a single entry f.txt holding "abc", with extra spec fields
    // appended from more.
    const auto oneEntry = [&dir](const std::string& file, const std::string& more) {
        return craftZip(dir, file, testing_support::craftSpec({testing_support::craftEntry("f.txt", "abc", more)}));
    };
    const std::string wavpack = oneEntry("wavpack.zip", "\"method\": 97");
    // The declared size of 9 disagrees with the 3 bytes actually stored.
    const std::string sized = oneEntry("size.zip", "\"usize\": 9");
    const std::string garbage = dir.write("kein.zip", "Das ist kein Archiv, nur Text.\n");
    // A split archive, which the engine refuses to update (its English text
    // came through in a frame before the table was shared).
    const std::string part = dir.write("teil.bin", std::string(200000, 'x') + std::string(1, '\0'));
    const std::string split = dir.file("geteilt.zip");
    // -s 64k splits the output into parts, and the case at 581 then tries to update it.
    ASSERT_EQ(runCommand("'" KASTELLO_ZIP "' a -0 -s 64k '" + split + "' '" + part + "'"), 0);
    struct Case {
        std::string command;
        int status;
        const char* german;
    };
    // Entry failures end with status 1 and archive-level failures with 2.
    const Case cases[] = {
        {"t '" + wavpack + "'", 1, "f.txt: Komprimierungsmethode 97 wird nicht unterstützt"},
        {"x '" + wavpack + "' -d '" + dir.file("a") + "'", 1, "f.txt: Komprimierungsmethode 97 wird nicht unterstützt"},
        {"t '" + sized + "'", 1, "(die Daten ergeben 3 statt der angegebenen 9 Bytes)"},
        {"t '" + garbage + "'", 2, "Die Datei ist kein gültiges ZIP-Archiv"},
        {"l '" + dir.file("fehlt.zip") + "'", 2, "kann nicht geöffnet werden: Datei oder Ordner nicht vorhanden"},
        {"x '" + dir.path() + "'", 2, "Ist ein Ordner"},
        {"a '" + split + "' '" + part + "'", 2, "Ein mehrteiliges Archiv kann nicht aktualisiert werden"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        std::string out;
        // stdin is taken from /dev/null so that no prompt can wait for input.
        EXPECT_EQ(runCommand("'" KASTELLO_ZIP "' " + c.command + " < /dev/null", &out), c.status) << out;
        EXPECT_NE(out.find(c.german), std::string::npos) << out;
        for (const char* english :
             {"Not a valid", "Cannot", "the data give", "Unknown", "error", "file", "Updating", "unerwarteter"}) {
            EXPECT_EQ(out.find(english), std::string::npos) << english << " in " << out;
        }
        // "Größe stimmt nicht" must appear exactly when the command names size.zip, and never for
        // the other cases.
        EXPECT_EQ(out.find("Größe stimmt nicht") != std::string::npos, c.command.find("size.zip") != std::string::npos)
            << out;
    }
}
