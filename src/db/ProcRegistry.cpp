/*
 * Keeps procedures in a list searched by name, converts a caller's arguments to the declared types
 * and runs the registered function. A call goes through find(), then convertArg() for the
 * arguments given, and only then reaches the body, so a bad name or argument is refused before a
 * transaction is opened. Procedures have to be registered with add() before they can be called.
 * Cells of the returned row sets are read through ProcResultSet::value().
 */
#include "db/ProcRegistry.h"

#include "db/ConflictRetry.h"
#include "db/DbConnection.h"
#include "db/DbError.h"

#include <QDate>
#include <QDateTime>

#include "db/SqlDialect.h"

// A row out of range or an unknown column gives a null QVariant, which the caller cannot tell from
// a stored NULL.
QVariant ProcResultSet::value(int row, const QString& column) const {
    if (row < 0 || row >= rows.size())
        return QVariant();
    for (int i = 0; i < columns.size(); ++i) {
        if (columns.at(i).compare(column, Qt::CaseInsensitive) != 0)
            continue;
        // The deferred reader is looked up before the stored cell, so whatever the row holds at
        // that position is not returned. The reader gets the whole row, since it may need other
        // values of it.
        auto d = deferred.constFind(i);
        if (d != deferred.constEnd())
            return d.value()(rows.at(row));
        return i < rows.at(row).size() ? rows.at(row).at(i) : QVariant();
    }
    return QVariant();
}

void ProcArgs::set(const QString& name, const QVariant& v) {
    m_values.insert(name.toLower(), v);
}

QVariant ProcArgs::get(const QString& name) const {
    return m_values.value(name.toLower());
}

bool ProcArgs::isNull(const QString& name) const {
    const QVariant v = get(name);
    return !v.isValid() || v.isNull();
}

// Adding a name again, in whatever case, replaces the parameters, body and mode in place; the
// first spelling and the position in names() stay.
void ProcRegistry::add(const QString& name, QVector<ParamDecl> params, Body body, Mode mode) {
    const bool transactional = mode == InTransaction;
    for (Proc& p : m_procs) {
        if (p.name.compare(name, Qt::CaseInsensitive) == 0) {
            p.params = std::move(params);
            p.body = std::move(body);
            p.transactional = transactional;
            return;
        }
    }
    m_procs.push_back(Proc{name, std::move(params), std::move(body), transactional});
}

// The pointer leads into m_procs, so a later add() can overwrite or move what it points to; do not
// keep it.
const ProcRegistry::Proc* ProcRegistry::find(const QString& name) const {
    for (const Proc& p : m_procs) {
        if (p.name.compare(name.trimmed(), Qt::CaseInsensitive) == 0)
            return &p;
    }
    return nullptr;
}

QStringList ProcRegistry::names() const {
    QStringList out;
    for (const Proc& p : m_procs)
        out << p.name;
    return out;
}

namespace {

// Brings a value to the declared type of its parameter, as a server converts an argument; a
// value that cannot be read as that type is refused rather than silently becoming 0.
QVariant convertArg(const QString& proc, const ProcRegistry::ParamDecl& decl, const QVariant& v) {
    if (!v.isValid() || v.isNull())
        return QVariant();
    if (decl.type == QMetaType::QDateTime) {
        if (v.metaType().id() == QMetaType::QDateTime)
            return v;
        if (v.metaType().id() == QMetaType::QDate)
            return v.toDate().startOfDay();
        const QDateTime dt = SqlDialect::parseTimestamp(v);
        if (dt.isValid())
            return dt;
    } else if (decl.type == QMetaType::QString) {
        return v.toString();
    } else {
        QVariant c = v;
        // For a Double parameter " 12,5 " becomes "12.5" and then 12.5, while "1,234.5" becomes
        // "1.234.5" and is refused.
        if (v.metaType().id() == QMetaType::QString) {
            // Text arguments may carry a decimal comma or stray blanks.
            QString s = v.toString().trimmed();
            s.replace(QLatin1Char(','), QLatin1Char('.'));
            c = s;
        }
        if (c.convert(QMetaType(decl.type)))
            return c;
    }
    throw DbError(QStringLiteral("Процедура \"") + proc +
                      QStringLiteral("\": неверное значение параметра \"") + decl.name +
                      QStringLiteral("\": ") + v.toString(),
                  DbError::Refused);
}

} // namespace

QVector<ProcResultSet> ProcRegistry::call(DbConnection& c, const QString& name,
                                          const ProcArgs& args) const {
    const Proc* p = find(name);
    if (!p)
        throw DbError(QStringLiteral("Не удалось найти хранимую процедуру \"") + name +
                      QStringLiteral("\"."));
    ProcArgs typed;
    // The loop goes over the arguments given, not those declared: an omitted parameter raises no
    // error and the body sees it as null.
    for (auto it = args.all().cbegin(); it != args.all().cend(); ++it) {
        const ParamDecl* decl = nullptr;
        for (const ParamDecl& d : p->params) {
            if (d.name.compare(it.key(), Qt::CaseInsensitive) == 0)
                decl = &d;
        }
        if (!decl)
            throw DbError(QStringLiteral("Процедура \"") + p->name +
                          QStringLiteral("\" не имеет параметра \"") + it.key() +
                          QStringLiteral("\"."));
        typed.set(decl->name, convertArg(p->name, *decl, it.value()));
    }
    if (!p->transactional)
        return p->body(c, typed);
    // The lambda may run more than once, so the result is created inside it and the typed
    // arguments are only read. A body must not rely on state left by an earlier attempt.
    return ConflictRetry::run(c, [&] {
        DbConnection::Transaction t(c);
        QVector<ProcResultSet> out;
        try {
            out = p->body(c, typed);
        } catch (const DbError&) {
            // A DbError passes on unchanged, keeping its own details; another standard exception
            // is turned into a DbError, so callers have one type to catch.
            throw;
        } catch (const std::exception& e) {
            throw DbError(QString::fromLocal8Bit(e.what()));
        }
        t.commit();
        return out;
    });
}
