#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <memory>

class DbConnection;

// One cell of the row a cursor stands on, as the engine holds it (no QVariant built). Text is
// UTF-16 and valid until the cursor moves.
struct SqlCell {
    enum class Type : quint8 { Null, Integer, Real, Text, Blob };
    Type type = Type::Null;
    qint64 integer = 0;
    double real = 0;
    const char16_t* text = nullptr;
    int textSize = 0;
    const char* bytes = nullptr;
    int byteSize = 0;
};

// A forward-only read of one statement: every row the dataset layer reads comes through one
// of these. Each engine the program can run on has one implementation (with its SqlDialect);
// nothing above it knows the engine.
class SqlCursor {
public:
    // Where a result column comes from (empty for an expression).
    struct Origin {
        QString table;
        QString column;
    };

    virtual ~SqlCursor() = default;

    // A cursor on the connection's engine; throws DbError when the connection has no database.
    static std::unique_ptr<SqlCursor> create(DbConnection& connection);
    // A mark of the data the connection's database holds, as a statement run now would see it:
    // equal marks taken on the same open file mean nothing was written in between, by this
    // connection or any other, schema changes included (a write rolled back counts as one).
    // Empty when the engine cannot tell. Costs a few microseconds, whatever the data.
    static QString dataMark(DbConnection& connection);
    // The same mark blind to the connection's own row writes, which are told apart by table
    // instead (writeCount, wroteTo): equal marks mean that whatever was written since came
    // from this connection's inserts, updates and deletes (its triggers' included). Anything
    // else (another connection, a schema change, a table emptied at once) moves it.
    static QString othersMark(DbConnection& connection);
    // The connection's row writes so far; with wroteTo, which tables the later ones touched.
    static qint64 writeCount(DbConnection& connection);
    // True when one of the connection's row writes after the `since`-th (writeCount) was to
    // one of `tables` (as tablesRead names them).
    static bool wroteTo(DbConnection& connection, const QStringList& tables, qint64 since);
    // The tables a statement can read: every table of the schema its text names, the tables
    // of the views it names, and for a virtual table its own tables as well. A superset (a
    // column named like a table counts too), never fewer.
    static QStringList tablesRead(DbConnection& connection, const QString& statement);

    // Prepares the statement and binds its named parameters (":name") from `params`, keyed by
    // lower-case name; a parameter missing from the map is NULL. Throws DbError.
    virtual void prepare(const QString& text, const QVariantMap& params) = 0;
    // Moves to the next row; false at the end. Throws DbError.
    virtual bool next() = 0;
    // Back before the first row; the statement holds nothing open on the connection meanwhile.
    virtual void rewind() = 0;
    virtual void close() = 0;
    // Stepped and not rewound since (a read held open on the connection).
    virtual bool isRunning() const = 0;
    // False once the connection it was prepared on is gone or another file is open.
    virtual bool isValidOn(DbConnection& connection) const = 0;

    virtual int columnCount() const = 0;
    virtual QString columnName(int column) const = 0;
    virtual QString declaredType(int column) const = 0;
    virtual Origin origin(int column) const = 0;
    // False when the table the column comes from cannot hold NULL in it (declared NOT NULL,
    // or the row id); true for an expression. Whether a join null-extends the table is the
    // statement's matter (SqlText::mayBeNullExtended).
    virtual bool originMayBeNull(int column) const = 0;

    virtual SqlCell cell(int column) const = 0;
    // The cell as the Qt driver would hand it over (a NULL is a null QString).
    virtual QVariant value(int column) const = 0;
};
