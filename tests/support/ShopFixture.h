#pragma once

#include "data/TSQL.h"
#include "support/TestEnv.h"
#include "support/TestShops.h"

#include <QStringList>
#include <memory>

// The shop a test works on, as start-up leaves it: a temporary shop (TempShop) whose fresh
// database holds the test's own rows, attached to the per-user instance, and the data module
// created over it. Data tests get a host that records what the module reported; window tests pass
// the application's host (AppHost). Everything is undone on destruction.
//
//   ShopFixture shop(TestShops::catalog());
//   QVERIFY(shop.connect());
//   shop.sql().Quik_Fund("краска");
class ShopFixture {
public:
    // Records the data module's reports; the administration window is never expected.
    class RecordingHost : public TSQL::Host {
    public:
        bool showDatabaseAdministration() override;
        void showError(const QString& text) override;
        QStringList errors; // also "unexpected administration window"
    };

    enum class Database {
        Attached, // a fresh shop database with the setup rows, attached to the instance
        None,     // nothing yet: the machine never had a shop
    };

    explicit ShopFixture(const QStringList& setup = {}, TSQL::Host* host = nullptr,
                         Database database = Database::Attached);
    // The shop's rows written by the row builders (TestShops).
    explicit ShopFixture(const test_shop::ShopRows& rows, TSQL::Host* host = nullptr);
    ~ShopFixture();
    ShopFixture(const ShopFixture&) = delete;
    ShopFixture& operator=(const ShopFixture&) = delete;

    TempShop& shop() { return m_shop; }
    TSQL& sql() const { return *m_sql; }
    // The recording host (empty when the test passed its own).
    const QStringList& errors() const { return m_recording.errors; }
    void clearErrors() { m_recording.errors.clear(); }

    // Creation of the data module (connect, upgrade, open); returns DatabaseReady. After close()
    // a new data module is made first, as the next start of the program does.
    bool connect();
    // The data module goes (the connection closes); the shop stays.
    void close();
    // close() and connect().
    bool restart();

private:
    // Attaches the shop's database (its file, or its server database on the test server).
    void attachShop();

    TempShop m_shop;
    RecordingHost m_recording;
    TSQL::Host* m_host;
    std::unique_ptr<TSQL> m_sql;
};
