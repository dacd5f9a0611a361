#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <atomic>
#include <functional>
#include <memory>

class DbConnection;

// A database reached directly by the engine, beside Qt SQL: a file opened on its own, or the
// open database of a connection. For checks of a file that may be damaged and for copies, where
// every failure must come back as the engine's result code instead of an exception.
class RawDatabase {
public:
    static constexpr int Ok = 0; // the result code of success

    enum class Mode { ReadOnly, ReadWrite, Memory };
    // Opens the file at `path` (Memory: a new empty database, `path` unused). When it fails,
    // isOpen() is false and openCode() tells why. Waits up to 5 s for a lock held elsewhere.
    static std::unique_ptr<RawDatabase> open(const QString& path, Mode mode);
    // The open database of `c` (not owned: it stays the connection's); nullptr when none.
    static std::unique_ptr<RawDatabase> of(const DbConnection& c);
    ~RawDatabase();
    RawDatabase(const RawDatabase&) = delete;
    RawDatabase& operator=(const RawDatabase&) = delete;

    bool isOpen() const;
    int openCode() const;

    // Runs one statement, handing each row's values to `row`; returns Ok when it ran to its end,
    // else the result code (lastMessage() tells more).
    int eachRow(const QString& statement,
                const std::function<void(const QVariantList& values)>& row = {});
    // The checks and questions below return Ok or the result code of the failure, as eachRow.
    // Reads every page (`full`: every index against its table as well); what it finds wrong,
    // at most `limit` findings, goes to `problems` (empty: sound).
    int checkPages(bool full, int limit, QStringList* problems);
    // Names of the tables, as stored.
    int tableNames(QStringList* names);
    struct Column {
        QString name;
        QString type; // as declared ("VARCHAR(200)")
    };
    // Columns of `table` in their order, computed ones included.
    int columns(const QString& table, QList<Column>* out);
    // Begins a read transaction that sees the database as it stands now until endRead(), however
    // it is written meanwhile (on failure, the database is left to be closed).
    int beginRead();
    void endRead();

    // The engine's text of the last failure on this database.
    QString lastMessage() const;
    // The engine's text of a result code.
    static QString codeText(int rc);

    struct CopyResult {
        int rc = Ok;
        QString error; // a Russian reason; empty on success
    };
    // Copies the whole database into the existing empty file `dest` with the engine's online
    // copy, leaving it a self-contained file (rollback journal, nothing beside it). The copy runs
    // in steps so that `cancel` (when given) can stop it between two steps.
    CopyResult copyTo(const QString& dest, const std::atomic_bool* cancel = nullptr) const;

private:
    struct Private;
    explicit RawDatabase(std::unique_ptr<Private> p);
    std::unique_ptr<Private> d;
};
