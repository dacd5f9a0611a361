#include "support/TestEnv.h"

#include "base/Clock.h"
#include "data/AppPaths.h"
#include "data/InstanceConnection.h"
#include "data/Schema.h"

#include <QDir>
#include <QFile>
#include <QLocale>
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

TempShop::~TempShop() {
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
    c->openFile(dataFile());
    Schema::create(*c);
    return c;
}

void useShopLocale() {
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
}

QString fixturePath(const QString& name) {
    return qEnvironmentVariable("QV_TEST_DATA") + QLatin1Char('/') + name;
}

bool makeHostileFile(const QByteArray& kind, const QString& path, qint64 oversize) {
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
