// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/scheduler/stand_ins.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace scheduler_testing {

namespace {

// ASSERT_TRUE can only return early from a void function. The owner-only execute bit lets the file
// be started as a program.
void writeScript(const QString& path, const QString& body)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(body.toUtf8());
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// A missing file and an empty file both give an empty string.
QString readText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

StandInHome::StandInHome()
{
    const QString home = path();
    writeScript(
        path(QStringLiteral("bin/crontab")),
        QStringLiteral("#!/bin/sh\n"
                       "table='%1/crontab.txt'\n"
                       "case \"$1\" in\n"
                       "  -l) if [ -f '%1/crontab.fail' ]; then echo 'crontab: Permission denied' >&2; exit 1; fi\n"
                       "      if [ -f \"$table\" ]; then cat \"$table\"; else\n"
                       "        echo \"no crontab for $(id -un)\" >&2; exit 1; fi ;;\n"
                       "  -) cat > \"$table\" ;;\n"
                       "  *) echo \"unexpected: $*\" >&2; exit 2 ;;\n"
                       "esac\n")
            .arg(home));
    // Each systemctl call appends its whole argument line to systemctl.calls. "is-system-running"
    // answers "running", and "enable" fails only while systemctl.fail exists.
    writeScript(path(QStringLiteral("bin/systemctl")),
                QStringLiteral("#!/bin/sh\n"
                               "echo \"$*\" >> '%1/systemctl.calls'\n"
                               "[ \"$2\" = is-system-running ] && { echo running; exit 0; }\n"
                               "if [ \"$2\" = enable ] && [ -f '%1/systemctl.fail' ]; then\n"
                               "  echo 'Failed to enable unit: Access denied' >&2; exit 1; fi\n"
                               "exit 0\n")
                    .arg(home));
    writeScript(kastello(), QStringLiteral("#!/bin/sh\n"
                                           "out=\"$(dirname \"$0\")\"\n"
                                           ": > \"$out/argv\"\n"
                                           "for a in \"$@\"; do printf '%s\\0' \"$a\" >> \"$out/argv\"; done\n"
                                           "for v in DISPLAY WAYLAND_DISPLAY HOME LANG XDG_CONFIG_HOME; do\n"
                                           "  eval \"set=\\${$v+x}\"; eval \"val=\\${$v}\"\n"
                                           "  if [ -n \"$set\" ]; then printf '%s=%s\\n' \"$v\" \"$val\";\n"
                                           "  else printf '%s=<unset>\\n' \"$v\"; fi\n"
                                           "done > \"$out/env\"\n"));
    QDir().mkpath(path(QStringLiteral("run")));
}

QString StandInHome::path(const QString& relative) const
{
    const QString root = QString::fromStdString(m_dir.path());
    // An empty relative part gives the root with no trailing '/'.
    return relative.isEmpty() ? root : root + u'/' + relative;
}

app::scheduler::SchedulerConfig StandInHome::config(bool userSystemd) const
{
    app::scheduler::SchedulerConfig config;
    config.crontabProgram = path(QStringLiteral("bin/crontab"));
    config.systemctlProgram = path(QStringLiteral("bin/systemctl"));
    config.unitFolder = path(QStringLiteral(".config/systemd/user"));
    config.runtimeFolder = path(QStringLiteral("run"));
    if (userSystemd) {
        QDir().mkpath(path(QStringLiteral("run/systemd")));
    } else {
        // The folder is removed when userSystemd is false, so an earlier call with true on the
        // same home does not linger.
        QDir(path(QStringLiteral("run/systemd"))).removeRecursively();
    }
    return config;
}

QString StandInHome::crontab() const
{
    return readText(crontabFile());
}

void StandInHome::setCrontab(const QString& text) const
{
    QFile file(crontabFile());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text.toUtf8());
}

QStringList StandInHome::systemctlCalls() const
{
    return readText(path(QStringLiteral("systemctl.calls"))).split(u'\n', Qt::SkipEmptyParts);
}

void StandInHome::failCrontabRead() const
{
    // The scripts test only that the marker exists, so an empty file is enough.
    QFile file(path(QStringLiteral("crontab.fail")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
}

void StandInHome::failEnable() const
{
    QFile file(path(QStringLiteral("systemctl.fail")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
}

QStringList StandInHome::recordedArguments() const
{
    QFile file(path(QStringLiteral("Programme 100%/argv")));
    if (!file.open(QIODevice::ReadOnly)) {
        return {QStringLiteral("<not started>")};
    }
    QStringList arguments;
    // Each argument ends in a NUL byte, so splitting leaves one extra empty piece after the last
    // one. For example "a", NUL, NUL splits into "a", "", "", and removing the last piece gives
    // "a" and "".
    for (const QByteArray& argument : file.readAll().split('\0')) {
        arguments << QString::fromUtf8(argument);
    }
    arguments.removeLast(); // after the last '\0'
    return arguments;
}

QStringList StandInHome::recordedEnvironment() const
{
    return readText(path(QStringLiteral("Programme 100%/env"))).split(u'\n', Qt::SkipEmptyParts);
}

QProcessEnvironment StandInHome::userEnvironment() const
{
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    environment.insert(QStringLiteral("HOME"), path());
    environment.insert(QStringLiteral("LANG"), QStringLiteral("de_DE.UTF-8"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral("Einstellungen 'neu'")));
    environment.insert(QStringLiteral("DISPLAY"), QStringLiteral(":0"));
    environment.insert(QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("wayland-0"));
    return environment;
}

// A backslash as the last character fails the bounds test and is copied as it is. Example: "echo
// 100\% x%in" gives "echo 100% x", and the rest after the '%' is dropped.
int runAsCron(const QString& commandPart, const QProcessEnvironment& environment)
{
    // cron's translation: "\%" becomes "%", a backslash before anything else
    // stays with that character, the first other "%" ends the command.
    QString command;
    for (qsizetype i = 0; i < commandPart.size(); ++i) {
        const QChar c = commandPart[i];
        if (c == u'\\' && i + 1 < commandPart.size()) {
            if (commandPart[i + 1] != u'%') {
                command += c;
            }
            command += commandPart[++i];
        } else if (c == u'%') {
            break;
        } else {
            command += c;
        }
    }
    QProcess shell;
    shell.setProcessEnvironment(environment);
    shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command});
    // waitForFinished also returns false when the shell did not start, so both cases give -1.
    if (!shell.waitForFinished(30000)) {
        return -1;
    }
    return shell.exitCode();
}

QString commandPartOf(const QString& entryLine)
{
    // Matches "@reboot" or five fields of non-space characters, each followed by exactly one
    // space. Without a match, captured(1) is empty.
    static const QRegularExpression fields(QStringLiteral("^(?:@reboot|\\S+ \\S+ \\S+ \\S+ \\S+) (.*)$"));
    return fields.match(entryLine).captured(1);
}

} // namespace scheduler_testing
