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
const QString kParam = QStringLiteral(":str");

// The distinct suppliers (or kinds) that contain the search text. A journal holds a handful of
// them among any number of rows: they are read through the column's index one value at a time
// and folded once each, instead of folding the column of every row.
QString valuesContaining(const QString& column, const QString& name) {
    return QStringLiteral("WITH RECURSIVE %2(v) AS (SELECT MIN(%1) FROM _ARRIVAL_MATERIALS"
                          " UNION ALL SELECT (SELECT MIN(%1) FROM _ARRIVAL_MATERIALS WHERE %1 >"
                          " %2.v) FROM %2 WHERE %2.v IS NOT NULL)"
                          " SELECT v FROM %2 WHERE v IS NOT NULL AND qv_contains(v, :str) = 1")
        .arg(column, name);
}

// The journal read through the index of its suppliers or of its kinds, named rather than left to
// the planner: given the shop's statistics (a few suppliers of many rows each) and a set of
// values it cannot size, it would read every row of the journal instead.
QString bySupplier() {
    return QStringLiteral("_ARRIVAL_MATERIALS") +
           SqlDialect::indexedBy(QStringLiteral("ix_arrival_supplier"));
}

QString byKind() {
    return QStringLiteral("_ARRIVAL_MATERIALS") +
           SqlDialect::indexedBy(QStringLiteral("ix_arrival_event"));
}

QString dateCondition(const Dataset& ds, const QString& alias) {
    if (ds.param(kFrom).isNull())
        return QString();
    return QStringLiteral(" AND %1_CREATE >= :from AND %1_CREATE < :to").arg(alias);
}

QVariantMap countValues(const Dataset& ds) {
    QVariantMap values;
    if (!ds.param(kStr).toString().isEmpty())
        values.insert(kStr, ds.param(kStr));
    if (!ds.param(kFrom).isNull()) {
        values.insert(kFrom, ds.param(kFrom));
        values.insert(kTo, ds.param(kTo));
    }
    for (auto it = values.begin(); it != values.end(); ++it)
        it.value() = SqlDialect::forBinding(it.value());
    return values;
}

} // namespace

// The three sets a search row can match: suppliers, kinds and materials containing the text.
struct ArrivalJournal::SearchSets {
    QString suppliers;
    QString kinds;
    QString materials;
};

ArrivalJournal::SearchSets ArrivalJournal::searchSets(const QString& term) const {
    return {valuesContaining(QStringLiteral("_SUPPLIER"), QStringLiteral("qv_sup")),
            valuesContaining(QStringLiteral("_EVENT"), QStringLiteral("qv_kind")),
            m_sql.materialSearch()->nameContainsIds(term, QStringLiteral(":str"))};
}

QString ArrivalJournal::journalSql(const Dataset& ds) const {
    const QString columns = QStringLiteral(
        "SELECT a._ID, a._ID_MATERIAL, a._CREATE, a._SUPPLIER, a._PRICE_OPT, a._PRICE_ROZN,"
        " a._COUNT, a._EVENT, m._NAME FROM _ARRIVAL_MATERIALS a");
    const QString join = QStringLiteral(" LEFT JOIN _MATERIALS m ON m._ID = a._ID_MATERIAL");
    const QString order = QStringLiteral(" ORDER BY a._ID DESC");
    const QString term = ds.param(kStr).toString();
    // Only the conditions in force are part of the statement, so that the newest rows are read
    // by the key from the end (the whole list) or through the date index (a range) without
    // sorting the journal.
    if (term.isEmpty())
        return columns + join + QStringLiteral(" WHERE 1 = 1") + dateCondition(ds, "a.") + order;
    const SearchSets sets = searchSets(term);
    if (m_plan == Plan::Few) {
        // Few rows match: they are found through the indexes of the three columns and sorted (a
        // row twice among them is one row of the IN set, which needs no UNION's own dedupe).
        const QString ids =
            "SELECT _ID FROM " + bySupplier() + " WHERE _SUPPLIER IN (" + sets.suppliers +
            ") UNION ALL SELECT _ID FROM " + byKind() + " WHERE _EVENT IN (" + sets.kinds +
            ") UNION ALL SELECT _ID FROM _ARRIVAL_MATERIALS WHERE _ID_MATERIAL IN (" +
            sets.materials + ")";
        return columns + join + " WHERE a._ID IN (" + ids + ")" + dateCondition(ds, "a.") + order;
    }
    // Many rows match: the journal is read from its newest row, each row's material name checked
    // as it comes, and the reading stops at the first screen. Without a date range the key order
    // is forced, a range goes through its index.
    const QString byColumns =
        "a._SUPPLIER IN (" + sets.suppliers + ") OR a._EVENT IN (" + sets.kinds + ") OR ";
    QString match = " WHERE (" + byColumns +
                    MaterialSearch::containsCondition(QStringLiteral("m._NAME"), kParam) + ")";
    // Where the name index offers the candidates, a row of another material is passed over
    // before its material is read: the condition on the row alone is tested first.
    const MaterialSearch& names = *m_sql.materialSearch();
    const MaterialSearch::Plan byName = names.planFor(term, false);
    if (byName == MaterialSearch::Plan::Trigram || byName == MaterialSearch::Plan::Bigram)
        match += " AND (" + byColumns + "a._ID_MATERIAL IN (" +
                 names.nameContainsIds(term, kParam, true) + "))";
    const QString from =
        ds.param(kFrom).isNull() ? columns + QStringLiteral(" NOT INDEXED") : columns;
    return from + join + match + dateCondition(ds, "a.") + order;
}

int ArrivalJournal::countRows() const {
    const Dataset& ds = *m_journal;
    const QString term = ds.param(kStr).toString();
    const QString date = dateCondition(ds, QString());
    QString sql;
    if (term.isEmpty()) {
        sql = QStringLiteral("SELECT COUNT(*) FROM _ARRIVAL_MATERIALS WHERE 1 = 1") + date;
    } else {
        // Three disjoint parts, each counted in an index alone: rows of a matching supplier;
        // rows of a matching kind and another supplier; rows of a matching material and
        // neither.
        const SearchSets s = searchSets(term);
        const QString notSupplier =
            " AND (_SUPPLIER IS NULL OR _SUPPLIER NOT IN (" + s.suppliers + "))";
        const QString notKind = " AND (_EVENT IS NULL OR _EVENT NOT IN (" + s.kinds + "))";
        sql = "SELECT (SELECT COUNT(*) FROM " + bySupplier() + " WHERE _SUPPLIER IN (" +
              s.suppliers + ")" + date + ") + (SELECT COUNT(*) FROM " + byKind() +
              " WHERE _EVENT IN (" + s.kinds + ")" + notSupplier + date +
              ") + (SELECT COUNT(*) FROM _ARRIVAL_MATERIALS" +
              SqlDialect::indexedBy(QStringLiteral("ix_arrival_material_kind")) +
              " WHERE _ID_MATERIAL IN (" + s.materials + ")" + notSupplier + notKind + date + ")";
    }
    return m_sql.SQL_Connection->scalar(sql, countValues(ds)).toInt();
}

void ArrivalJournal::prepareRun() {
    const QString term = m_journal->param(kStr).toString();
    m_plan = Plan::Walk;
    if (term.isEmpty())
        return;
    // Only the speed depends on the plan, never the rows. Two bounded probes tell whether the
    // matches are few: rows of the matching suppliers and kinds, and the materials the name
    // index offers (each with a few arrivals). Many matches are spread over the journal densely
    // enough for its first screen to come after a short read from the newest row.
    DbConnection& c = *m_sql.SQL_Connection;
    const qint64 span = c.scalar(QStringLiteral("SELECT (SELECT MAX(_ID) FROM _ARRIVAL_MATERIALS) -"
                                                " (SELECT MIN(_ID) FROM _ARRIVAL_MATERIALS) + 1"))
                            .toLongLong();
    const qint64 rowsLimit = qMax<qint64>(FewRows, span / DenseShare);
    const SearchSets s = searchSets(term);
    const QVariantMap values{{kStr, term}};
    // Each column probed in its own index: a row of both a matching supplier and kind counts
    // twice, which only leans towards the walk.
    const QString limit = " LIMIT " + QString::number(rowsLimit) + ") AS probe";
    const qint64 byColumns =
        c.scalar("SELECT (SELECT COUNT(*) FROM (SELECT 1 FROM " + bySupplier() +
                     " WHERE _SUPPLIER IN (" + s.suppliers + ")" + limit +
                     ") + (SELECT COUNT(*) FROM (SELECT 1 FROM " + byKind() + " WHERE _EVENT IN (" +
                     s.kinds + ")" + limit + ")",
                 values)
            .toLongLong();
    if (byColumns >= rowsLimit)
        return;
    const QString candidates = m_sql.materialSearch()->nameContainsIds(term, kParam, true);
    const qint64 materials = c.scalar("SELECT COUNT(*) FROM (" + candidates + " LIMIT " +
                                          QString::number(FewMaterials) + ") AS probe",
                                      values)
                                 .toLongLong();
    if (materials < FewMaterials)
        m_plan = Plan::Few;
}

// --- journal ---

ArrivalJournal::ArrivalJournal(TSQL& sql)
    : m_sql(sql), m_journal(std::make_unique<Dataset>(sql.SQL_Connection,
                                                      QStringLiteral("Q_ArrivalMaterial"))) {
    m_journal->setSqlBuilder([this](const Dataset& ds) { return journalSql(ds); });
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
    prepareRun();
    m_sql.QueryCloseOpen(m_journal.get());
}

void ArrivalJournal::close() {
    m_journal->close();
}

void ArrivalJournal::setSearchText(const QString& text) {
    m_journal->setParam(kStr, text);
    // Other rows from the first one: the record that was current is not looked for among them
    // (asking whether the new rows hold it runs the search once more).
    if (m_journal->isActive()) {
        prepareRun();
        m_journal->open();
    }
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

bool ArrivalJournal::isRowCountKnown() const {
    return !m_journal->isActive() || !m_journal->canFetchMore() || m_count >= 0;
}

int ArrivalJournal::rowCount() const {
    if (!m_journal->isActive())
        return 0;
    if (!m_journal->canFetchMore())
        return m_journal->rowCount();
    if (m_count < 0)
        m_count = countRows();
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
