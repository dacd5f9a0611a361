#include "support/TestEnv.h"

#include "data/AppPaths.h"
#include "data/Clock.h"
#include "data/DbConnection.h"
#include "data/Schema.h"

#include <QDir>
#include <QLocale>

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
    auto c = std::make_unique<DbConnection>();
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
