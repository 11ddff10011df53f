// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/profile/settings.h"

#include "app/profile/ini_document.h"

#include <algorithm>

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace app {

namespace {

const QString FrmMain = QStringLiteral("FrmMain");
const QString Options = QStringLiteral("Options");
const QString Mru = QStringLiteral("MRU");
const QString ListView = QStringLiteral("ListView");
constexpr int MruKeys = 5;

QString withTrailingSlash(const QString& folder)
{
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

// The folder named in <programFolder>/Pfad.ini, empty when there is none.
QString relocatedFolder(const QString& programFolder)
{
    // programFolder must already end in "/", since the file name is joined to it with no
    // separator. A file that cannot be opened, whether missing or unreadable, counts as no
    // relocation, and the default folder is used.
    QFile file(programFolder + QStringLiteral("Pfad.ini"));
    if (!file.open(QIODevice::ReadOnly)) {
        return QString();
    }
    // The value comes back as raw bytes and is decoded with the local 8-bit encoding.
    const std::optional<QByteArray> value = IniDocument::parse(file.readAll()).value("Pfad", "Ini");
    if (!value || value->isEmpty()) {
        return QString();
    }
    QString folder = withTrailingSlash(QString::fromLocal8Bit(*value));
    if (folder.startsWith(QLatin1Char('*'))) {
        folder.replace(QStringLiteral("*/"), QStringLiteral("*"));
        folder.replace(QLatin1Char('*'), programFolder);
    }
    // For example, "cfg" has become "cfg/" by now and ends as programFolder + "cfg/". An absolute
    // value is kept as it is.
    if (QDir::isRelativePath(folder)) {
        folder = programFolder + folder;
    }
    return folder;
}

} // namespace

QString DefaultContactEMail()
{
    return QStringLiteral("kastello@example.org");
}

QString DefaultHomepage()
{
    return QStringLiteral("https://www.example.org/kastello");
}

QString DefaultPadFileURL()
{
    return QStringLiteral("https://www.example.org/kastello/pad/kastello.xml");
}

QString SettingsFileName(const QString& programFolder, const QString& appDataFolder, const QString& appName)
{
    QString folder = relocatedFolder(programFolder);
    // Without a relocation, appDataFolder "/home/u/.config/" and appName "App" give
    // "/home/u/.config/App/App.ini". appDataFolder must end in "/" for this join.
    if (folder.isEmpty()) {
        folder = appDataFolder + appName + QLatin1Char('/');
    }
    return folder + appName + QStringLiteral(".ini");
}

ProgramSettings ReadProgramSettings(const TvelIniFile& ini, const ProgramSettings& current,
                                    const std::vector<MonitorArea>& monitors)
{
    // Starting from a copy of current keeps every field that is not read here at current's value.
    ProgramSettings s = current;

    // Left and Top fall back to 0, not to current. Width, height and state fall back to current
    // before RestoreWindowPlacement pulls the result onto the desktop.
    WindowPlacement fromFile;
    fromFile.Left = ini.readInteger(FrmMain, QStringLiteral("Left"), 0);
    fromFile.Top = ini.readInteger(FrmMain, QStringLiteral("Top"), 0);
    fromFile.Width = ini.readInteger(FrmMain, QStringLiteral("Width"), current.window.Width);
    fromFile.Height = ini.readInteger(FrmMain, QStringLiteral("Height"), current.window.Height);
    fromFile.WindowState = ini.readInteger(FrmMain, QStringLiteral("WindowState"), current.window.WindowState);
    s.window = RestoreWindowPlacement(fromFile, current.window.Width, current.window.Height, monitors);

    s.NavBar = ini.readInteger(FrmMain, QStringLiteral("NavBar"), current.NavBar);
    s.PnlFilesOK = ini.readInteger(FrmMain, QStringLiteral("PnlFilesOK"), current.PnlFilesOK);
    s.PnlLeft = ini.readInteger(FrmMain, QStringLiteral("PnlLeft"), current.PnlLeft);
    // PC falls back to 0, not to current, as do SortColumnIndex and SortDirection (fixed 0 and 1)
    // further down.
    s.PC = ini.readInteger(FrmMain, QStringLiteral("PC"), 0);

    s.Profil = ini.readString(Options, QStringLiteral("Profil"), QString());
    // The list is cleared first, so only what the file holds survives. Empty or missing keys are
    // skipped, so "0"=a, "1" missing, "2"=c gives [a, c].
    s.MRU.clear();
    for (int n = 0; n < MruKeys; ++n) {
        const QString path = ini.readString(Mru, QString::number(n), QString());
        if (!path.isEmpty()) {
            s.MRU.append(path);
        }
    }

    s.RadTempWinTemp = ini.readBool(Options, QStringLiteral("RadTempWinTemp"), current.RadTempWinTemp);
    s.RadTempTarget = ini.readBool(Options, QStringLiteral("RadTempTarget"), current.RadTempTarget);
    s.RadTempUser = ini.readBool(Options, QStringLiteral("RadTempUser"), current.RadTempUser);
    s.EdtTempPath = ini.readString(Options, QStringLiteral("EdtTempPath"), current.EdtTempPath);
    s.EdtSoundFinish = ini.readString(Options, QStringLiteral("EdtSoundFinish"), current.EdtSoundFinish);
    s.RadNative = ini.readBool(Options, QStringLiteral("RadNative"), current.RadNative);
    // The fallback is the folder of the settings file itself, not current.WorkDir.
    s.WorkDir = ini.readString(Options, QStringLiteral("WorkDir"), QFileInfo(ini.fileName()).absolutePath());
    s.EMail = ini.readString(Options, QStringLiteral("EMail"), current.EMail);
    s.Homepage = ini.readString(Options, QStringLiteral("Homepage"), current.Homepage);
    s.PadFileURL = ini.readString(Options, QStringLiteral("PadFileURL"), current.PadFileURL);
    s.NotifySuccessWindow = ini.readBool(Options, QStringLiteral("NotifySuccessWindow"), current.NotifySuccessWindow);
    s.NotifySuccessUnattended =
        ini.readBool(Options, QStringLiteral("NotifySuccessUnattended"), current.NotifySuccessUnattended);
    s.LowPriorityWindow = ini.readBool(Options, QStringLiteral("LowPriorityWindow"), current.LowPriorityWindow);
    s.LowPriorityUnattended =
        ini.readBool(Options, QStringLiteral("LowPriorityUnattended"), current.LowPriorityUnattended);
    // A negative stored count is raised to 0, the automatic setting. Larger values pass unchanged.
    s.ThreadsWindow = std::max(0, ini.readInteger(Options, QStringLiteral("ThreadsWindow"), current.ThreadsWindow));
    s.ThreadsUnattended =
        std::max(0, ini.readInteger(Options, QStringLiteral("ThreadsUnattended"), current.ThreadsUnattended));

    // The size of ListViewColumns decides how many keys are read, one per element, as "0", "1",
    // "2" of ListView. A missing key keeps current's width.
    for (std::size_t column = 0; column < s.ListViewColumns.size(); ++column) {
        s.ListViewColumns[column] = ini.readInteger(ListView, QString::number(column), current.ListViewColumns[column]);
    }
    s.SortColumnIndex = ini.readInteger(ListView, QStringLiteral("SortColumnIndex"), 0);
    s.SortDirection = ini.readInteger(ListView, QStringLiteral("SortDirection"), 1);
    return s;
}

void WriteProgramSettings(TvelIniFile& ini, const ProgramSettings& s)
{
    // One write of the file for all the keys (each write alone rewrites and
    // syncs the whole file).
    TvelIniFile::Batch batch(ini);
    // The state is always written. Position and size are written only for a normal window, so a
    // maximized window leaves the last normal bounds in the file for the next restore.
    ini.writeInteger(FrmMain, QStringLiteral("WindowState"), s.window.WindowState);
    if (s.window.WindowState == static_cast<int>(WindowState::Normal)) {
        ini.writeInteger(FrmMain, QStringLiteral("Left"), s.window.Left);
        ini.writeInteger(FrmMain, QStringLiteral("Top"), s.window.Top);
        ini.writeInteger(FrmMain, QStringLiteral("Width"), s.window.Width);
        ini.writeInteger(FrmMain, QStringLiteral("Height"), s.window.Height);
    }
    ini.writeInteger(FrmMain, QStringLiteral("NavBar"), s.NavBar);
    ini.writeInteger(FrmMain, QStringLiteral("PnlLeft"), s.PnlLeft);
    ini.writeInteger(FrmMain, QStringLiteral("PnlFilesOK"), s.PnlFilesOK);
    ini.writeInteger(FrmMain, QStringLiteral("PC"), s.PC);

    ini.writeString(Options, QStringLiteral("Profil"), s.Profil);
    // Erasing the section before writing removes keys left over from a longer list. With five
    // stored and three now, keys "3" and "4" would otherwise be read back on the next start.
    ini.eraseSection(Mru);
    for (qsizetype n = 0; n < s.MRU.size() && n < MruKeys; ++n) {
        ini.writeString(Mru, QString::number(n), s.MRU[n]);
    }

    ini.writeBool(Options, QStringLiteral("RadTempWinTemp"), s.RadTempWinTemp);
    ini.writeBool(Options, QStringLiteral("RadTempTarget"), s.RadTempTarget);
    ini.writeBool(Options, QStringLiteral("RadTempUser"), s.RadTempUser);
    ini.writeString(Options, QStringLiteral("EdtTempPath"), s.EdtTempPath);
    ini.writeString(Options, QStringLiteral("EdtSoundFinish"), s.EdtSoundFinish);
    ini.writeBool(Options, QStringLiteral("RadNative"), s.RadNative);
    ini.writeString(Options, QStringLiteral("WorkDir"), s.WorkDir);
    ini.writeBool(Options, QStringLiteral("NotifySuccessWindow"), s.NotifySuccessWindow);
    ini.writeBool(Options, QStringLiteral("NotifySuccessUnattended"), s.NotifySuccessUnattended);
    ini.writeBool(Options, QStringLiteral("LowPriorityWindow"), s.LowPriorityWindow);
    ini.writeBool(Options, QStringLiteral("LowPriorityUnattended"), s.LowPriorityUnattended);
    ini.writeInteger(Options, QStringLiteral("ThreadsWindow"), s.ThreadsWindow);
    ini.writeInteger(Options, QStringLiteral("ThreadsUnattended"), s.ThreadsUnattended);

    // Writes the same "0".."2" keys that ReadProgramSettings reads, so widths round-trip by array
    // position.
    for (std::size_t column = 0; column < s.ListViewColumns.size(); ++column) {
        ini.writeInteger(ListView, QString::number(column), s.ListViewColumns[column]);
    }
    ini.writeInteger(ListView, QStringLiteral("SortColumnIndex"), s.SortColumnIndex);
    ini.writeInteger(ListView, QStringLiteral("SortDirection"), s.SortDirection);
    batch.commit();
}

} // namespace app
