// Makes a shop on a database server and registers this machine's counter for it (what
// scripts/run.sh --server does before starting the program):
//   qv_server_shop --host <socket folder or host> --database <name> --counter <n>
//                  [--port <port>] [--user <role>] [--sslmode <mode>] [--move <shop file>]
// The database is created when the server lacks it. A database without a shop gets one: with
// --move the shop of that file (ShopMove: every table, checked), else an empty shop. A shop that
// is there already is kept as it is. The instance folder (QUARVEL_INSTANCE_DIR) then holds the
// connection to it and the counter's number. No password is taken: the server's password file
// (~/.pgpass) supplies it.
#include "data/LocalInstance.h"
#include "data/Schema.h"
#include "data/ShopFiles.h"
#include "data/ShopMove.h"
#include "db/DbConnection.h"
#include "db/DbError.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>
#include <cstdio>

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: qv_server_shop --host <host> --database <name> --counter <n>\n"
                 "                      [--port <port>] [--user <role>] [--sslmode <mode>]\n"
                 "                      [--move <shop file>]\n");
    return 2;
}

// A value of libpq's connection string, quoted so that no space or quote in it adds a keyword.
QString quoted(const QString& value) {
    QString v = value;
    v.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    v.replace(QLatin1Char('\''), QLatin1String("\\'"));
    return QLatin1Char('\'') + v + QLatin1Char('\'');
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    args.removeFirst();
    QString host, port, user, sslmode, database, moved;
    int counter = 0;
    for (qsizetype i = 0; i + 1 < args.size(); i += 2) {
        const QString& key = args[i];
        const QString& value = args[i + 1];
        if (key == QLatin1String("--host"))
            host = value;
        else if (key == QLatin1String("--port"))
            port = value;
        else if (key == QLatin1String("--user"))
            user = value;
        else if (key == QLatin1String("--database"))
            database = value;
        else if (key == QLatin1String("--sslmode"))
            sslmode = value;
        else if (key == QLatin1String("--move"))
            moved = value;
        else if (key == QLatin1String("--counter"))
            counter = value.toInt();
        else
            return usage();
    }
    if (args.size() % 2 != 0 || host.isEmpty() || database.isEmpty() || counter < 1)
        return usage();
    // The name goes into CREATE DATABASE as it is: only plain lower-case names.
    if (!QRegularExpression(QStringLiteral("^[a-z_][a-z0-9_]{0,62}$")).match(database).hasMatch()) {
        std::fprintf(stderr, "the database name must be lower-case letters, digits and _\n");
        return 2;
    }
    QString server = QStringLiteral("host=") + quoted(host);
    if (!port.isEmpty())
        server += QStringLiteral(" port=") + quoted(port);
    if (!user.isEmpty())
        server += QStringLiteral(" user=") + quoted(user);
    if (!sslmode.isEmpty())
        server += QStringLiteral(" sslmode=") + quoted(sslmode);
    const QString shop = server + QStringLiteral(" dbname=") + database;
    try {
        // The shop's own database first: a shop's server admits its role there alone.
        bool created = false;
        DbConnection c;
        try {
            c.openServer(shop);
        } catch (const DbError& refused) {
            DbConnection maintenance;
            maintenance.openServer(server + QStringLiteral(" dbname=postgres"));
            if (maintenance
                    .scalar(QStringLiteral("SELECT COUNT(*) FROM pg_database WHERE datname = :n"),
                            {{QStringLiteral("n"), database}})
                    .toInt() > 0)
                throw refused;
            maintenance.exec(QStringLiteral("CREATE DATABASE ") + database);
            created = true;
            c.openServer(shop);
        }
        if (!c.hasTable(QStringLiteral("_settings"))) {
            if (moved.isEmpty()) {
                Schema::create(c);
                std::printf("%s: a new empty shop\n", qPrintable(database));
            } else {
                if (!QFileInfo(moved).isFile())
                    throw DbError(QStringLiteral("Нет файла магазина ") + moved);
                DbConnection file;
                file.openFile(moved);
                QElapsedTimer t;
                t.start();
                QString last;
                const ShopMoveReport report =
                    ShopMove::copy(file, c, [&](int done, int total, const QString& table) {
                        if (table == last)
                            return;
                        // A table is reported when it is written, the check at the end.
                        if (!last.isEmpty())
                            std::printf("moving the shop: %s written, %d of %d rows (%.1f s)\n",
                                        qPrintable(last), done, total,
                                        double(t.elapsed()) / 1000.0);
                        std::fflush(stdout);
                        last = table;
                    });
                std::printf("%s: the shop of %s moved, %lld rows in %d tables, %lld figures "
                            "agree (%.1f s)\n",
                            qPrintable(database), qPrintable(moved), qint64(report.rows),
                            int(report.tables.size()), qint64(report.checks.size()),
                            double(t.elapsed()) / 1000.0);
            }
        } else if (created) {
            throw DbError(QStringLiteral("Новая база данных уже содержит таблицы магазина."));
        } else {
            std::printf("%s: the shop there is kept\n", qPrintable(database));
        }
        c.disconnect();

        const QString instance = ShopFiles::instanceName();
        if (!LocalInstance::create(instance))
            throw DbError(QStringLiteral("Не удалось создать экземпляр базы данных ") + instance);
        LocalInstance::attachServer(instance, ShopFiles::databaseName(), shop);
        if (!LocalInstance::setCounter(instance, counter))
            throw DbError(QStringLiteral("Не удалось записать номер кассы"));
        std::printf("counter %d: %s\n", counter, qPrintable(LocalInstance::folderOf(instance)));
    } catch (const DbError& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.message()));
        return 1;
    }
    return 0;
}
