#include "data/Arrivals.h"

#include "base/Clock.h"
#include "data/MaterialSearch.h"
#include "data/ProcSupport.h"
#include "data/TSQL.h"
#include "db/Dataset.h"
#include "db/DbConnection.h"
#include "db/DbError.h"
#include "db/ProcRegistry.h"
#include "db/SqlDialect.h"

#include <QDateTime>
#include <QObject>
#include <QSqlQuery>

namespace {

const QString kStr = QStringLiteral("str");
const QString kFrom = QStringLiteral("from");
const QString kTo = QStringLiteral("to");

// Only the conditions in force are part of the statement, so that the newest rows are read by
// the key from the end (the whole list) or through the date index (a range) without sorting
// the journal.
QString journalConditions(const Dataset& ds) {
    QString where = QStringLiteral(" WHERE 1 = 1");
    if (!ds.param(kStr).toString().isEmpty()) {
        // The materials whose name holds the text are found once, not once per arrival row.
        const QString str = QStringLiteral(":str");
        where += QStringLiteral(" AND (a._ID_MATERIAL IN (SELECT _ID FROM _MATERIALS WHERE ") +
                 MaterialSearch::containsCondition(QStringLiteral("_NAME"), str) +
                 QStringLiteral(") OR ") +
                 MaterialSearch::containsCondition(QStringLiteral("a._SUPPLIER"), str) +
                 QStringLiteral(" OR ") +
                 MaterialSearch::containsCondition(QStringLiteral("a._EVENT"), str) +
                 QLatin1Char(')');
    }
    if (!ds.param(kFrom).isNull())
        where += QStringLiteral(" AND a._CREATE >= :from AND a._CREATE < :to");
    return where;
}

QString journalSql(const Dataset& ds) {
    return QStringLiteral(
               "SELECT a._ID, a._ID_MATERIAL, a._CREATE, a._SUPPLIER, a._PRICE_OPT, a._PRICE_ROZN,"
               " a._COUNT, a._EVENT, m._NAME FROM _ARRIVAL_MATERIALS a"
               " LEFT JOIN _MATERIALS m ON m._ID = a._ID_MATERIAL") +
           journalConditions(ds) + QStringLiteral(" ORDER BY a._ID DESC");
}

} // namespace

// --- journal ---

ArrivalJournal::ArrivalJournal(TSQL& sql)
    : m_sql(sql), m_journal(std::make_unique<Dataset>(sql.SQL_Connection,
                                                      QStringLiteral("Q_ArrivalMaterial"))) {
    m_journal->setSqlBuilder(journalSql);
    // A few screens at a time: the grid fits every row's height to its text as rows arrive.
    m_journal->setFetchChunk(50);
    m_journal->declareParam(kStr, QString());
    m_journal->declareParam(kFrom);
    m_journal->declareParam(kTo);
    m_journal->setUpdateTable(QStringLiteral("_ARRIVAL_MATERIALS"));
    m_journal->setReadOnlyFields({QStringLiteral("_NAME")});
    // The count is asked again only when the rows change, not when the current row moves.
    Dataset* ds = m_journal.get();
    const auto stale = [this] { m_count = -1; };
    QObject::connect(ds, &Dataset::reset, ds, stale);
    QObject::connect(ds, &Dataset::rowInserted, ds, stale);
    QObject::connect(ds, &Dataset::rowRemoved, ds, stale);
}

ArrivalJournal::~ArrivalJournal() = default;

Dataset* ArrivalJournal::dataset() const {
    return m_journal.get();
}

void ArrivalJournal::open() {
    m_sql.QueryCloseOpen(m_journal.get());
}

void ArrivalJournal::close() {
    m_journal->close();
}

void ArrivalJournal::setSearchText(const QString& text) {
    m_journal->setParam(kStr, text);
    if (m_journal->isActive())
        m_journal->refresh();
}

void ArrivalJournal::setDateRange(const QDate& from, const QDate& to) {
    if (!from.isValid() || !to.isValid())
        throw DbError(QStringLiteral("Дата не может быть пустой!!!"), DbError::Refused);
    m_journal->setParam(kFrom, Clock::dayStart(from));
    m_journal->setParam(kTo, Clock::dayEnd(to));
    open();
}

void ArrivalJournal::clearDateRange() {
    m_journal->setParam(kFrom, QVariant());
    m_journal->setParam(kTo, QVariant());
    open();
}

bool ArrivalJournal::hasDateRange() const {
    return !m_journal->param(kFrom).isNull();
}

int ArrivalJournal::rowCount() const {
    if (!m_journal->isActive())
        return 0;
    if (!m_journal->canFetchMore())
        return m_journal->rowCount();
    if (m_count < 0) {
        // Counted without the join: the name search is a list of materials of its own.
        const Dataset& ds = *m_journal;
        QVariantMap values;
        if (!ds.param(kStr).toString().isEmpty())
            values.insert(kStr, ds.param(kStr));
        if (!ds.param(kFrom).isNull()) {
            values.insert(kFrom, ds.param(kFrom));
            values.insert(kTo, ds.param(kTo));
        }
        for (auto it = values.begin(); it != values.end(); ++it)
            it.value() = SqlDialect::forBinding(it.value());
        m_count = m_sql.SQL_Connection
                      ->scalar(QStringLiteral("SELECT COUNT(*) FROM _ARRIVAL_MATERIALS a") +
                                   journalConditions(ds),
                               values)
                      .toInt();
    }
    return m_count;
}

void ArrivalJournal::deleteCurrent() {
    if (!m_journal->isActive() || m_journal->isEmpty())
        return;
    m_journal->deleteRecord();
    if (m_sql.Q_ArrivalTable->isActive())
        m_sql.Q_ArrivalTable->refresh();
}

int ArrivalJournal::book(const QDate& date, const QString& supplier) {
    // The day chosen at the time of booking, as a new product's opening stock is dated: rows
    // of one day keep the order they were booked in.
    const QDateTime at(date, Clock::now().time());
    const ProcResultSet r =
        m_sql.call(QStringLiteral("SaveChangesArrival"),
                   {{QStringLiteral("_dt"), at}, {QStringLiteral("_supplier"), supplier}});
    open();
    m_sql.QueryCloseOpen(m_sql.Q_Materials);
    m_sql.QueryCloseOpen(m_sql.Q_ArrivalTable); // the selected material's latest arrivals
    return r.rows.isEmpty() ? 0 : r.rows.first().value(0).toInt();
}

// --- picker ---

ArrivalPicker::ArrivalPicker(TSQL& sql)
    : m_sql(sql),
      m_materials(std::make_unique<Dataset>(sql.SQL_Connection, QStringLiteral("Q_Material"))),
      m_pending(std::make_unique<Dataset>(sql.SQL_Connection, QStringLiteral("Q_Arrival_temp"))) {
    m_materials->setSql(
        QStringLiteral("SELECT m._ID, m._ART, m._NAME, m._PRICE_OPT_V, m._PRICE_ROZN, m._ID_PARENT,"
                       " m._COUNT, d._DIMENSION AS _dimension FROM _MATERIALS m"
                       " LEFT JOIN _DIMENSIONS d ON d._ID = m._ID_DIMENSION"
                       " WHERE m._ACTIVE = 1 AND ") +
        MaterialSearch::materialCondition(QStringLiteral("m._NAME"), QStringLiteral("m._ART"),
                                          QStringLiteral(":str")) +
        QStringLiteral(" ORDER BY m._ID_PARENT, m._ID"));
    m_materials->declareParam(kStr, QString());

    m_pending->setSql(QStringLiteral(
        "SELECT t._ID, t._ID_MATERIAL, t._PRICE_OPT, t._PRICE_ROZN, t._COUNT, t._SUMMA, m._NAME,"
        " m._ART AS _art FROM _ARRIVAL_MATERIALS_TEMP t"
        " LEFT JOIN _MATERIALS m ON m._ID = t._ID_MATERIAL WHERE t._COUNTER = :counter"
        " ORDER BY t._ID DESC"));
    m_pending->declareParam(QStringLiteral("counter"), 1);
    m_pending->setUpdateTable(QStringLiteral("_ARRIVAL_MATERIALS_TEMP"));
    m_pending->setReadOnlyFields(
        {QStringLiteral("_SUMMA"), QStringLiteral("_NAME"), QStringLiteral("_art")});
}

ArrivalPicker::~ArrivalPicker() = default;

Dataset* ArrivalPicker::materials() const {
    return m_materials.get();
}

Dataset* ArrivalPicker::pending() const {
    return m_pending.get();
}

void ArrivalPicker::open() {
    m_pending->setParam(QStringLiteral("counter"), m_sql.SQL_Connection->counter());
    m_sql.QueryCloseOpen(m_materials.get());
    m_sql.QueryCloseOpen(m_pending.get());
}

void ArrivalPicker::close() {
    m_materials->close();
    m_pending->close();
}

void ArrivalPicker::setSearchText(const QString& text) {
    m_materials->setParam(kStr, text);
    m_sql.QueryCloseOpen(m_materials.get());
}

QStringList ArrivalPicker::suppliers() const {
    QSqlQuery q = m_sql.SQL_Connection->exec(
        QStringLiteral("SELECT DISTINCT _SUPPLIER FROM _ARRIVAL_MATERIALS WHERE _SUPPLIER IS NOT "
                       "NULL AND _SUPPLIER <> '' ORDER BY _SUPPLIER"));
    QStringList out;
    while (q.next())
        out << q.value(0).toString();
    return out;
}

void ArrivalPicker::add(int materialId, double count) {
    ProcSupport::requireFiniteCount(count);
    if (count == 0)
        return;
    DbConnection& c = *m_sql.SQL_Connection;
    {
        DbConnection::Transaction t(c);
        const int counter = m_sql.SQL_Connection->counter();
        const QVariantMap p{{QStringLiteral("m"), materialId},
                            {QStringLiteral("n"), count},
                            {QStringLiteral("counter"), counter}};
        if (c.scalar(QStringLiteral("SELECT COUNT(*) FROM _MATERIALS WHERE _ID = :m"),
                     {{QStringLiteral("m"), materialId}})
                .toInt() == 0)
            throw DbError(QStringLiteral("Материал с кодом %1 не найден.").arg(materialId),
                          DbError::Refused);
        const bool pending =
            c.scalar(QStringLiteral("SELECT COUNT(*) FROM _ARRIVAL_MATERIALS_TEMP"
                                    " WHERE _ID_MATERIAL = :m AND _COUNTER = :counter"),
                     {{QStringLiteral("m"), materialId}, {QStringLiteral("counter"), counter}})
                .toInt() > 0;
        if (pending) {
            // Relative: a count edited in the list meanwhile keeps its change.
            c.exec(QStringLiteral("UPDATE _ARRIVAL_MATERIALS_TEMP SET _COUNT = COALESCE(_COUNT, "
                                  "0) + :n WHERE _ID = (SELECT MAX(_ID) FROM "
                                  "_ARRIVAL_MATERIALS_TEMP WHERE _ID_MATERIAL = :m"
                                  " AND _COUNTER = :counter)"),
                   p);
        } else {
            // The prices shown are the material's now; they are remembered as taken, so that
            // booking sets only a price the user typed in the list.
            c.exec(QStringLiteral("INSERT INTO _ARRIVAL_MATERIALS_TEMP (_ID_MATERIAL, _PRICE_OPT,"
                                  " _PRICE_ROZN, _COUNT, _PRICE_OPT_TAKEN, _PRICE_ROZN_TAKEN,"
                                  " _COUNTER) SELECT _ID, _PRICE_OPT_V, _PRICE_ROZN, :n,"
                                  " _PRICE_OPT_V, _PRICE_ROZN, :counter FROM _MATERIALS"
                                  " WHERE _ID = :m"),
                   p);
        }
        t.commit();
    }
    m_sql.QueryCloseOpen(m_pending.get());
    m_pending->locate(QStringLiteral("_ID_MATERIAL"), materialId);
}

void ArrivalPicker::deleteCurrent() {
    if (m_pending->isActive() && !m_pending->isEmpty())
        m_pending->deleteRecord();
}

void ArrivalPicker::clear() {
    // The list is this counter's: the other counters' lists stay.
    m_sql.SQL_Request(
        QStringLiteral("DELETE FROM _ARRIVAL_MATERIALS_TEMP WHERE _COUNTER = :counter"),
        {{QStringLiteral("counter"), m_sql.SQL_Connection->counter()}});
    m_sql.QueryCloseOpen(m_pending.get());
}

QVariant ArrivalPicker::total() const {
    if (!m_pending->isActive() || m_pending->isEmpty())
        return QVariant();
    return m_pending->aggregate(QStringLiteral("_SUMMA"), Dataset::Aggregate::MoneySum);
}
