// The shared insert commands of the catalog (declared in TSQL.h).

#include "data/TSQL.h"

#include "data/Schema.h"
#include "db/DbConnection.h"

#include <QStringList>
#include <array>
#include <optional>

namespace {

struct Column {
    const char* name;
    QVariant defaultValue; // used when the caller leaves the parameter out or passes NULL
    bool boolean = false;
};

// One command's statement, with or without `_ID`: its text and, per placeholder in order, the
// parameter's name and what the column holds. Built at the command's first row, as an import
// adds rows by the hundred thousand through the same command.
struct Statement {
    struct Bound {
        QString name;
        int size = 0; // characters a text column holds; 0: any
    };
    QString text;
    QList<Bound> columns;
};
using Statements = std::array<std::optional<Statement>, 2>; // without and with `_ID`

const Statement& statementFor(Statements& kept, const char* table,
                              const std::initializer_list<Column>& declared, bool withId) {
    std::optional<Statement>& st = kept[withId ? 1 : 0];
    if (st)
        return *st;
    st.emplace();
    QList<Column> columns;
    if (withId)
        columns.append(Column{"_ID", {}});
    columns.append(QList<Column>(declared));
    QStringList names;
    QStringList holders;
    for (const Column& col : columns) {
        const QString name = QString::fromLatin1(col.name);
        st->columns.append({name, Schema::columnSize(QString::fromLatin1(table), name)});
        names << name;
        holders << QLatin1Char(':') + name;
    }
    st->text = QStringLiteral("insert into %1 (%2) values (%3)")
                   .arg(QString::fromLatin1(table), names.join(QStringLiteral(", ")),
                        holders.join(QStringLiteral(", ")));
    return *st;
}

// Runs "insert into T (a, b) values (:a, :b)" built from the declared columns, so the statement
// only ever holds the command's own names and every value is bound. A caller that names `_ID`
// keeps that id for the row; otherwise the table's counter gives one.
qint64 insertRow(DbConnection& c, Statements& kept, const char* table,
                 const std::initializer_list<Column>& declared, const QVariantMap& params) {
    const bool withId = params.contains(QStringLiteral("_ID"));
    const Statement& st = statementFor(kept, table, declared, withId);
    QVariantList values;
    values.reserve(st.columns.size());
    // The defaults come from the call (a counter's number is the connection's of the moment).
    static const Column idColumn{"_ID", {}};
    const Column* decl = declared.begin();
    for (qsizetype i = 0; i < st.columns.size(); ++i) {
        const Statement::Bound& col = st.columns[i];
        const Column& declaredColumn = withId && i == 0 ? idColumn : *decl++;
        QVariant v = params.value(col.name);
        if (!v.isValid() || v.isNull())
            v = declaredColumn.defaultValue;
        if (declaredColumn.boolean && v.isValid() && !v.isNull())
            v = v.toBool() ? 1 : 0;
        // Rows come from workbooks, exchange files and the catalog server: one overlong name
        // must not stop a whole import, so it is cut to what the column holds. Text a user
        // types is refused before it gets here.
        if (col.size > 0 && v.typeId() == QMetaType::QString && v.toString().size() > col.size)
            v = v.toString().left(col.size);
        values.append(std::move(v));
    }
    return c.insertValues(st.text, values);
}

} // namespace

qint64 TSQL::SQL_INSERT_IMPORT(const QVariantMap& params) {
    static Statements kept;
    return insertRow(*SQL_Connection, kept, "_MATERIALS",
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
    static Statements kept;
    return insertRow(*SQL_Connection, kept, "_CATALOG",
                     {{"_ID_PARENT", {}}, {"_NAME", {}}, {"_ACTIVE", false, true}}, params);
}

qint64 TSQL::SQL_INSERT_MAT_API(const QVariantMap& params) {
    static Statements kept;
    return insertRow(*SQL_Connection, kept, "_TEMP_MAT",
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
