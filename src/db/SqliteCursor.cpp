#include "db/DbConnection.h"
#include "db/DbError.h"
#include "db/SqlCursor.h"
#include "db/SqlDialect.h"
#include "db/SqliteHandle.h"

#include <QDateTime>
#include <sqlite3.h>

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
        const int count = sqlite3_bind_parameter_count(st);
        for (int i = 1; i <= count; ++i) {
            const char* pn = sqlite3_bind_parameter_name(st, i);
            const QString n = pn ? QString::fromUtf8(pn + 1).toLower() : QString();
            if (bindCell(st, i,
                         n.isEmpty() ? QVariant() : SqlDialect::forBinding(params.value(n))) !=
                SQLITE_OK) {
                const QString e = QString::fromUtf8(sqlite3_errmsg(m_db));
                sqlite3_finalize(st);
                throw DbError(e);
            }
        }
        m_st = st;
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
    sqlite3* m_db;
    sqlite3_stmt* m_st = nullptr;
    bool m_running = false;
};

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
    auto pragma = [db](const char* text) -> qint64 {
        sqlite3_stmt* st = nullptr;
        qint64 v = -1;
        if (sqlite3_prepare_v2(db, text, -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            v = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
        return v;
    };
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
