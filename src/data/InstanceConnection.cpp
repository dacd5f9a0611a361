/*
 * Connects the program to the database attached to a per-user instance and supplies the shop's
 * rules for its datasets. The setters only store names, which take effect at the next connect().
 * That method checks and starts the instance, settles the counter, opens what is attached and
 * verifies that the shop's tables are there, in that order.
 */
#include "data/InstanceConnection.h"

#include "base/Money.h"
#include "data/LocalInstance.h"
#include "data/OutsideFile.h"
#include "data/Schema.h"
#include "db/DbError.h"

#include <QStringList>

InstanceConnection::InstanceConnection(QObject* parent) : DbConnection(parent) {
    // Set here and not in connect(), so a file opened directly through openFile() gets the same
    // rules.
    setDatasetRules(shopDatasetRules());
}

void InstanceConnection::setServer(const QString& server) {
    m_server = server;
}
QString InstanceConnection::server() const {
    return m_server;
}
void InstanceConnection::setDatabase(const QString& database) {
    m_database = database;
}
QString InstanceConnection::database() const {
    return m_database;
}

void InstanceConnection::openAttachedFile(const QString& file, const QString& cannotOpen) {
    // SQLite would quietly create an empty file in place of a lost one. Looked at without
    // opening it, so that a folder or an empty file is named as such.
    const OutsideFile::Check dataFile = OutsideFile::inspect(file, -1);
    if (!dataFile.ok())
        throw DbError(cannotOpen + dataFile.message, DbError::CannotOpenDatabase);
    try {
        openFile(file);
    } catch (const DbError& e) {
        // Only the message gains the prefix; the codes and the kind pass through unchanged, so a
        // caller can still tell the causes apart.
        throw DbError(cannotOpen + e.message(), e.code(), e.kind(), e.sqliteCode());
    }
}

void InstanceConnection::connect() {
    // The old connection is dropped before any check, so a failed connect() does not leave the
    // previous database in use.
    disconnect();
    const QString instance = LocalInstance::instanceNameOf(m_server);
    if (instance.isEmpty() || !LocalInstance::exists(instance))
        throw DbError(QStringLiteral("Экземпляр базы данных \"") + m_server +
                          QStringLiteral("\" не существует."),
                      DbError::InstanceMissing);
    // A stopped instance starts on the first connection, as the server does.
    LocalInstance::start(instance);
    if (!m_counterFixed)
        m_counter = LocalInstance::counter(instance);
    // For "master" the work ends here, with no attached file looked up and no tables checked.
    if (m_database.compare(QLatin1String("master"), Qt::CaseInsensitive) == 0) {
        connectWithoutFile();
        return;
    }
    const QString cannotOpen = QStringLiteral("Не удается открыть базу данных \"") + m_database +
                               QStringLiteral("\", запрашиваемую при входе. ");
    const QString file = LocalInstance::attachedFile(instance, m_database);
    if (file.isEmpty())
        throw DbError(cannotOpen + QStringLiteral("База данных не подключена к экземпляру."),
                      DbError::CannotOpenDatabase);
    // What is attached may be a server address instead of a path; it must not go through the file
    // inspection.
    if (isServerAddress(file)) {
        try {
            openServer(file);
        } catch (const DbError& e) {
            throw DbError(cannotOpen + e.message(), e.code(), e.kind(), e.sqliteCode());
        }
    } else {
        openAttachedFile(file, cannotOpen);
    }
    // A database that opens but is no shop database (replaced by something else) cannot serve.
    const QStringList have = sql().tables();
    // All absent tables are collected before failing, so the message names every one. Case is
    // ignored, as SQLite ignores it in table names.
    QStringList absent;
    for (const QString& t : Schema::tableNames()) {
        bool found = false;
        for (const QString& h : have)
            found = found || h.compare(t, Qt::CaseInsensitive) == 0;
        if (!found)
            absent << t;
    }
    if (!absent.isEmpty()) {
        // The database is already open at this point and has to be closed before the throw, or the
        // object would stay connected to a foreign one.
        disconnect();
        throw DbError(cannotOpen + QStringLiteral("Файл ") + file +
                          QStringLiteral(" не является базой данных магазина (нет таблиц: ") +
                          absent.join(QStringLiteral(", ")) + QStringLiteral(")."),
                      DbError::CannotOpenDatabase);
    }
    // Reached only when all checks have passed, so a file that was refused is not remembered.
    LocalInstance::rememberInUse(instance, m_database, file);
}

int InstanceConnection::counter() const {
    return m_counter;
}

// A value below 1 only lifts the fixing: after setCounter(3) and setCounter(0), counter() still
// returns 3 until the next connect() reads the instance's own.
void InstanceConnection::setCounter(int counter) {
    m_counterFixed = counter >= 1;
    if (m_counterFixed)
        m_counter = counter;
}

int counterOf(const DbConnection& c) {
    // The cast gives null for a connection of another class, which then counts as counter 1.
    const auto* instance = qobject_cast<const InstanceConnection*>(&c);
    return instance ? instance->counter() : 1;
}

// The rounding rule is given twice, for values in memory and for SQL expressions. A change to one
// needs the same change to the other, or the two could give different sums.
DatasetRules shopDatasetRules() {
    DatasetRules r;
    r.roundAmount = [](double amount) { return Money::round(amount); };
    r.roundAmountSql = [](const QString& expression) { return Money::kopecksSql(expression); };
    r.textTooLong = [](const QString& table, const QString& column, const QString& text,
                       const QString& label) {
        return Schema::textTooLong(table, column, text, label);
    };
    return r;
}
