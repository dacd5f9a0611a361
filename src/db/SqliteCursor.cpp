#include "db/DbConnection.h"
#include "db/DbError.h"
#include "db/SqlCursor.h"
#include "db/SqlDialect.h"
#include "db/SqlText.h"
#include "db/SqliteHandle.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <memory>
#include <mutex>
#include <sqlite3.h>
#include <unordered_map>
#include <vector>

namespace {

// Binds a value the way the Qt driver does (a null string or byte array is NULL).
int bindCell(sqlite3_stmt* st, int i, const QVariant& v) {
    if (!v.isValid() || v.isNull())
        return sqlite3_bind_null(st, i);
    switch (v.metaType().id()) {
    case QMetaType::QByteArray: {
        const QByteArray b = v.toByteArray();
        if (b.isNull())
            return sqlite3_bind_null(st, i);
        return sqlite3_bind_blob(st, i, b.constData(), int(b.size()), SQLITE_TRANSIENT);
    }
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Long:
    case QMetaType::ULong:
        return sqlite3_bind_int64(st, i, v.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return sqlite3_bind_double(st, i, v.toDouble());
    default: {
        const QString s = v.toString();
        if (s.isNull())
            return sqlite3_bind_null(st, i);
        return sqlite3_bind_text16(st, i, s.utf16(), int(s.size()) * 2, SQLITE_TRANSIENT);
    }
    }
}

DbError noDatabase() {
    return DbError(QStringLiteral("Нет подключения к базе данных."), DbError::CannotOpenDatabase);
}

class SqliteCursor final : public SqlCursor {
public:
    explicit SqliteCursor(sqlite3* db) : m_db(db) {}
    ~SqliteCursor() override { close(); }

    void prepare(const QString& text, const QVariantMap& params) override {
        // The same text again (a read going on after a write, with the values of its place):
        // bound afresh, not compiled again, which costs more than the rows it then reads.
        if (m_st && text == m_text) {
            sqlite3_reset(m_st);
            sqlite3_clear_bindings(m_st);
            m_running = false;
            sqlite3_stmt* st = m_st;
            m_st = nullptr;
            bind(st, params);
            m_st = st;
            return;
        }
        close();
        const QByteArray utf8 = text.toUtf8();
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(m_db, utf8.constData(), int(utf8.size()), &st, nullptr) !=
                SQLITE_OK ||
            !st) {
            const QString e = QString::fromUtf8(sqlite3_errmsg(m_db));
            sqlite3_finalize(st);
            throw DbError(st ? e
                             : (e.isEmpty() || e == QLatin1String("not an error")
                                    ? QStringLiteral("Пустой запрос")
                                    : e));
        }
        bind(st, params);
        m_st = st;
        m_text = text;
    }

    bool next() override {
        if (!m_st)
            return false;
        m_running = true;
        const int rc = sqlite3_step(m_st);
        if (rc == SQLITE_ROW)
            return true;
        m_running = false;
        if (rc == SQLITE_DONE) {
            sqlite3_reset(m_st);
            return false;
        }
        const QString text = QString::fromUtf8(sqlite3_errmsg(m_db));
        close();
        throw DbError::fromSqlite(rc, text);
    }

    void rewind() override {
        if (m_st && m_running)
            sqlite3_reset(m_st);
        m_running = false;
    }

    void close() override {
        if (m_st)
            sqlite3_finalize(m_st);
        m_st = nullptr;
        m_text.clear();
        m_running = false;
    }

    bool isRunning() const override { return m_running; }

    bool isValidOn(DbConnection& connection) const override {
        return connection.hasDatabase() && sqliteHandle(connection) == m_db;
    }

    int columnCount() const override { return m_st ? sqlite3_column_count(m_st) : 0; }

    QString columnName(int c) const override {
        // Named as the Qt driver names them (quotes dropped).
        QString n = QString(reinterpret_cast<const QChar*>(sqlite3_column_name16(m_st, c)));
        n.remove(QLatin1Char('"'));
        return n;
    }

    QString declaredType(int c) const override {
        const char* d = sqlite3_column_decltype(m_st, c);
        return d ? QString::fromUtf8(d) : QString();
    }

    Origin origin(int c) const override {
        const char* t = sqlite3_column_table_name(m_st, c);
        const char* n = sqlite3_column_origin_name(m_st, c);
        return {t ? QString::fromUtf8(t) : QString(), n ? QString::fromUtf8(n) : QString()};
    }

    bool originMayBeNull(int c) const override {
        const char* db = sqlite3_column_database_name(m_st, c);
        const char* t = sqlite3_column_table_name(m_st, c);
        const char* n = sqlite3_column_origin_name(m_st, c);
        if (!db || !t || !n)
            return true;
        const char* type = nullptr;
        int notNull = 0, primaryKey = 0;
        if (sqlite3_table_column_metadata(m_db, db, t, n, &type, nullptr, &notNull, &primaryKey,
                                          nullptr) != SQLITE_OK)
            return true;
        if (notNull)
            return false;
        // An INTEGER PRIMARY KEY of its own is the row id, never NULL; any other key may be.
        if (!primaryKey || !type || qstricmp(type, "INTEGER") != 0)
            return true;
        sqlite3_stmt* st = nullptr;
        const QByteArray q = QByteArrayLiteral("SELECT COUNT(*) FROM pragma_table_info(?1, ?2) "
                                               "WHERE pk > 0");
        bool single = false;
        if (sqlite3_prepare_v2(m_db, q.constData(), int(q.size()), &st, nullptr) == SQLITE_OK) {
            sqlite3_bind_text(st, 1, t, -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(st, 2, db, -1, SQLITE_TRANSIENT);
            single = sqlite3_step(st) == SQLITE_ROW && sqlite3_column_int(st, 0) == 1;
        }
        sqlite3_finalize(st);
        return !single;
    }

    SqlCell cell(int c) const override {
        SqlCell x;
        switch (sqlite3_column_type(m_st, c)) {
        case SQLITE_INTEGER:
            x.type = SqlCell::Type::Integer;
            x.integer = sqlite3_column_int64(m_st, c);
            break;
        case SQLITE_FLOAT:
            x.type = SqlCell::Type::Real;
            x.real = sqlite3_column_double(m_st, c);
            break;
        case SQLITE_TEXT:
            x.type = SqlCell::Type::Text;
            x.text = static_cast<const char16_t*>(sqlite3_column_text16(m_st, c));
            x.textSize = sqlite3_column_bytes16(m_st, c) / 2;
            break;
        case SQLITE_BLOB:
            x.type = SqlCell::Type::Blob;
            x.bytes = static_cast<const char*>(sqlite3_column_blob(m_st, c));
            x.byteSize = sqlite3_column_bytes(m_st, c);
            break;
        default:
            break;
        }
        return x;
    }

    QVariant value(int c) const override {
        const SqlCell x = cell(c);
        switch (x.type) {
        case SqlCell::Type::Integer:
            return QVariant(x.integer);
        case SqlCell::Type::Real:
            return QVariant(x.real);
        case SqlCell::Type::Text:
            return QVariant(QString(reinterpret_cast<const QChar*>(x.text), x.textSize));
        case SqlCell::Type::Blob:
            return QVariant(QByteArray(x.bytes, x.byteSize));
        default:
            return QVariant(QMetaType::fromType<QString>());
        }
    }

private:
    // Binds the named parameters; a failure finalizes the statement and throws.
    void bind(sqlite3_stmt* st, const QVariantMap& params) {
        const int count = sqlite3_bind_parameter_count(st);
        for (int i = 1; i <= count; ++i) {
            const char* pn = sqlite3_bind_parameter_name(st, i);
            const QString n = pn ? QString::fromUtf8(pn + 1).toLower() : QString();
            if (bindCell(st, i,
                         n.isEmpty() ? QVariant() : SqlDialect::forBinding(params.value(n))) !=
                SQLITE_OK) {
                const QString e = QString::fromUtf8(sqlite3_errmsg(m_db));
                sqlite3_finalize(st);
                m_text.clear();
                throw DbError(e);
            }
        }
    }

    sqlite3* m_db;
    sqlite3_stmt* m_st = nullptr;
    QString m_text; // what m_st was prepared from
    bool m_running = false;
};

// The row writes of one connection, by table (its update hook). A table's entry holds the
// count of writes at its latest one, so "written since" is one comparison per table.
struct WriteLog {
    qint64 epoch = 0;
    qint64 count = 0;
    std::vector<std::pair<QByteArray, qint64>> tables; // lower-case name, count at last write
    size_t last = 0;
    // tablesRead by statement text, for the schema the key names
    QString schemaKey;
    QHash<QString, QStringList> reads;

    void note(const char* table) {
        ++count;
        if (last < tables.size() && qstricmp(tables[last].first.constData(), table) == 0) {
            tables[last].second = count;
            return;
        }
        for (size_t i = 0; i < tables.size(); ++i) {
            if (qstricmp(tables[i].first.constData(), table) == 0) {
                tables[i].second = count;
                last = i;
                return;
            }
        }
        tables.emplace_back(QByteArray(table).toLower(), count);
        last = tables.size() - 1;
    }
};

void onRowWritten(void* log, int, const char*, const char* table, sqlite3_int64) {
    static_cast<WriteLog*>(log)->note(table);
}

std::mutex& logsMutex() {
    static std::mutex m;
    return m;
}

// The log of a handle, its hook installed. A hook found missing (a handle opened anew at the
// same address, or the hook replaced) starts the log afresh under a new epoch, so that no mark
// taken before matches one taken after.
WriteLog* writeLog(sqlite3* db) {
    static std::unordered_map<sqlite3*, std::unique_ptr<WriteLog>> logs;
    static qint64 epochs = 0;
    std::lock_guard<std::mutex> lock(logsMutex());
    std::unique_ptr<WriteLog>& log = logs[db];
    if (!log)
        log = std::make_unique<WriteLog>();
    if (sqlite3_update_hook(db, onRowWritten, log.get()) != log.get()) {
        log->epoch = ++epochs;
        log->count = 0;
        log->tables.clear();
        log->last = 0;
        log->schemaKey.clear();
        log->reads.clear();
    }
    return log.get();
}

qint64 pragmaValue(sqlite3* db, const char* text) {
    sqlite3_stmt* st = nullptr;
    qint64 v = -1;
    if (sqlite3_prepare_v2(db, text, -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
        v = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    return v;
}

} // namespace

std::unique_ptr<SqlCursor> createSqliteCursor(DbConnection& connection) {
    sqlite3* db = connection.hasDatabase() ? sqliteHandle(connection) : nullptr;
    if (!db)
        throw noDatabase();
    return std::make_unique<SqliteCursor>(db);
}

QString sqliteDataMark(DbConnection& connection) {
    sqlite3* db = connection.hasDatabase() ? sqliteHandle(connection) : nullptr;
    if (!db)
        return {};
    auto pragma = [db](const char* text) { return pragmaValue(db, text); };
    // data_version moves with every commit of another connection (read at the start of the
    // next read, so it matches what a statement run now sees); the connection's own writes
    // show in its count of changed rows; a schema change (a table replaced without a row
    // written) in the schema versions.
    const qint64 others = pragma("PRAGMA main.data_version");
    const qint64 schema = pragma("PRAGMA main.schema_version");
    const qint64 temp = pragma("PRAGMA temp.schema_version");
    if (others < 0 || schema < 0 || temp < 0)
        return {};
    return QStringLiteral("%1:%2:%3:%4:%5")
        .arg(quintptr(db))
        .arg(qint64(sqlite3_total_changes64(db)))
        .arg(others)
        .arg(schema)
        .arg(temp);
}

QString SqlCursor::othersMark(DbConnection& connection) {
    // Only the file's own connection logs its writes by table; elsewhere nothing is known and
    // every list reads again after a write.
    if (connection.engine() != DbEngine::Sqlite)
        return {};
    sqlite3* db = connection.hasDatabase() ? sqliteHandle(connection) : nullptr;
    if (!db)
        return {};
    const WriteLog* log = writeLog(db);
    const qint64 others = pragmaValue(db, "PRAGMA main.data_version");
    const qint64 schema = pragmaValue(db, "PRAGMA main.schema_version");
    const qint64 temp = pragmaValue(db, "PRAGMA temp.schema_version");
    if (others < 0 || schema < 0 || temp < 0)
        return {};
    // Rows counted as changed but not seen by the hook: a table emptied at once, or a write
    // from before the hook.
    const qint64 unseen = qint64(sqlite3_total_changes64(db)) - log->count;
    return QStringLiteral("%1:%2:%3:%4:%5:%6")
        .arg(quintptr(db))
        .arg(log->epoch)
        .arg(unseen)
        .arg(others)
        .arg(schema)
        .arg(temp);
}

qint64 SqlCursor::writeCount(DbConnection& connection) {
    // Only the file's own connection logs its writes by table; elsewhere nothing is known and
    // every list reads again after a write.
    if (connection.engine() != DbEngine::Sqlite)
        return 0;
    sqlite3* db = connection.hasDatabase() ? sqliteHandle(connection) : nullptr;
    return db ? writeLog(db)->count : 0;
}

bool SqlCursor::wroteTo(DbConnection& connection, const QStringList& tables, qint64 since) {
    // Only the file's own connection logs its writes by table; elsewhere nothing is known and
    // every list reads again after a write.
    if (connection.engine() != DbEngine::Sqlite)
        return true;
    sqlite3* db = connection.hasDatabase() ? sqliteHandle(connection) : nullptr;
    if (!db)
        return true;
    const WriteLog* log = writeLog(db);
    for (const auto& [name, at] : log->tables) {
        if (at <= since)
            continue;
        const QString written = QString::fromUtf8(name);
        for (const QString& t : tables) {
            // "name*": a virtual table's own tables ("name_data", "name_idx", ...)
            if (t.endsWith(QLatin1Char('*')) ? written.startsWith(t.chopped(1)) : written == t)
                return true;
        }
    }
    return false;
}

QStringList sqliteTablesRead(DbConnection& connection, const QString& statement) {
    sqlite3* db = connection.hasDatabase() ? sqliteHandle(connection) : nullptr;
    if (!db)
        return {};
    WriteLog* log = writeLog(db);
    const QString schemaKey = QStringLiteral("%1:%2")
                                  .arg(pragmaValue(db, "PRAGMA main.schema_version"))
                                  .arg(pragmaValue(db, "PRAGMA temp.schema_version"));
    if (schemaKey != log->schemaKey || log->reads.size() > 512) {
        log->schemaKey = schemaKey;
        log->reads.clear();
    }
    auto cached = log->reads.constFind(statement);
    if (cached != log->reads.constEnd())
        return cached.value();

    // name -> its text (views and virtual tables are read through)
    struct Entry {
        bool view = false;
        bool virtualTable = false;
        QString sql;
    };
    QHash<QString, Entry> schema;
    sqlite3_stmt* st = nullptr;
    const char* q = "SELECT name, type, sql FROM sqlite_schema WHERE type IN ('table', 'view')"
                    " UNION ALL SELECT name, type, sql FROM sqlite_temp_schema"
                    " WHERE type IN ('table', 'view')";
    if (sqlite3_prepare_v2(db, q, -1, &st, nullptr) == SQLITE_OK) {
        while (sqlite3_step(st) == SQLITE_ROW) {
            Entry e;
            const QString type =
                QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
            e.sql = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 2)));
            e.view = type == QLatin1String("view");
            e.virtualTable =
                e.sql.trimmed().startsWith(QLatin1String("create virtual"), Qt::CaseInsensitive);
            schema.insert(
                QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)))
                    .toLower(),
                e);
        }
    }
    sqlite3_finalize(st);

    const QStringList out = SqlText::relationsRead(
        statement, [&schema](const QString& w, QStringList* reads, QString* follows) {
            const auto it = schema.constFind(w);
            if (it == schema.constEnd())
                return false;
            if (!it->view)
                *reads << w;
            if (it->virtualTable)
                *reads << w + QStringLiteral("_*");
            if (it->view || it->virtualTable)
                *follows = it->sql;
            return true;
        });
    log->reads.insert(statement, out);
    return out;
}
