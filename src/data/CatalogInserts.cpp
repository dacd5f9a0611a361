// The shared insert commands of the catalog (declared in TSQL.h).

#include "data/TSQL.h"

#include "data/Schema.h"
#include "db/DbConnection.h"

#include <QStringList>

namespace {

struct Column {
    const char* name;
    QVariant defaultValue; // used when the caller leaves the parameter out or passes NULL
    bool boolean = false;
};

// Builds "insert into T (a, b) values (:a, :b)" from the declared columns, so the statement
// only ever holds the command's own names and every value is bound. A caller that names `_ID`
// keeps that id for the row; otherwise the table's counter gives one.
qint64 insertRow(DbConnection& c, const char* table, const std::initializer_list<Column>& declared,
                 const QVariantMap& params) {
    QList<Column> columns;
    if (params.contains(QStringLiteral("_ID")))
        columns.append(Column{"_ID", {}});
    columns.append(QList<Column>(declared));
    QStringList names;
    QStringList holders;
    QVariantMap bound;
    for (const Column& col : columns) {
        const QString name = QString::fromLatin1(col.name);
        QVariant v = params.value(name);
        if (!v.isValid() || v.isNull())
            v = col.defaultValue;
        if (col.boolean && v.isValid() && !v.isNull())
            v = v.toBool() ? 1 : 0;
        // Rows come from workbooks, exchange files and the catalog server: one overlong name
        // must not stop a whole import, so it is cut to what the column holds. Text a user
        // types is refused before it gets here.
        if (v.typeId() == QMetaType::QString) {
            const int size = Schema::columnSize(QString::fromLatin1(table), name);
            if (size > 0 && v.toString().size() > size)
                v = v.toString().left(size);
        }
        names << name;
        holders << QLatin1Char(':') + name;
        bound.insert(name, v);
    }
    return c.insert(QStringLiteral("insert into %1 (%2) values (%3)")
                        .arg(QString::fromLatin1(table), names.join(QStringLiteral(", ")),
                             holders.join(QStringLiteral(", "))),
                    bound);
}

} // namespace

qint64 TSQL::SQL_INSERT_IMPORT(const QVariantMap& params) {
    return insertRow(*SQL_Connection, "_MATERIALS",
                     {{"_ART", {}},
                      {"_ACTIVE", true, true},
                      {"_ID_PARENT", {}},
                      {"_NAME", {}},
                      {"_DESCRIPTION", {}},
                      {"_ID_DIMENSION", {}},
                      {"_PRICE_OPT_H", {}},
                      {"_PRICE_OPT_V", {}},
                      {"_PRICE_ROZN", {}},
                      {"_COUNT", 0.0},
                      {"_IMAGE_NAME", {}},
                      {"_IMAGE", {}}},
                     params);
}

qint64 TSQL::SQL_INSERT_CATALOG(const QVariantMap& params) {
    return insertRow(*SQL_Connection, "_CATALOG",
                     {{"_ID_PARENT", {}}, {"_NAME", {}}, {"_ACTIVE", false, true}}, params);
}

qint64 TSQL::SQL_INSERT_MAT_API(const QVariantMap& params) {
    return insertRow(*SQL_Connection, "_TEMP_MAT",
                     {{"_COUNTER", SQL_Connection->counter()},
                      {"_ART", 0},
                      {"_ID_PARENT", {}},
                      {"_NAME", {}},
                      {"_DESCRIPTION", {}},
                      {"_DIMENSION", {}},
                      {"_ACTIVE", {}, true},
                      {"_IMAGE", {}}},
                     params);
}
