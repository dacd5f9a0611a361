/*
 * Gives each test its own shop, either as a database file in a temporary folder or as a database
 * on the test server. TempShop points the process-wide paths at its folders and resets them when
 * it goes, so two of them alive at once would overwrite each other's paths. testOnServer() picks
 * the engine for createDatabase(), and the connection string kept there decides what openAgain()
 * opens.
 */
#include "support/TestEnv.h"

#include "base/Clock.h"
#include "data/AppPaths.h"
#include "data/InstanceConnection.h"
#include "data/Schema.h"
#include "db/DbConnection.h"
#include "db/DbError.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QSqlQuery>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

TempShop::TempShop() {
    QDir(m_dir.path()).mkpath(QStringLiteral("app"));
    QDir(m_dir.path()).mkpath(QStringLiteral("instances"));
    AppPaths::setAppDir(m_dir.path() + QStringLiteral("/app"));
    AppPaths::setInstancesRoot(m_dir.path() + QStringLiteral("/instances"));
    Clock::setSource({});
    useShopLocale();
}

// The body runs before m_dir is destroyed, so the server database and the paths are given up while
// the folder still exists.
TempShop::~TempShop() {
    if (!m_serverName.isEmpty())
        dropServerDatabase(m_serverName);
    AppPaths::setAppDir(QString());
    AppPaths::setInstancesRoot(QString());
    Clock::setSource({});
}

QString TempShop::appDir() const {
    return m_dir.path() + QStringLiteral("/app/");
}
QString TempShop::instancesRoot() const {
    return m_dir.path() + QStringLiteral("/instances");
}
QString TempShop::dataFile() const {
    return appDir() + QStringLiteral("DB_QUARVEL.mdf");
}

std::unique_ptr<DbConnection> TempShop::createDatabase() {
    // With the shop's dataset rules, as the program's own connection has them.
    auto c = std::make_unique<InstanceConnection>();
    if (testOnServer()) {
        // The server database is made at the first call; later calls open the same one.
        if (m_serverName.isEmpty())
            m_serverName = createServerDatabase(&m_server);
        c->openServer(m_server);
    } else {
        c->openFile(dataFile());
    }
    Schema::create(*c);
    return c;
}

// A NULL becomes an empty entry, so 7, NULL, 9 reads "7,,9"; no rows give an empty string.
QString joinedRows(DbConnection& c, const QString& statement, const QVariantMap& params) {
    QStringList values;
    QSqlQuery q = c.exec(statement, params);
    while (q.next())
        values << q.value(0).toString();
    return values.join(QLatin1Char(','));
}

bool testOnServer() {
    return qEnvironmentVariable("QV_TEST_ENGINE") == QLatin1String("pg");
}

namespace {
QString serverAddress(const QString& database) {
    const QString host = qEnvironmentVariable("QV_PG_HOST");
    if (host.isEmpty())
        throw DbError(QStringLiteral("QV_PG_HOST does not name the test server's socket folder"));
    return QStringLiteral("host=%1 user=qv dbname=%2").arg(host, database);
}

// Connects to "postgres" because a database can be neither created nor dropped by name from a
// connection to itself.
void onServer(const QString& statement) {
    DbConnection admin;
    admin.openServer(serverAddress(QStringLiteral("postgres")));
    admin.exec(statement);
}
} // namespace

QString createServerDatabase(QString* conninfo) {
    static int serial = 0;
    // Process id and time keep parallel test programs apart; the serial separates databases made
    // within one millisecond.
    const QString name = QStringLiteral("qv_test_%1_%2_%3")
                             .arg(QCoreApplication::applicationPid())
                             .arg(QDateTime::currentMSecsSinceEpoch())
                             .arg(++serial);
    // `conninfo` is written only after this succeeded, so a failed creation leaves the caller's
    // string as it was.
    onServer(QStringLiteral("CREATE DATABASE ") + name);
    *conninfo = serverAddress(name);
    return name;
}

// Called from ~TempShop(), where an escaping exception would end the program, so a DbError becomes
// a warning. FORCE ends sessions still connected, which would otherwise make the drop fail.
void dropServerDatabase(const QString& name) {
    try {
        onServer(QStringLiteral("DROP DATABASE IF EXISTS ") + name +
                 QStringLiteral(" WITH (FORCE)"));
    } catch (const DbError& e) {
        qWarning("%s", qPrintable(e.message()));
    }
}

void TempShop::openAgain(DbConnection& other) const {
    if (m_server.isEmpty())
        other.openFile(dataFile());
    else
        other.openServer(m_server);
}

void useShopLocale() {
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
}

QString fixturePath(const QString& name) {
    return qEnvironmentVariable("QV_TEST_DATA") + QLatin1Char('/') + name;
}

bool makeHostileFile(const QByteArray& kind, const QString& path, qint64 oversize) {
    // The plain C calls below need the path in the file system's encoding.
    const QByteArray native = QFile::encodeName(path);
    if (kind == "fifo")
        return ::mkfifo(native.constData(), 0600) == 0;
    if (kind == "zero")
        return ::symlink("/dev/zero", native.constData()) == 0;
    if (kind == "folder")
        return QDir().mkpath(path);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    // Opening has already left 0 bytes, which is all "empty" needs. resize() sets the length
    // without writing data. An unknown kind returns false but leaves the empty file behind.
    return kind == "empty" || (kind == "oversize" && f.resize(oversize));
}

void addHostileFileRows() {
    QTest::addColumn<QByteArray>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("named pipe") << QByteArray("fifo")
                                << QStringLiteral("не является обычным файлом");
    QTest::newRow("link to /dev/zero")
        << QByteArray("zero") << QStringLiteral("не является обычным файлом");
    QTest::newRow("folder") << QByteArray("folder") << QStringLiteral("это папка, а не файл");
    QTest::newRow("empty") << QByteArray("empty") << QStringLiteral("пуст");
    QTest::newRow("oversize") << QByteArray("oversize") << QStringLiteral("слишком большой");
}
