/*
 * Runs inserts straight on the engine and keeps each prepared statement under its SQL text, so
 * that repeated rows skip the parsing. insert looks the statement up or prepares it, binds the
 * values, steps once and returns the row id. The kept statements belong to one handle and are
 * finalized together when the handle changes, the store is full, or clear is called.
 */
#include "db/SqliteInserts.h"

#include "db/DbError.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <sqlite3.h>

namespace {

// A full store is emptied whole: the 65th different text drops the 64 kept ones.
constexpr size_t KeptStatements = 64;

// What the SQL module binds as NULL: no value, or a null text, blob or date.
bool isNullValue(const QVariant& v) {
    if (!v.isValid() || v.isNull())
        return true;
    // In Qt 6 the variant's isNull() does not look inside a text or blob, so the value itself is
    // asked. An empty text that is not null stays an empty text.
    switch (v.typeId()) {
    case QMetaType::QString:
        return v.toString().isNull();
    case QMetaType::QByteArray:
        return v.toByteArray().isNull();
    default:
        return false;
    }
}

// Parameter indexes start at 1. The result is the engine's code, which the caller has to check.
int bind(sqlite3_stmt* st, int index, const QVariant& v) {
    if (isNullValue(v))
        return sqlite3_bind_null(st, index);
    switch (v.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        return sqlite3_bind_int64(st, index, v.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return sqlite3_bind_double(st, index, v.toDouble());
    case QMetaType::QByteArray: {
        const QByteArray b = v.toByteArray();
        // The local copy dies on return, so the engine must take its own; the text below is bound
        // the same way for the same reason.
        return sqlite3_bind_blob64(st, index, b.constData(), sqlite3_uint64(b.size()),
                                   SQLITE_TRANSIENT);
    }
    // Other types, dates among them, go in as the text QVariant makes of them. The length is in
    // bytes: two UTF-16 units make 4.
    default: {
        const QString s = v.toString();
        return sqlite3_bind_text16(st, index, s.utf16(), int(s.size() * 2), SQLITE_TRANSIENT);
    }
    }
}

DbError engineError(sqlite3* db, int rc) {
    // The extended code is preferred because it says more: 2067 names a UNIQUE conflict where 19
    // says only that some constraint failed.
    return DbError::fromSqlite(sqlite3_extended_errcode(db) ? sqlite3_extended_errcode(db) : rc,
                               QString::fromUtf8(sqlite3_errmsg(db)));
}

} // namespace

SqliteInserts::~SqliteInserts() {
    clear();
}

void SqliteInserts::clear() {
    for (auto& kept : m_kept)
        sqlite3_finalize(kept.second);
    m_kept.clear();
    m_db = nullptr;
}

qint64 SqliteInserts::insert(sqlite3* db, const QString& statement, const QVariantList& values) {
    if (db != m_db) {
        clear();
        m_db = db;
    }
    auto it = m_kept.find(statement);
    if (it == m_kept.end()) {
        if (m_kept.size() >= KeptStatements) {
            clear();
            // clear() has also forgotten the handle, so it is set again; otherwise the next insert
            // would drop the statement prepared below.
            m_db = db;
        }
        const QByteArray text = statement.toUtf8();
        sqlite3_stmt* st = nullptr;
        const int rc = sqlite3_prepare_v2(db, text.constData(), int(text.size()), &st, nullptr);
        if (rc != SQLITE_OK || !st) {
            // The error is read before the finalize, which can replace the code and message held
            // by the handle.
            const DbError e = engineError(db, rc);
            sqlite3_finalize(st);
            throw e;
        }
        it = m_kept.emplace(statement, st).first;
    }
    sqlite3_stmt* st = it->second;
    // A throw below can leave old values bound. Both calls are needed: a reset alone keeps the
    // bindings.
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
    const int params = sqlite3_bind_parameter_count(st);
    // Surplus values are ignored and missing ones stay NULL: with three placeholders and two
    // values the third is NULL.
    for (int i = 0; i < values.size() && i < params; ++i) {
        const int rc = bind(st, i + 1, values[i]);
        if (rc != SQLITE_OK)
            throw engineError(db, rc);
    }
    const int rc = sqlite3_step(st);
    // SQLITE_ROW is success too: an INSERT with RETURNING yields a row at its first step.
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
        const DbError e = engineError(db, rc);
        sqlite3_reset(st);
        throw e;
    }
    // This is the handle's last inserted id, so a statement that adds no row, such as an ignored
    // INSERT OR IGNORE, returns an earlier one.
    const qint64 id = sqlite3_last_insert_rowid(db);
    sqlite3_reset(st);
    // Frees the copied texts and blobs now, as the statement itself may be kept for long.
    sqlite3_clear_bindings(st);
    return id;
}
