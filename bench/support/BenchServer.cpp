/*
 * Runs a private PostgreSQL server out of the benchmark cache folder and hands this process its
 * own clone of a shop database kept there. prepare() has to come first: it starts the server,
 * registers finish() to run at application shutdown, and fills the kept database if it does not
 * exist yet. largeShopCopy() then clones that database and stores the clone's name in g_copy,
 * which finish() reads to drop the clone before it stops the server. Database errors end the
 * program through fail(), except in finish(), which prints them and goes on to the stop.
 */
#include "support/BenchServer.h"

#include "data/ShopMove.h"
#include "db/DbConnection.h"
#include "db/DbError.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace {

// Name of the kept database that the clones are made from. prepare() gives this name only by its
// final rename, so finding it means that the move ran to its end.
const char* const kShop = "large_shop_v3";

QString folder() {
    return QStringLiteral(QV_BENCH_CACHE_DIR) + QStringLiteral("/pg");
}

// The host is a folder, not a machine: PostgreSQL clients then look for the Unix socket inside it.
// start() puts the server's socket in the same folder and leaves it no TCP address.
QString address(const QString& database) {
    return QStringLiteral("host=") + folder() + QStringLiteral(" user=qv dbname=") + database;
}

// Being [[noreturn]] lets serverBin() end in this call without returning a value.
[[noreturn]] void fail(const QString& what) {
    std::fprintf(stderr, "bench server: %s\n", qPrintable(what));
    std::exit(1);
}

QString serverBin() {
    // The newest version wins: with 17 and 15 both installed, 17 is used. A folder without pg_ctl
    // does not count as an installed server.
    for (const char* v : {"17", "16", "15"}) {
        const QString bin = QStringLiteral("/usr/lib/postgresql/%1/bin").arg(QLatin1String(v));
        if (QFileInfo::exists(bin + QStringLiteral("/pg_ctl")))
            return bin;
    }
    fail(QStringLiteral("no PostgreSQL server installed (postgresql-15)"));
}

// The server refuses to run as root: root runs it as the packages' account.
bool asRoot() {
    return ::geteuid() == 0;
}

// Gives the tool's exit code, or -1 when it could not be started or crashed, so callers can treat
// every nonzero result as a failure.
int runServerTool(const QString& tool, const QStringList& args, bool quiet = false) {
    QProcess p;
    QString program = serverBin() + QLatin1Char('/') + tool;
    QStringList all = args;
    if (asRoot()) {
        // The "--" ends runuser's own options; without it the tool's -D and -U would be read by
        // runuser.
        all = QStringList{QStringLiteral("-u"), QStringLiteral("postgres"), QStringLiteral("--"),
                          program} +
              args;
        program = QStringLiteral("runuser");
    }
    p.setProcessChannelMode(quiet ? QProcess::MergedChannels : QProcess::ForwardedChannels);
    p.start(program, all);
    // -1 switches off the default limit of 30 seconds, which initdb or a slow server start may
    // exceed.
    if (!p.waitForFinished(-1))
        return -1;
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// Empty until largeShopCopy() has created its clone; while it is empty finish() has nothing to
// drop.
QString g_copy;

void finish() {
    try {
        if (!g_copy.isEmpty()) {
            // Connects to the database postgres because a database cannot be dropped from a
            // session inside it; FORCE ends the sessions still open on the clone.
            DbConnection c;
            c.openServer(address(QStringLiteral("postgres")));
            c.exec(QStringLiteral("DROP DATABASE IF EXISTS ") + g_copy +
                   QStringLiteral(" WITH (FORCE)"));
        }
    } catch (const DbError& e) {
        // Only reported, not passed on, so that the server is stopped below even when the drop
        // failed.
        std::fprintf(stderr, "bench server: %s\n", qPrintable(e.message()));
    }
    runServerTool(QStringLiteral("pg_ctl"),
                  {QStringLiteral("-D"), folder() + QStringLiteral("/data"), QStringLiteral("-m"),
                   QStringLiteral("fast"), QStringLiteral("-w"), QStringLiteral("stop")},
                  true);
}

void start() {
    const QString dir = folder();
    const QString data = dir + QStringLiteral("/data");
    // initdb writes PG_VERSION into the data folder. Where it is missing, whatever a broken
    // attempt left is cleared and the folder is built anew.
    if (!QFileInfo::exists(data + QStringLiteral("/PG_VERSION"))) {
        QDir(dir).removeRecursively();
        QDir().mkpath(dir);
        // The server is set up with trust authentication and asks for no password, so the
        // permissions of this folder decide who can reach the socket in it.
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                       QFileDevice::ExeOwner);
        // The tools run as postgres in this case and could not write into a folder that belongs to
        // root.
        if (asRoot()) {
            const passwd* pw = ::getpwnam("postgres");
            if (!pw || ::chown(QFile::encodeName(dir).constData(), pw->pw_uid, pw->pw_gid) != 0)
                fail(QStringLiteral("cannot give %1 to the account postgres").arg(dir));
        }
        if (runServerTool(QStringLiteral("initdb"),
                          {QStringLiteral("-D"), data, QStringLiteral("-U"), QStringLiteral("qv"),
                           QStringLiteral("--auth=trust"), QStringLiteral("--encoding=UTF8"),
                           QStringLiteral("--locale=C.UTF-8")},
                          true) != 0)
            fail(QStringLiteral("initdb failed in ") + data);
        // Appending is enough to override the defaults written by initdb: for a setting given
        // twice, PostgreSQL takes the last one.
        QFile conf(data + QStringLiteral("/postgresql.conf"));
        if (!conf.open(QIODevice::Append))
            fail(QStringLiteral("cannot write ") + conf.fileName());
        // A shop's own server: durable commits, a quarter of a small machine's memory for pages.
        conf.write(QStringLiteral("listen_addresses = ''\nunix_socket_directories = '%1'\n"
                                  "fsync = on\nsynchronous_commit = on\nshared_buffers = 512MB\n")
                       .arg(dir)
                       .toUtf8());
    }
    // "status" returns nonzero when no server runs on this data folder, and only then is one
    // started; a server still running is used as it is. -w with -t 120 waits up to 120 seconds
    // until it accepts connections.
    if (runServerTool(QStringLiteral("pg_ctl"),
                      {QStringLiteral("-D"), data, QStringLiteral("status")}, true) != 0 &&
        runServerTool(QStringLiteral("pg_ctl"),
                      {QStringLiteral("-D"), data, QStringLiteral("-l"),
                       dir + QStringLiteral("/server.log"), QStringLiteral("-w"),
                       QStringLiteral("-t"), QStringLiteral("120"), QStringLiteral("start")},
                      true) != 0)
        fail(QStringLiteral("the server did not start: see ") + dir +
             QStringLiteral("/server.log"));
    // Qt calls this from the destructor of the application object, so the application has to exist
    // until the benchmarks are done.
    qAddPostRoutine(finish);
}

bool hasDatabase(DbConnection& c, const QString& name) {
    return c.scalar(QStringLiteral("SELECT COUNT(*) FROM pg_database WHERE datname = :n"),
                    {{QStringLiteral("n"), name}})
               .toInt() > 0;
}

} // namespace

namespace BenchServer {

// Only the exact value "pg" selects the server; an unset variable or another value means the file.
bool wanted() {
    return qEnvironmentVariable("QV_BENCH_ENGINE") == QLatin1String("pg");
}

void prepare(const QString& shopFile) {
    start();
    try {
        DbConnection admin;
        admin.openServer(address(QStringLiteral("postgres")));
        // Copies an interrupted program left behind.
        QSqlQuery left = admin.exec(
            QStringLiteral("SELECT datname FROM pg_database WHERE datname LIKE 'bench_run_%'"));
        // The names are read to the end and the query is closed before the same connection starts
        // dropping databases.
        QStringList stale;
        while (left.next())
            stale << left.value(0).toString();
        left.finish();
        for (const QString& name : std::as_const(stale))
            admin.exec(QStringLiteral("DROP DATABASE ") + name + QStringLiteral(" WITH (FORCE)"));
        if (hasDatabase(admin, QLatin1String(kShop))) {
            std::printf("bench server: %s in %s\n", kShop, qPrintable(folder()));
            return;
        }
        // The move fills a side database, large_shop_v3_part. If it is interrupted, the kept name
        // stays free and the next run drops the remains and starts over.
        const QString part = QLatin1String(kShop) + QStringLiteral("_part");
        admin.exec(QStringLiteral("DROP DATABASE IF EXISTS ") + part +
                   QStringLiteral(" WITH (FORCE)"));
        admin.exec(QStringLiteral("CREATE DATABASE ") + part);
        // The move reads a copy: opening the cached file would leave its journal files beside it.
        QTemporaryDir scratch;
        const QString file = scratch.filePath(QStringLiteral("shop.mdf"));
        if (!QFile::copy(shopFile, file))
            fail(QStringLiteral("cannot copy ") + shopFile);
        QElapsedTimer t;
        t.start();
        {
            // PostgreSQL refuses to rename a database that has sessions, so both connections live
            // in this block and are gone before the ALTER below.
            DbConnection from;
            from.openFile(file);
            DbConnection to;
            to.openServer(address(part));
            const ShopMoveReport report = ShopMove::copy(from, to);
            std::printf("bench server: the large shop moved by ShopMove in %.1f s (%lld rows, %lld "
                        "figures checked)\n",
                        double(t.elapsed()) / 1000.0, qint64(report.rows),
                        qint64(report.checks.size()));
            // What autovacuum does on its own in the first minutes of a shop's server.
            to.exec(QStringLiteral("VACUUM ANALYZE"));
        }
        admin.exec(QStringLiteral("ALTER DATABASE ") + part + QStringLiteral(" RENAME TO ") +
                   QLatin1String(kShop));
    } catch (const DbError& e) {
        fail(e.message());
    }
}

QString largeShopCopy() {
    if (!g_copy.isEmpty())
        return address(g_copy);
    try {
        DbConnection admin;
        admin.openServer(address(QStringLiteral("postgres")));
        // Process 4242 gets bench_run_4242. The prefix must stay in step with the LIKE pattern in
        // prepare(), which clears the leftovers.
        const QString name = QStringLiteral("bench_run_%1").arg(QCoreApplication::applicationPid());
        admin.exec(QStringLiteral("DROP DATABASE IF EXISTS ") + name +
                   QStringLiteral(" WITH (FORCE)"));
        // A template must have no other sessions during the copy, so nothing may stay connected to
        // the kept database.
        admin.exec(QStringLiteral("CREATE DATABASE ") + name + QStringLiteral(" TEMPLATE ") +
                   QLatin1String(kShop));
        // Set only after the CREATE succeeded, so finish() never takes a name whose database was
        // not made.
        g_copy = name;
    } catch (const DbError& e) {
        fail(e.message());
    }
    return address(g_copy);
}

} // namespace BenchServer
