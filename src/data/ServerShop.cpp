/*
 * Runs a shop on a PostgreSQL database: signs in, checks that the database holds the shop's tables
 * and columns, points the local instance's registration at it, and copies or restores it with
 * pg_dump and pg_restore as child processes. switchTo and restore both close the connection,
 * change the registration and connect again, and on a failure they walk back to the previous
 * registration in the same order. checkShop is the gate: login puts a database through it, and
 * restore does so before and after upgrading the new one. Copies go to a hidden temporary file
 * beside the target and are renamed at the end, in dumpTo while the caller waits and in
 * ServerBackupJob on the process's signals.
 */
#include "data/ServerShop.h"

#include "base/Clock.h"
#include "data/InstanceConnection.h"
#include "data/LocalInstance.h"
#include "data/MaterialSearch.h"
#include "data/OutsideFile.h"
#include "data/Schema.h"
#include "data/ShopFiles.h"
#include "data/ShopMove.h"
#include "db/DbConnection.h"
#include "db/DbError.h"
#include "db/PgLogin.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryFile>

namespace {

// The tool of Debian's client package: on the search path, else in the newest installed
// version's folder.
QString findTool(const QString& name) {
    const QString onPath = QStandardPaths::findExecutable(name);
    if (!onPath.isEmpty())
        return onPath;
    QStringList versions =
        QDir(QStringLiteral("/usr/lib/postgresql")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // Compared as numbers, since as text "9" would come before "16". A folder whose name is not a
    // number counts as 0 and goes last.
    std::sort(versions.begin(), versions.end(),
              [](const QString& a, const QString& b) { return a.toInt() > b.toInt(); });
    for (const QString& v : versions) {
        const QString path = QStringLiteral("/usr/lib/postgresql/%1/bin/%2").arg(v, name);
        // A version's folder may lack this tool, so the search goes on to the next older version
        // instead of stopping at the newest.
        if (QFileInfo(path).isExecutable())
            return path;
    }
    throw DbError(QStringLiteral("Не найдена программа %1, которой делаются и восстанавливаются "
                                 "резервные копии базы данных на сервере. Установите пакет "
                                 "postgresql-client (apt-get install postgresql-client).")
                      .arg(name));
}

// Outcome of one tool run. `error` may hold text after a success too, as a tool can print
// warnings, so callers decide by `ok`.
struct Ran {
    bool ok = false;
    QString error; // what the tool said, or why it did not run
};

// Runs a tool of the server's client with its arguments as a list (no shell); a password typed
// for this run reaches it through its own environment only.
Ran run(const QString& tool, const QStringList& args, const QString& conninfo) {
    QProcess p;
    p.setProgram(tool);
    p.setArguments(args);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    ServerLogin::addToEnvironment(env, conninfo);
    p.setProcessEnvironment(env);
    // A tool that reads its input gets end of file at once instead of waiting for someone to type.
    p.setStandardInputFile(QProcess::nullDevice());
    p.start();
    Ran r;
    // -1 means no time limit. False here means the process did not start, so there is no exit code
    // or output to read, just the reason in errorString.
    if (!p.waitForStarted(-1)) {
        r.error = p.errorString();
        return r;
    }
    // Blocks the calling thread until the tool ends, however long the database takes;
    // ServerBackupJob is the way that does not block.
    p.waitForFinished(-1);
    // The exit code means something just after a normal exit, so a crashed tool is ruled out
    // first.
    r.ok = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    r.error = QString::fromUtf8(p.readAllStandardError()).trimmed();
    if (!r.ok && r.error.isEmpty())
        r.error = QStringLiteral("код завершения %1").arg(p.exitCode());
    return r;
}

// Quotes an identifier for SQL, where a name cannot be passed as a parameter. Inner quotes are
// doubled: a"b becomes "a""b".
QString quotedName(const QString& name) {
    QString n = name;
    n.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + n + QLatin1Char('"');
}

// A temporary name beside `target`, created empty so nobody else takes it.
QString reserveBeside(const QString& target, const QString& what) {
    const QFileInfo info(target);
    // For /b/05.03.2024.dump this gives a name like /b/.05.03.2024.dump.aB3dE9. The same folder
    // keeps the later rename within one file system, and the leading dot with six characters at
    // the end is the shape ShopFiles::cleanUpInterruptedWork removes after a killed program.
    QTemporaryFile f(info.absolutePath() + QStringLiteral("/.") + info.fileName() +
                     QStringLiteral(".XXXXXX"));
    // The file must outlive this object; from here on the caller has to rename or remove it.
    f.setAutoRemove(false);
    if (!f.open())
        throw DbError(
            what + QStringLiteral(": папка ") + QDir::toNativeSeparators(info.absolutePath()) +
            QStringLiteral(" недоступна для записи (") + f.errorString() + QStringLiteral(")."));
    const QString name = f.fileName();
    f.close();
    return name;
}

// Shared by dumpTo and ServerBackupJob, so both make the same kind of file. The custom format is
// one pg_restore can read, and --no-password makes pg_dump fail instead of prompting when the
// server wants a password it was not given.
QStringList dumpArguments(const QString& conninfo, const QString& file) {
    return {QStringLiteral("--format=custom"), QStringLiteral("--no-password"),
            QStringLiteral("--file=") + file, QStringLiteral("--dbname=") + conninfo};
}

QString dumpFailed(const QString& target) {
    return QStringLiteral("Не удалось создать резервную копию ") + QDir::toNativeSeparators(target);
}

// The name of the database a restore makes: the current one's with the moment, within the
// server's 63 bytes.
QString restoreName(const QString& current) {
    // The suffix takes 24 bytes (9 for "_restore_", 15 for the moment), which leaves 39 for the
    // current name.
    const QString suffix =
        QStringLiteral("_restore_") + Clock::now().toString(QStringLiteral("yyyyMMdd_HHmmss"));
    QString base = current;
    // Counted in UTF-8 bytes, not characters: a Cyrillic letter takes two, so a Cyrillic name
    // keeps at most 19 letters. The name is cut and not the suffix, because the moment is what
    // tells restores apart.
    while (!base.isEmpty() && (base + suffix).toUtf8().size() > 63)
        base.chop(1);
    return base + suffix;
}

// Drops the database of a failed restore. `admin` must be connected to another database, as the
// server refuses to drop the one a session is using; FORCE ends sessions still open on it. A
// DbError is swallowed so that the failure that led here is the one reported.
void dropQuietly(DbConnection& admin, const QString& database) {
    try {
        admin.exec(QStringLiteral("DROP DATABASE IF EXISTS ") + quotedName(database) +
                   QStringLiteral(" WITH (FORCE)"));
    } catch (const DbError&) {
    }
}

// The registration as it was, to be put back when a switch fails.
struct Registration {
    // Path of the attached data file or, for a shop already on a server, the server address;
    // restore tells them apart with isServerAddress.
    QString data;
    QString log;
    // Runs while another error is on its way to the caller, so its own DbError is dropped.
    void restore(const QString& instance, const QString& database) const {
        try {
            if (data.isEmpty())
                return;
            if (DbConnection::isServerAddress(data))
                LocalInstance::attachServer(instance, database, data);
            else {
                // The server entry must give way for the file to be attached again.
                LocalInstance::detach(instance, database);
                LocalInstance::attach(instance, database, data, log);
            }
        } catch (const DbError&) {
        }
    }
};

// Used after the registration has been put back. If connecting fails too, `c` stays disconnected
// and the caller still throws its first error.
void reconnectQuietly(InstanceConnection& c) {
    c.setDatabase(ShopFiles::databaseName());
    try {
        c.connect();
    } catch (const DbError&) {
    }
}

} // namespace

// The dot belongs to the extension, because ShopFiles appends it to the day as it stands. The
// backup name pattern there has to accept it, or old copies would not be recognised.
QString ServerShop::backupExtension() {
    return QStringLiteral(".dump");
}

QString ServerShop::databaseOf(const DbConnection& c) {
    if (!c.hasDatabase() || c.engine() != DbEngine::Postgres)
        return QString();
    return ServerLogin::databaseOf(c.serverAddress());
}

// The checks go from coarse to fine: tables, settings row, version, then columns, each relying on
// the ones before. The first group that fails ends the check, but within a group all missing names
// are gathered into one message.
bool ServerShop::checkShop(DbConnection& c, QString* why) {
    auto fail = [why](const QString& text) {
        if (why)
            *why = text;
        return false;
    };
    try {
        QStringList missing;
        for (const QString& t : Schema::tableNames())
            if (!c.hasTable(t))
                missing << t;
        if (!missing.isEmpty())
            return fail(QStringLiteral("В базе данных нет таблиц: ") +
                        missing.join(QStringLiteral(", ")) + QLatin1Char('.'));
        // Counted after the table check, so _settings is known to exist by now.
        const int rows = c.scalar(QStringLiteral("SELECT COUNT(*) FROM _settings")).toInt();
        if (rows == 0)
            return fail(
                QStringLiteral("В базе данных нет строки настроек (таблица _settings пуста)."));
        // Tested before the columns, so that a newer database is reported as newer and not as a
        // list of differences.
        const int version = Schema::version(c);
        if (version > Schema::CurrentVersion)
            return fail(QStringLiteral("База данных сделана более новой версией программы "
                                       "(версия базы данных %1, эта программа работает с "
                                       "версией %2).")
                            .arg(version)
                            .arg(Schema::CurrentVersion));
        QStringList checked = Schema::tableNames();
        // Tables added by later versions are required from version 8 on. A version 7 database
        // passes without them here, and both switchTo and restore run Schema::upgrade afterwards.
        if (version >= 8) {
            QStringList later;
            for (const QString& t : Schema::versionedTables())
                if (!c.hasTable(t))
                    later << t;
            if (!later.isEmpty())
                return fail(QStringLiteral("В базе данных нет таблиц: ") +
                            later.join(QStringLiteral(", ")) + QLatin1Char('.'));
            checked += Schema::versionedTables();
        }
        QStringList problems;
        for (const QString& t : checked) {
            QSet<QString> have;
            // Both sides are lowered before comparing, so the letter case of a column name does
            // not matter.
            for (const QString& col : c.columnNames(t))
                have.insert(col.toLower());
            QStringList absent;
            // A negative version is looked up as version 0, the oldest set of columns.
            for (const QString& col : Schema::columnsOf(t, version < 0 ? 0 : version))
                if (!have.contains(col.toLower()))
                    absent << col;
            if (!absent.isEmpty())
                problems << t + QStringLiteral(" (") + absent.join(QStringLiteral(", ")) +
                                QLatin1Char(')');
        }
        if (!problems.isEmpty())
            return fail(QStringLiteral("В таблицах базы данных нет столбцов: ") +
                        problems.join(QStringLiteral("; ")) + QLatin1Char('.'));
    } catch (const DbError& e) {
        // A failed query, a lost connection included, also ends as false with the server's
        // message, so callers have one kind of refusal to handle.
        return fail(e.message());
    }
    return true;
}

bool ServerShop::login(const QString& conninfo, const std::function<QString()>& askPassword,
                       bool shop) {
    ServerLogin::checkPasswordFile();
    // Remembered before anything is typed, so that a database refused below does not leave the new
    // password in place of the one that was there.
    const QString previous = ServerLogin::sessionPassword(conninfo);
    if (!ServerLogin::tryLogin(conninfo)) {
        // Without a callback the answer is empty, which counts as cancelled.
        const QString typed = askPassword ? askPassword() : QString();
        if (typed.isEmpty())
            return false;
        // A wrong password throws here (the server's refusal); a right one is kept for the run.
        if (!ServerLogin::tryLogin(conninfo, typed))
            throw DbError::fromServer(QStringLiteral("28P01"), QString(), QString(),
                                      DbError::CannotOpenDatabase);
        // Stored before the shop check, because openServer below is given `conninfo` alone and not
        // the typed password.
        ServerLogin::setSessionPassword(conninfo, typed);
    }
    if (!shop)
        return true;
    try {
        DbConnection k;
        k.openServer(conninfo);
        QString why;
        if (!checkShop(k, &why))
            throw DbError(QStringLiteral("База данных \"%1\" на сервере не является базой данных "
                                         "магазина: %2")
                              .arg(ServerLogin::databaseOf(conninfo), why),
                          DbError::Refused);
    } catch (...) {
        // Reached for a database that is no shop as well as for one that cannot be opened; the
        // session password goes back and the error passes on unchanged.
        ServerLogin::setSessionPassword(conninfo, previous);
        throw;
    }
    return true;
}

void ServerShop::switchTo(InstanceConnection& c, const QString& conninfo,
                          const std::function<void()>& beforeSwap) {
    const QString instance = ShopFiles::instanceName();
    const QString database = ShopFiles::databaseName();
    if (!LocalInstance::exists(instance) && !LocalInstance::create(instance))
        throw DbError(QStringLiteral("Не удалось создать экземпляр базы данных \"") + instance +
                      QStringLiteral("\" в папке ") +
                      QDir::toNativeSeparators(LocalInstance::folderOf(instance)));
    // Must be read before attachServer replaces the entry, as the catch below restores from it.
    const Registration before{LocalInstance::attachedFile(instance, database),
                              LocalInstance::attachedLogFile(instance, database)};
    // Runs while `c` is still connected and outside the try: if it throws, nothing has changed and
    // there is nothing to undo.
    if (beforeSwap)
        beforeSwap();
    c.disconnect();
    try {
        LocalInstance::attachServer(instance, database, conninfo);
        c.setServer(ShopFiles::serverName());
        c.setDatabase(database);
        c.connect();
        // The upgrade and the indexes belong to the switch: if either fails, the previous
        // registration comes back as it does for a failed connection.
        Schema::upgrade(c);
        Schema::ensureIndexes(c);
    } catch (...) {
        // The connection is closed first, then the registration put back, then opened again, so
        // that it reconnects by the old entry and not the new one.
        c.disconnect();
        before.restore(instance, database);
        reconnectQuietly(c);
        throw;
    }
}

QStringList
ServerShop::moveTo(DbConnection& from, const QString& conninfo,
                   const std::function<void(int done, int total, const QString& table)>& progress) {
    DbConnection to;
    to.openServer(conninfo);
    const ShopMoveReport report = ShopMove::copy(from, to, progress);
    to.disconnect();
    // The totals come first, then one line for each check the copy made.
    QStringList lines{QStringLiteral("Перенесено таблиц: %1, строк: %2...")
                          .arg(report.tables.size())
                          .arg(report.rows)};
    for (const QString& check : report.checks)
        lines << QStringLiteral("Проверено: ") + check;
    return lines;
}

QString ServerShop::dumpTool() {
    return findTool(QStringLiteral("pg_dump"));
}

QString ServerShop::restoreTool() {
    return findTool(QStringLiteral("pg_restore"));
}

void ServerShop::dumpTo(const DbConnection& c, const QString& target) {
    const QString what = dumpFailed(target);
    if (!c.hasDatabase() || c.engine() != DbEngine::Postgres)
        throw DbError(what + QStringLiteral(": нет подключения к базе данных на сервере."),
                      DbError::CannotOpenDatabase);
    if (QFileInfo::exists(target))
        throw DbError(what + QStringLiteral(": файл уже существует."));
    // Looked up before the temporary name is reserved, so a missing tool leaves no empty file
    // behind.
    const QString tool = dumpTool();
    const QString tmp = reserveBeside(target, what);
    const Ran r = run(tool, dumpArguments(c.serverAddress(), tmp), c.serverAddress());
    if (!r.ok) {
        QFile::remove(tmp);
        throw DbError(what + QStringLiteral(": ") + r.error);
    }
    // QFile::rename does not overwrite, so a file that appeared under the target name during the
    // dump is kept and this copy is discarded.
    if (!QFile::rename(tmp, target)) {
        QFile::remove(tmp);
        throw DbError(what + QStringLiteral(": не удалось переименовать временный файл."));
    }
}

ServerBackupJob::ServerBackupJob(const QString& conninfo, const QString& target, QObject* parent)
    : QObject(parent), m_process(new QProcess(this)), m_target(target) {
    // The steps that can refuse the job come before the temporary file is made: when a constructor
    // throws, the destructor does not run, and nothing would remove the file.
    const QString tool = ServerShop::dumpTool();
    if (QFileInfo::exists(target))
        throw DbError(dumpFailed(target) + QStringLiteral(": файл уже существует."));
    m_tmp = reserveBeside(target, dumpFailed(target));
    m_process->setProgram(tool);
    m_process->setArguments(dumpArguments(conninfo, m_tmp));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    ServerLogin::addToEnvironment(env, conninfo);
    m_process->setProcessEnvironment(env);
    m_process->setStandardInputFile(QProcess::nullDevice());
    connect(m_process, &QProcess::finished, this, &ServerBackupJob::ended);
    // A process that fails to start sends errorOccurred without `finished`. Other errors, such as
    // a crash, are left to `finished`, which follows them.
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart)
            ended();
    });
    m_process->start();
}

ServerBackupJob::~ServerBackupJob() {
    cancel();
}

// True from construction until the dump has ended or been cancelled, whatever its result.
bool ServerBackupJob::isRunning() const {
    return !m_done;
}

void ServerBackupJob::cancel() {
    if (m_done)
        return;
    m_done = true;
    // Without this the kill below would reach ended() as a finished process. A cancelled job
    // therefore sends no `finished` signal.
    m_process->disconnect(this);
    if (m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        // Waits until the process is gone, so that it no longer holds the file removed next.
        m_process->waitForFinished(-1);
    }
    QFile::remove(m_tmp);
}

void ServerBackupJob::ended() {
    // Whichever signal comes first settles the job, so `finished` is sent at most once.
    if (m_done)
        return;
    m_done = true;
    QString error;
    // error() is asked first because a process that did not start has no exit status of its own.
    const bool ok = m_process->error() != QProcess::FailedToStart &&
                    m_process->exitStatus() == QProcess::NormalExit && m_process->exitCode() == 0;
    if (!ok) {
        QString said = QString::fromUtf8(m_process->readAllStandardError()).trimmed();
        if (said.isEmpty())
            said = m_process->errorString();
        error = dumpFailed(m_target) + QStringLiteral(": ") + said;
        QFile::remove(m_tmp);
    } else if (QFileInfo::exists(m_target) || !QFile::rename(m_tmp, m_target)) {
        error = dumpFailed(m_target) + QStringLiteral(": не удалось переименовать временный файл.");
        QFile::remove(m_tmp);
    }
    // Sent last, when the file has its final name or is gone, so a receiver sees the finished
    // state.
    emit finished(error);
}

QString ServerShop::restore(InstanceConnection& c, const QString& dumpFile,
                            const std::function<void()>& beforeSwap,
                            const std::function<void()>& afterOpen) {
    const QString what = QStringLiteral("Не удалось восстановить базу данных из файла ") +
                         QDir::toNativeSeparators(dumpFile);
    // Builds the error without throwing it; the callers write `throw refuse(...)`.
    auto refuse = [&](const QString& why) {
        return DbError(what +
                           QStringLiteral(": файл не является резервной копией базы данных "
                                          "магазина. ") +
                           why,
                       DbError::Refused);
    };
    const OutsideFile::Check file = OutsideFile::inspect(dumpFile, -1);
    if (!file.ok())
        throw refuse(file.message);
    if (!c.hasDatabase() || c.engine() != DbEngine::Postgres)
        throw DbError(what + QStringLiteral(": нет подключения к базе данных на сервере."),
                      DbError::CannotOpenDatabase);
    const QString tool = restoreTool();
    const QString current = c.serverAddress();
    const QString previous = ServerLogin::databaseOf(current);

    // A file pg_restore cannot even list is no copy of a database.
    const Ran listed = run(
        tool, {QStringLiteral("--list"), QStringLiteral("--file=/dev/null"), dumpFile}, current);
    // Listing reads the archive's table of contents, which costs little. Damage further inside the
    // data shows up in the real restore below.
    if (!listed.ok)
        throw refuse(QStringLiteral("Файл повреждён или не является копией базы данных (") +
                     listed.error + QStringLiteral(")."));

    // Everything about the copy is settled in a database of its own before anything is closed.
    const QString name = restoreName(previous);
    const QString target = ServerLogin::withDatabase(current, name);
    // Stays on the current database for the whole method, because the new one can be neither
    // created nor dropped from a connection to itself.
    DbConnection admin;
    admin.openServer(current);
    // template0 is the server's bare template, so objects added to the default one cannot clash
    // with those in the dump. This stands before the try: if it fails, there is no database to
    // drop.
    admin.exec(QStringLiteral("CREATE DATABASE ") + quotedName(name) +
               QStringLiteral(" TEMPLATE template0"));
    try {
        // Owners and privileges are left out because the roles in the dump may not exist on this
        // server. With one transaction and a stop at the first error, the dump goes in whole or
        // not at all.
        const Ran restored =
            run(tool,
                {QStringLiteral("--no-owner"), QStringLiteral("--no-privileges"),
                 QStringLiteral("--exit-on-error"), QStringLiteral("--single-transaction"),
                 QStringLiteral("--no-password"), QStringLiteral("--dbname=") + target, dumpFile},
                current);
        if (!restored.ok)
            throw refuse(QStringLiteral("Копия не восстанавливается (") + restored.error +
                         QStringLiteral(")."));
        DbConnection k;
        k.openServer(target);
        QString why;
        if (!checkShop(k, &why))
            throw refuse(why);
        // The first check accepted the copy at its own, perhaps older, version; the second, below,
        // tests it against the version the upgrade has given it.
        Schema::upgrade(k);
        Schema::ensureIndexes(k);
        {
            // Brings the search up to date now, while the shop still works on the old database.
            // The block ends the search object before `k` is disconnected.
            MaterialSearch search(&k);
            search.attach();
        }
        if (!checkShop(k, &why))
            throw refuse(why);
        k.disconnect();
    } catch (...) {
        dropQuietly(admin, name);
        throw;
    }

    const QString instance = ShopFiles::instanceName();
    const QString database = ShopFiles::databaseName();
    // A separate try, since here `c` is still connected and the registration untouched: dropping
    // the new database is all there is to undo.
    try {
        if (beforeSwap)
            beforeSwap();
    } catch (...) {
        dropQuietly(admin, name);
        throw;
    }
    c.disconnect();
    try {
        LocalInstance::attachServer(instance, database, target);
        c.setDatabase(database);
        c.connect();
        // Start-up counts as part of opening, so an exception from it also sends the shop back to
        // the previous database.
        if (afterOpen)
            afterOpen();
    } catch (const std::exception& e) {
        // The order matters: leave the new database, register the old address, reconnect, and drop
        // the new database last, when `c` no longer uses it.
        c.disconnect();
        try {
            LocalInstance::attachServer(instance, database, current);
        } catch (const DbError&) {
        }
        reconnectQuietly(c);
        dropQuietly(admin, name);
        // DbError carries its own message; for other exceptions what() is taken as UTF-8.
        const auto* db = dynamic_cast<const DbError*>(&e);
        throw DbError(what + QStringLiteral(": восстановленная база данных не открывается (") +
                      (db ? db->message() : QString::fromUtf8(e.what())) +
                      QStringLiteral("). Работа продолжается с прежней базой данных \"") +
                      previous + QStringLiteral("\"."));
    }
    return previous;
}
