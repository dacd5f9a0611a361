/*
 * Puts a filled shop database under a data module. Both constructors write their rows through a
 * short-lived connection, attach the database and create the module without opening it. connect()
 * opens it, and close() drops the module while the shop and its rows stay for the next connect().
 */
#include "support/ShopFixture.h"

#include "data/LocalInstance.h"
#include "db/DbConnection.h"

bool ShopFixture::RecordingHost::showDatabaseAdministration() {
    errors << QStringLiteral("unexpected administration window");
    return false;
}

void ShopFixture::RecordingHost::showError(const QString& text) {
    errors << text;
}

ShopFixture::ShopFixture(const QStringList& setup, TSQL::Host* host, Database database)
    : m_host(host ? host : &m_recording) {
    if (database == Database::Attached) {
        {
            // The inner scope closes this connection before the database is attached.
            auto c = m_shop.createDatabase();
            for (const QString& statement : setup)
                c->exec(statement);
        }
        attachShop();
    }
    m_sql = std::make_unique<TSQL>(m_host);
}

ShopFixture::~ShopFixture() {
    // The module goes first, while the shop's folder and database still exist.
    m_sql.reset();
}

ShopFixture::ShopFixture(const test_shop::ShopRows& rows, TSQL::Host* host)
    : m_host(host ? host : &m_recording) {
    {
        auto c = m_shop.createDatabase();
        rows.apply(*c);
    }
    attachShop();
    m_sql = std::make_unique<TSQL>(m_host);
}

void ShopFixture::attachShop() {
    LocalInstance::create(QStringLiteral("QVDB"));
    if (testOnServer())
        LocalInstance::attachServer(QStringLiteral("QVDB"), QStringLiteral("QVDB"),
                                    m_shop.serverDatabase());
    else
        LocalInstance::attach(QStringLiteral("QVDB"), QStringLiteral("QVDB"), m_shop.dataFile());
}

bool ShopFixture::connect() {
    // Empty only after close(); the first connect() uses the module from the constructor.
    if (!m_sql)
        m_sql = std::make_unique<TSQL>(m_host);
    m_sql->DataModuleCreate();
    return m_sql->DatabaseReady;
}

void ShopFixture::close() {
    m_sql.reset();
}

bool ShopFixture::restart() {
    close();
    return connect();
}
