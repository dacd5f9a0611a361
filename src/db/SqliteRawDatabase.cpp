/*
 * Reads, checks and copies a database through SQLite's own interface, on a connection opened here
 * or on one borrowed from a DbConnection. The reading methods and the read transaction all run
 * through eachRow and report engine failures as result codes. A failed open still yields an
 * object, which carries the code and answers later calls with it. copyTo opens its destination
 * itself and reports in a CopyResult.
 */
#include "db/RawDatabase.h"

#include "db/DbConnection.h"
#include "db/DbError.h"
#include "db/SqliteHandle.h"

#include <QByteArray>
#include <sqlite3.h>

// Lets callers compare the returned codes with Ok without including the SQLite header.
static_assert(RawDatabase::Ok == SQLITE_OK);

struct RawDatabase::Private {
    sqlite3* db = nullptr;
    // True only for a handle from open(); a handle taken by of() is left for its connection to
    // close.
    bool owned = false;
    int openCode = SQLITE_OK;
    ~Private() {
        if (owned)
            sqlite3_close(db);
    }
};

RawDatabase::RawDatabase(std::unique_ptr<Private> p) : d(std::move(p)) {}
RawDatabase::~RawDatabase() = default;

std::unique_ptr<RawDatabase> RawDatabase::open(const QString& path, Mode mode) {
    auto p = std::make_unique<Private>();
    p->owned = true;
    const QByteArray name = mode == Mode::Memory ? QByteArray(":memory:") : path.toUtf8();
    // No mode has SQLITE_OPEN_CREATE, so a missing file is an error (SQLITE_CANTOPEN) and is not
    // created empty. Memory mode ignores the path.
    const int flags = mode == Mode::ReadOnly    ? SQLITE_OPEN_READONLY
                      : mode == Mode::ReadWrite ? SQLITE_OPEN_READWRITE
                                                : SQLITE_OPEN_READWRITE | SQLITE_OPEN_MEMORY;
    p->openCode = sqlite3_open_v2(name.constData(), &p->db, flags, nullptr);
    if (p->openCode != SQLITE_OK) {
        // SQLite usually hands out a handle even when the open fails, and it must be closed. The
        // nullptr set next is what isOpen() and the other methods test.
        sqlite3_close(p->db);
        p->db = nullptr;
    } else {
        // A locked database is waited for up to 5 seconds before a call gives SQLITE_BUSY.
        sqlite3_busy_timeout(p->db, 5000);
    }
    return std::unique_ptr<RawDatabase>(new RawDatabase(std::move(p)));
}

// The result must not be used after the connection closes, as it only borrows the handle. Returns
// nullptr when there is no SQLite handle.
std::unique_ptr<RawDatabase> RawDatabase::of(const DbConnection& c) {
    sqlite3* db = sqliteHandle(c);
    if (!db)
        return nullptr;
    auto p = std::make_unique<Private>();
    p->db = db;
    return std::unique_ptr<RawDatabase>(new RawDatabase(std::move(p)));
}

bool RawDatabase::isOpen() const {
    return d->db != nullptr;
}
int RawDatabase::openCode() const {
    return d->openCode;
}

QString RawDatabase::lastMessage() const {
    return d->db ? QString::fromUtf8(sqlite3_errmsg(d->db)) : codeText(d->openCode);
}

QString RawDatabase::codeText(int rc) {
    return QString::fromUtf8(sqlite3_errstr(rc));
}

// Runs the first statement in the text and returns Ok once its last row is done, otherwise the
// engine's code. Rows delivered before a failure have already reached `row`, so the caller must
// check the code before relying on them.
int RawDatabase::eachRow(const QString& statement,
                         const std::function<void(const QVariantList& values)>& row) {
    if (!d->db)
        return d->openCode != SQLITE_OK ? d->openCode : SQLITE_MISUSE;
    sqlite3_stmt* st = nullptr;
    const QByteArray utf8 = statement.toUtf8();
    int rc = sqlite3_prepare_v2(d->db, utf8.constData(), int(utf8.size()), &st, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(st);
        return rc;
    }
    QVariantList values;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        // Without a receiver the rows are still stepped through, so the statement runs to its end.
        if (!row)
            continue;
        const int n = sqlite3_column_count(st);
        values.clear();
        for (int i = 0; i < n; ++i) {
            switch (sqlite3_column_type(st, i)) {
            case SQLITE_NULL:
                values << QVariant();
                break;
            case SQLITE_INTEGER:
                values << QVariant(qint64(sqlite3_column_int64(st, i)));
                break;
            case SQLITE_FLOAT:
                values << QVariant(sqlite3_column_double(st, i));
                break;
            // Text and blobs both come as a QString decoded from UTF-8. The text is fetched before
            // its byte count, since fetching may convert the value.
            default: {
                const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
                values << QVariant(t ? QString::fromUtf8(t, sqlite3_column_bytes(st, i))
                                     : QString());
            }
            }
        }
        row(values);
    }
    sqlite3_finalize(st);
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

// The returned code tells only whether the check ran: damage it finds can come as lines in
// `problems` with the code still Ok. The quick form skips comparing indexes with their tables.
int RawDatabase::checkPages(bool full, int limit, QStringList* problems) {
    const QString pragma = full ? QStringLiteral("PRAGMA integrity_check(%1)")
                                : QStringLiteral("PRAGMA quick_check(%1)");
    // The limit is raised to at least 1, so a limit of 0 runs quick_check(1).
    return eachRow(pragma.arg(qMax(1, limit)), [problems](const QVariantList& row) {
        const QString line = row.value(0).toString();
        if (line != QLatin1String("ok") && problems)
            *problems << line;
    });
}

int RawDatabase::tableNames(QStringList* names) {
    // Views are left out, but the engine's own tables, such as sqlite_sequence, are listed.
    return eachRow(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'"),
                   [names](const QVariantList& row) { *names << row.value(0).toString(); });
}

int RawDatabase::columns(const QString& table, QList<Column>* out) {
    QString quoted = table;
    // Doubling the quotes keeps the name one identifier: a"b is sent as "a""b".
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    // Unlike table_info, table_xinfo also lists generated and hidden columns. Fields 1 and 2 of a
    // row are the name and the declared type; an unknown table gives no rows and Ok.
    return eachRow(QStringLiteral("PRAGMA table_xinfo(\"") + quoted + QStringLiteral("\")"),
                   [out](const QVariantList& row) {
                       *out << Column{row.value(1).toString(), row.value(2).toString()};
                   });
}

// If BEGIN succeeds and the read after it fails, the transaction can still be open and needs
// endRead.
int RawDatabase::beginRead() {
    // A deferred transaction takes its snapshot at the first read.
    int rc = eachRow(QStringLiteral("BEGIN"));
    if (rc == SQLITE_OK)
        rc = eachRow(QStringLiteral("SELECT COUNT(*) FROM sqlite_master"));
    return rc;
}

void RawDatabase::endRead() {
    eachRow(QStringLiteral("ROLLBACK"));
}

namespace {
// A failed engine call in Russian, with the engine's own text kept after it.
QString reason(int rc, const QString& detail) {
    return DbError::fromSqlite(rc, detail).message();
}
} // namespace

// Success is an empty `error` in the result. The destination file must already exist, because it
// is opened without the create flag, and its content is replaced.
RawDatabase::CopyResult RawDatabase::copyTo(const QString& dest,
                                            const std::atomic_bool* cancel) const {
    CopyResult r;
    auto failWith = [&r](int rc, const QString& detail) {
        r.rc = rc;
        r.error = reason(rc, detail);
    };
    sqlite3* src = d->db;
    if (!src) {
        failWith(d->openCode != SQLITE_OK ? d->openCode : SQLITE_MISUSE, QString());
        return r;
    }
    sqlite3* dst = nullptr;
    int rc = sqlite3_open_v2(dest.toUtf8().constData(), &dst, SQLITE_OPEN_READWRITE, nullptr);
    if (rc != SQLITE_OK) {
        failWith(rc, dst ? QString::fromUtf8(sqlite3_errmsg(dst)) : QString());
    } else {
        // The backup keeps its errors on the destination handle, which is why the messages are
        // read from `dst`.
        sqlite3_backup* b = sqlite3_backup_init(dst, "main", src, "main");
        if (!b) {
            failWith(sqlite3_errcode(dst), QString::fromUtf8(sqlite3_errmsg(dst)));
        } else {
            // A lock held briefly by another process is waited for; a transaction still open on
            // the program's own connection (SQLITE_LOCKED) cannot end meanwhile and fails at once.
            int busy = 0;
            do {
                // Tested before each batch, so a cancel takes effect after at most 1024 more
                // pages, about 4 MB with 4096-byte pages.
                if (cancel && cancel->load()) {
                    rc = SQLITE_INTERRUPT;
                    break;
                }
                rc = sqlite3_backup_step(b, 1024);
                if (rc == SQLITE_BUSY) {
                    // The count is never set back by a good step: 100 busy answers at 50 ms each
                    // allow about 5 seconds of these sleeps for the whole copy.
                    ++busy;
                    sqlite3_sleep(50);
                }
            } while ((rc == SQLITE_BUSY && busy < 100) || rc == SQLITE_OK);
            // Runs on every way out of the loop. It releases the backup, and until then `dst`
            // could not be closed. After a cancel it can return SQLITE_OK, so `rc` is judged
            // first.
            const int frc = sqlite3_backup_finish(b);
            if (rc == SQLITE_INTERRUPT)
                failWith(rc, QStringLiteral("копирование прервано"));
            else if (rc != SQLITE_DONE)
                failWith(rc, QString::fromUtf8(sqlite3_errstr(rc)));
            else if (frc != SQLITE_OK)
                failWith(frc, QString::fromUtf8(sqlite3_errmsg(dst)));
        }
        if (r.error.isEmpty()) {
            // The copy inherits the source's WAL flag; a copy must stand alone as one file.
            char* msg = nullptr;
            rc = sqlite3_exec(dst, "PRAGMA journal_mode=DELETE", nullptr, nullptr, &msg);
            if (rc != SQLITE_OK)
                failWith(rc, QString::fromUtf8(msg ? msg : sqlite3_errstr(rc)));
            sqlite3_free(msg);
        }
    }
    // Also reached when the open failed, as a handle may exist then. A close error is reported
    // only if nothing failed earlier, so the first cause is kept.
    if (dst) {
        rc = sqlite3_close(dst);
        if (rc != SQLITE_OK && r.error.isEmpty())
            failWith(rc, QString::fromUtf8(sqlite3_errstr(rc)));
    }
    return r;
}
