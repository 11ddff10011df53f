// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/scheduler/task_installer.h"

#include "app/engine_messages.h"

#include "app/scheduler/crontab_text.h"
#include "app/scheduler/systemd_units.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>

namespace app::scheduler {

namespace {

// Installs, lists and removes tasks on the two backends, running crontab and systemctl through the
// ProcessRunner and writing unit files into the configured folder. install validates the task and
// calls list to pick an id unused on either backend. It then hands the task to installSystemd or
// to the crontab text functions, and remove splits the same way by task.backend. list merges
// crontab entries and unit files. A crontab program that cannot start only drops the crontab part.
// Failures surface as SchedulerError with a German reason, which programMessage builds from the
// process result.
QString programMessage(const ProcessResult& result)
{
    if (!result.started) {
        return QStringLiteral("Das Programm wurde nicht gefunden oder konnte nicht gestartet werden.");
    }
    if (!result.finished) {
        return QStringLiteral("Das Programm hat nicht rechtzeitig geantwortet oder ist abgestürzt.");
    }
    const QString text = QString::fromUtf8(result.errors).trimmed();
    return text.isEmpty() ? QStringLiteral("Rückgabewert %1").arg(result.exitCode) : text;
}

QString readTextFile(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened reads as empty text. ParseUnits takes an empty timer as a task
    // at log-in, and refuses an empty service because it lacks the marker.
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(file.readAll());
}

void writeTextFile(const QString& path, const QString& text)
{
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves the old file as it was.
    QSaveFile file(path);
    // Cleared so that a failure which sets no errno does not report an older value.
    errno = 0;
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit()) {
        // Qt's text is English and names the temporary file: the reason by errno.
        const int failure = errno;
        throw SchedulerError(
            QStringLiteral("Die Datei %1 kann nicht geschrieben werden: %2").arg(path, app::ErrnoReasonText(failure)));
    }
}

} // namespace

SchedulerConfig UserSchedulerConfig(const QProcessEnvironment& environment)
{
    SchedulerConfig config;
    // Falls back to HOME/.config when XDG_CONFIG_HOME is unset or empty. With HOME "/home/u" the
    // unit folder becomes "/home/u/.config/systemd/user".
    QString configHome = environment.value(QStringLiteral("XDG_CONFIG_HOME"));
    if (configHome.isEmpty()) {
        configHome = environment.value(QStringLiteral("HOME")) + QStringLiteral("/.config");
    }
    config.unitFolder = configHome + QStringLiteral("/systemd/user");
    // Empty when unset, and preferredBackend then picks crontab.
    config.runtimeFolder = environment.value(QStringLiteral("XDG_RUNTIME_DIR"));
    return config;
}

TaskInstaller::TaskInstaller(SchedulerConfig config, ProcessRunner& runner)
    : m_config(std::move(config)), m_runner(runner)
{
}

Backend TaskInstaller::preferredBackend()
{
    // Without a systemd subfolder in the runtime folder, systemctl is not asked at all.
    if (m_config.runtimeFolder.isEmpty() || !QFileInfo(m_config.runtimeFolder + QStringLiteral("/systemd")).isDir()) {
        return Backend::Crontab;
    }
    const ProcessResult result =
        m_runner.run(m_config.systemctlProgram, {QStringLiteral("--user"), QStringLiteral("is-system-running")});
    const QString state = QString::fromUtf8(result.output).trimmed();
    static const QStringList usable{QStringLiteral("running"), QStringLiteral("degraded"), QStringLiteral("starting"),
                                    QStringLiteral("initializing")};
    // Only the printed state is judged, not the exit code, so "degraded" and the start-up states
    // count as usable. A program that did not start or finish means crontab.
    return result.started && result.finished && usable.contains(state) ? Backend::SystemdTimer : Backend::Crontab;
}

ScheduledTask TaskInstaller::install(Backend backend, const Schedule& schedule, const TaskCommand& command,
                                     const QDateTime& now)
{
    CheckCommand(command);
    CheckSchedule(schedule);
    QStringList taken;
    // Ids from both backends count as taken, so a new id is unique across crontab and the unit
    // folder. list can throw here, before anything is installed.
    for (const ScheduledTask& existing : list()) {
        taken << existing.id;
    }
    ScheduledTask task;
    task.id = NewTaskId(now, taken);
    task.backend = backend;
    // The returned task carries the normalized schedule, the form in which it is stored.
    task.schedule = NormalizedSchedule(schedule);
    task.command = command;

    if (backend == Backend::SystemdTimer) {
        installSystemd(task);
        return task;
    }
    // nullopt means the crontab program could not start.
    const std::optional<QString> crontab = readCrontab();
    if (!crontab) {
        throw SchedulerError(
            QStringLiteral("Das Programm crontab ist nicht installiert (%1).").arg(m_config.crontabProgram));
    }
    writeCrontab(AddCronEntry(*crontab, task));
    return task;
}

QList<ScheduledTask> TaskInstaller::list()
{
    QList<ScheduledTask> tasks;
    // A crontab program that cannot start counts as no crontab tasks; a crontab that fails in
    // another way throws.
    if (const std::optional<QString> crontab = readCrontab()) {
        tasks = CronEntries(*crontab);
    }
    tasks += systemdTasks();
    return tasks;
}

void TaskInstaller::remove(const ScheduledTask& task)
{
    if (!IsTaskId(task.id)) {
        throw SchedulerError(QStringLiteral("Ungültige Aufgabenkennung: %1").arg(task.id));
    }
    if (task.backend == Backend::SystemdTimer) {
        removeSystemd(task);
        return;
    }
    const std::optional<QString> crontab = readCrontab();
    if (!crontab) {
        throw SchedulerError(
            QStringLiteral("Das Programm crontab ist nicht installiert (%1).").arg(m_config.crontabProgram));
    }
    // Written back only when an entry was actually removed. An unknown id leaves the crontab as it
    // is and raises no error.
    const QString changed = RemoveCronEntry(*crontab, task.id);
    if (changed != *crontab) {
        writeCrontab(changed);
    }
}

std::optional<QString> TaskInstaller::readCrontab()
{
    const ProcessResult result = m_runner.run(m_config.crontabProgram, {QStringLiteral("-l")});
    if (!result.started) {
        return std::nullopt;
    }
    if (result.succeeded()) {
        return QString::fromUtf8(result.output);
    }
    // Exit code 1 with "no crontab for" on stderr means the user has no crontab yet. It is read as
    // empty text so that a first entry can be added.
    if (result.finished && result.exitCode == 1 && result.errors.contains("no crontab for")) {
        return QString();
    }
    throw SchedulerError(QStringLiteral("Die Crontab kann nicht gelesen werden: %1").arg(programMessage(result)));
}

void TaskInstaller::writeCrontab(const QString& text)
{
    // The whole new crontab is passed on standard input through "-".
    const ProcessResult result = m_runner.run(m_config.crontabProgram, {QStringLiteral("-")}, text.toUtf8());
    if (!result.succeeded()) {
        throw SchedulerError(
            QStringLiteral("Die Crontab kann nicht geschrieben werden: %1").arg(programMessage(result)));
    }
}

void TaskInstaller::systemctl(const QStringList& arguments)
{
    const QStringList all = QStringList{QStringLiteral("--user")} + arguments;
    const ProcessResult result = m_runner.run(m_config.systemctlProgram, all);
    if (!result.succeeded()) {
        throw SchedulerError(
            QStringLiteral("„systemctl %1“ ist fehlgeschlagen: %2").arg(all.join(u' '), programMessage(result)));
    }
}

QList<ScheduledTask> TaskInstaller::systemdTasks() const
{
    QList<ScheduledTask> tasks;
    const QDir folder(m_config.unitFolder);
    // Only service files are listed, and the timer is found by the same base name. Names that
    // UnitTaskId refuses, or files that fail ParseUnits, are skipped without error.
    const QStringList names = folder.entryList({QStringLiteral("*.service")}, QDir::Files, QDir::Name);
    for (const QString& name : names) {
        const QString id = UnitTaskId(name);
        if (id.isEmpty()) {
            continue;
        }
        const QString base = folder.filePath(UnitBaseName(id));
        if (std::optional<ScheduledTask> task = ParseUnits(id, readTextFile(base + QStringLiteral(".service")),
                                                           readTextFile(base + QStringLiteral(".timer")))) {
            tasks.append(*task);
        }
    }
    std::sort(tasks.begin(), tasks.end(), [](const ScheduledTask& a, const ScheduledTask& b) { return a.id < b.id; });
    return tasks;
}

void TaskInstaller::installSystemd(const ScheduledTask& task)
{
    const UnitFiles files = GenerateUnits(task);
    // A failure here throws before any file is written, outside the cleanup below.
    if (!QDir().mkpath(m_config.unitFolder)) {
        throw SchedulerError(QStringLiteral("Der Ordner %1 kann nicht angelegt werden.").arg(m_config.unitFolder));
    }
    const QString base = QDir(m_config.unitFolder).filePath(UnitBaseName(task.id));
    const QString servicePath = base + QStringLiteral(".service");
    const QString timerPath = base + QStringLiteral(".timer");
    const bool atLogin = files.timerText.isEmpty();
    try {
        writeTextFile(servicePath, files.serviceText);
        if (!atLogin) {
            writeTextFile(timerPath, files.timerText);
        }
        // daemon-reload comes before enable so that the user's service manager knows the new
        // files.
        systemctl({QStringLiteral("daemon-reload")});
        if (atLogin) {
            // A service at log-in is only enabled and starts with a later session; a timer is
            // enabled with --now so it is active at once.
            systemctl({QStringLiteral("enable"), UnitBaseName(task.id) + QStringLiteral(".service")});
        } else {
            systemctl(
                {QStringLiteral("enable"), QStringLiteral("--now"), UnitBaseName(task.id) + QStringLiteral(".timer")});
        }
    } catch (const SchedulerError&) {
        QFile::remove(servicePath);
        QFile::remove(timerPath);
        m_runner.run(m_config.systemctlProgram, {QStringLiteral("--user"), QStringLiteral("daemon-reload")});
        throw;
    }
}

void TaskInstaller::removeSystemd(const ScheduledTask& task)
{
    const QString base = QDir(m_config.unitFolder).filePath(UnitBaseName(task.id));
    const QString servicePath = base + QStringLiteral(".service");
    const QString timerPath = base + QStringLiteral(".timer");
    const QString timerText = readTextFile(timerPath);
    // Only files that carry this task's marker are ours to delete.
    if (!ParseUnits(task.id, readTextFile(servicePath), timerText)) {
        throw SchedulerError(QStringLiteral("Die Aufgabe %1 wurde nicht gefunden.").arg(task.id));
    }
    // No timer text means a task at log-in, whose service was enabled directly.
    if (timerText.isEmpty()) {
        systemctl({QStringLiteral("disable"), UnitBaseName(task.id) + QStringLiteral(".service")});
    } else {
        systemctl(
            {QStringLiteral("disable"), QStringLiteral("--now"), UnitBaseName(task.id) + QStringLiteral(".timer")});
    }
    // Files are deleted only after disabling succeeded, since a failing systemctl throws and
    // leaves them in place. The final reload drops the deleted units.
    QFile::remove(timerPath);
    QFile::remove(servicePath);
    systemctl({QStringLiteral("daemon-reload")});
}

} // namespace app::scheduler
