#include "data/ShopMove.h"

#include "data/Schema.h"
#include "db/DbConnection.h"
#include "db/DbError.h"
#include "db/RowCopy.h"
#include "db/SchemaInfo.h"
#include "db/SqlDialect.h"

#include <QSet>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {

// The tables in the order they are written: what a row refers to comes before it (the units,
// categories and photos before the materials, the clients before their sales, a sale before its
// lines and payments). `identity`: the table's ids are given by the database, which goes on
// after the copied ones. `triggers`: the rows fire the table's own triggers as any write would
// (the catalog and the clients: what the server keeps of them, as the search's keys, stays
// theirs); the other tables' triggers keep only ids and the sale sums, put right after the copy.
struct Step {
    const char* table;
    bool identity;
    bool triggers;
};
const Step kPlan[] = {
    {"_settings", false, false},
    {"_DIMENSIONS", true, false},
    {"_TYPE_PAY", true, false},
    {"_SKLADS", true, false},
    {"_CATALOG", true, false},
    {"_Images", true, false},
    {"_MATERIALS", true, true},
    {"_CLIENTS", true, true},
    {"_sales", true, false},
    {"_ORDERS_MATERIALS", true, false},
    {"_PAYMENTS", true, false},
    {"_ARRIVAL_MATERIALS", true, false},
    {"_ORDER_NUMS", true, false},
    {"_ORDER", true, false},
    {"_order_edit", true, false},
    {"_ORDER_EDIT_SOURCE", false, false},
    {"_ARRIVAL_MATERIALS_TEMP", true, false},
    {"_TEMP_MAT", true, false},
};

// The sums of each table read on both databases (besides the count of its rows). Numbers are
// summed in thousandths, each row's value rounded by itself, as whole numbers: the sum is then
// exact and does not depend on the order the engine adds the rows in.
struct Sum {
    const char* table;
    const char* label;
    const char* column; // an expression over the row
    bool bytes;         // the length of a photo instead of a number
};
const Sum kSums[] = {
    {"_MATERIALS", "остаток", "_COUNT", false},
    {"_MATERIALS", "розничные цены", "_PRICE_ROZN", false},
    {"_MATERIALS", "оптовые цены", "_PRICE_OPT_H", false},
    {"_MATERIALS", "байты фотографий", "_IMAGE", true},
    {"_Images", "байты фотографий", "_IMAGE", true},
    {"_CLIENTS", "балансы", "_BALANCE", false},
    {"_sales", "долги", "_ostatok", false},
    {"_ORDERS_MATERIALS", "количество", "_COUNT", false},
    {"_ORDERS_MATERIALS", "суммы", "_PRICE * _COUNT", false},
    {"_PAYMENTS", "суммы", "_SUMMA", false},
    {"_ARRIVAL_MATERIALS", "количество", "_COUNT", false},
    {"_ORDER", "количество", "_COUNT", false},
    {"_order_edit", "количество", "_COUNT", false},
    {"_SALE_SUMS", "суммы", "_SUMMA", false},
    {"_SALE_SUMS", "оптовые суммы", "_SUMMA_OPT", false},
};

QString thousandths(const QString& x) {
    const QString v = QLatin1Char('(') + x + QLatin1Char(')');
    // The nudge keeps a value that is an exact half in binary from rounding differently where
    // one engine rounds halves to even.
    return QStringLiteral("CAST(COALESCE(SUM(CAST(round(%1 * 1000.0 + %1 * 1000.0 / "
                          "281474976710656) AS BIGINT)), 0) AS BIGINT)")
        .arg(v);
}

struct TableCheck {
    QString table;
    QStringList labels;
    QString statement;
};

QList<TableCheck> checks() {
    QStringList tables;
    for (const Step& s : kPlan)
        tables << QLatin1String(s.table);
    // Kept by the server's own triggers and the upkeep, yet it must say what the file says.
    tables << QStringLiteral("_SALE_SUMS");
    QList<TableCheck> out;
    for (const QString& t : std::as_const(tables)) {
        TableCheck c;
        c.table = t;
        QStringList values{QStringLiteral("COUNT(*)")};
        c.labels << QStringLiteral("строк");
        for (const Step& s : kPlan)
            if (s.identity && t == QLatin1String(s.table)) {
                values << QStringLiteral("CAST(COALESCE(SUM(_ID), 0) AS BIGINT)");
                c.labels << QStringLiteral("сумма номеров");
            }
        for (const Sum& s : kSums) {
            if (t != QLatin1String(s.table))
                continue;
            values << (s.bytes ? QStringLiteral("CAST(COALESCE(SUM(length(%1)), 0) AS BIGINT)")
                                     .arg(QLatin1String(s.column))
                               : thousandths(QLatin1String(s.column)));
            c.labels << QString::fromUtf8(s.label);
        }
        c.statement = QStringLiteral("SELECT ") + values.join(QStringLiteral(", ")) + " FROM " + t;
        out << c;
    }
    return out;
}

QList<qint64> readCheck(DbConnection& c, const TableCheck& check) {
    QSqlQuery q = c.exec(check.statement);
    QList<qint64> values;
    if (q.next())
        for (int i = 0; i < check.labels.size(); ++i)
            values << q.value(i).toLongLong();
    return values;
}

QString lower(const QString& s) {
    return s.toLower();
}

// The columns copied: the file's, every one of which the server's table must have (the
// computed ones are the engines' own and are not among them).
QStringList copiedColumns(DbConnection& from, DbConnection& to, const QString& table) {
    const QStringList source = SchemaInfo::columns(from, table);
    QSet<QString> target;
    for (const QString& c : SchemaInfo::columns(to, table))
        target.insert(lower(c));
    QStringList missing;
    for (const QString& c : source)
        if (!target.contains(lower(c)))
            missing << c;
    if (!missing.isEmpty())
        throw DbError(QStringLiteral("В таблице %1 файла магазина есть столбцы, которых нет в "
                                     "базе данных на сервере: %2. Перенос отменён.")
                          .arg(table, missing.join(QStringLiteral(", "))));
    return source;
}

void refuseUnlessEmpty(DbConnection& to) {
    QStringList tables;
    for (const Step& s : kPlan)
        tables << QLatin1String(s.table);
    tables << Schema::clearableTables() << QStringLiteral("_SALE_SUMS");
    bool any = false;
    for (const QString& t : std::as_const(tables)) {
        if (!SchemaInfo::hasTable(to, t))
            continue;
        any = true;
        if (to.scalar("SELECT COUNT(*) FROM (SELECT 1 FROM " + t + SqlDialect::limit(1) +
                      QStringLiteral(") AS probe"))
                .toLongLong() > 0)
            throw DbError(QStringLiteral("В базе данных на сервере уже есть магазин (в таблице %1 "
                                         "есть записи). Магазин переносится только в пустую базу "
                                         "данных: создайте на сервере новую.")
                              .arg(t),
                          DbError::Refused);
    }
    if (any)
        throw DbError(QStringLiteral("В базе данных на сервере уже есть таблицы магазина. Магазин "
                                     "переносится только в пустую базу данных: создайте на "
                                     "сервере новую."),
                      DbError::Refused);
}

} // namespace

ShopMoveReport ShopMove::copy(DbConnection& from, DbConnection& to, const Progress& progress) {
    if (!from.hasDatabase() || from.engine() != DbEngine::Sqlite)
        throw DbError(QStringLiteral("Переносится магазин, открытый из файла базы данных."));
    if (!to.hasDatabase() || to.engine() != DbEngine::Postgres)
        throw DbError(QStringLiteral("Магазин переносится в базу данных на сервере: подключитесь "
                                     "к серверу."));
    const int version = Schema::version(from);
    if (version != Schema::CurrentVersion)
        throw DbError(QStringLiteral("Файл магазина другой версии (%1, программа работает с %2): "
                                     "откройте его в этой программе и повторите перенос.")
                          .arg(version)
                          .arg(Schema::CurrentVersion),
                      DbError::Refused);
    for (const QString& t : Schema::clearableTables()) {
        bool planned = false;
        for (const Step& s : kPlan)
            planned = planned || t == QLatin1String(s.table);
        if (!planned)
            throw DbError(QStringLiteral("Перенос не знает таблицы ") + t);
    }
    refuseUnlessEmpty(to);

    // The file is held for writing until the end: nothing is sold on it meanwhile, so the copy
    // is the shop as it is when the counter switches.
    DbConnection::Transaction source(from);
    QList<qint64> counts;
    qint64 total = 0;
    for (const Step& s : kPlan) {
        const QString t = QLatin1String(s.table);
        if (!SchemaInfo::hasTable(from, t))
            throw DbError(QStringLiteral("В файле магазина нет таблицы ") + t +
                          QStringLiteral(": перенос отменён."));
        counts << from.scalar(QStringLiteral("SELECT COUNT(*) FROM ") + t).toLongLong();
        total += counts.last();
    }
    auto tell = [&](qint64 done, const QString& table) {
        if (progress)
            progress(int(done), int(total), table);
    };

    ShopMoveReport report;
    DbConnection::Transaction target(to);
    // The server's schema is the program's own: the same statements as for any new shop there.
    Schema::create(to);
    for (const Step& s : kPlan)
        to.exec(QStringLiteral("DELETE FROM ") + QLatin1String(s.table));

    qint64 done = 0;
    tell(0, QString());
    for (const Step& s : kPlan) {
        const QString t = QLatin1String(s.table);
        const QStringList columns = copiedColumns(from, to, t);
        RowCopy rows(to, t, columns,
                     s.triggers ? RowCopy::Triggers::Run : RowCopy::Triggers::Paused,
                     RowCopy::Indexes::BuiltAfter);
        QSqlQuery q = from.exec(QStringLiteral("SELECT ") + columns.join(QStringLiteral(", ")) +
                                QStringLiteral(" FROM ") + t);
        QVariantList row;
        row.reserve(columns.size());
        while (q.next()) {
            row.clear();
            for (int i = 0; i < columns.size(); ++i)
                row << q.value(i);
            rows.add(row);
            if (++done % 20000 == 0)
                tell(done, t);
        }
        q.finish();
        rows.finish();
        report.tables << t;
        report.rows += rows.rows();
        tell(done, t);
    }

    // Ids go on after every one the file gave out, those of deleted rows too.
    for (const Step& s : kPlan) {
        if (!s.identity)
            continue;
        const QString t = QLatin1String(s.table);
        const qint64 last =
            from.scalar(SqlDialect::lastIdentityStatement(t, from.engine())).toLongLong();
        for (const QString& st : SqlDialect::reserveIdentityStatements(t, to.engine()))
            to.exec(st, {{QStringLiteral("above"), last}});
    }
    // The sale sums are summed afresh from the copied lines (the upkeep finds them missing).
    Schema::ensureIndexes(to);
    for (const QString& st : SqlDialect::refreshStatisticsStatements(to.engine()))
        to.exec(st);

    for (const TableCheck& check : checks()) {
        const QList<qint64> file = readCheck(from, check);
        const QList<qint64> server = readCheck(to, check);
        for (int i = 0; i < check.labels.size(); ++i) {
            if (file.value(i) != server.value(i))
                throw DbError(QStringLiteral("Перенос магазина на сервер отменён: в таблице %1 не "
                                             "сходится «%2» (в файле %3, на сервере %4). На "
                                             "сервере ничего не сохранено.")
                                  .arg(check.table, check.labels[i])
                                  .arg(file.value(i))
                                  .arg(server.value(i)));
            report.checks
                << QStringLiteral("%1: %2 %3").arg(check.table, check.labels[i]).arg(file.value(i));
        }
    }
    target.commit();
    source.commit();
    tell(total, QString());
    return report;
}
