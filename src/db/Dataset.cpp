#include "db/Dataset.h"

#include "db/DbConnection.h"
#include "db/DbError.h"
#include "db/RowStore.h"
#include "db/RowStream.h"
#include "db/SqlCursor.h"
#include "db/SqlDialect.h"
#include "db/SqlText.h"

#include <QDateTime>
#include <QHash>
#include <QPair>
#include <QPointer>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>
#include <vector>

using SqlText::checkIdentifier;
using SqlText::quoted;

namespace {

const QString kMasterMarker = QStringLiteral("/*MASTER*/");

enum class Role : quint8 { Stored, Lazy, Lookup };

struct Field {
    QString name;
    Role role = Role::Stored;
    int store = -1;  // index into stores (Stored)
    int source = -1; // column of the running statement (Stored, Lazy when selected)
    int lookup = -1; // index into lookups
};

struct LazySource {
    QString table;
    QString keyColumn;
};

// A lookup reads its source by key, once per key until the source changes.
struct Lookup {
    QString name;
    QString keyField;
    QPointer<Dataset> source;
    QString sourceKey;
    QString resultField;
    mutable QHash<QString, QVariant> cache; // key text -> result
};

} // namespace

struct Dataset::Private {
    Dataset* q = nullptr;
    QPointer<DbConnection> conn;
    QString name;

    QString sql;
    std::function<QString(const Dataset&)> builder;
    QHash<QString, QVariant> declared; // lower-case name -> default
    QHash<QString, QVariant> params;   // lower-case name -> value set

    QString updateTable;
    QString keyField = QStringLiteral("_ID");
    QSet<QString> readOnly;                      // lower-case
    QHash<QString, QPair<QString, int>> display; // lower-case field -> label, width
    QHash<QString, LazySource> lazy;             // lower-case field -> where it lives
    QStringList lazyOrder;                       // declared spelling, in order
    std::vector<Lookup> lookups;

    // master/detail
    QPointer<Dataset> linkMaster;
    QString masterField;
    QString detailExpr;
    QPointer<Dataset> master;
    QList<QMetaObject::Connection> masterConns;
    QVariant lastMasterKey;
    bool masterKeyValid = false;
    bool masterDirty = false;
    // Why the last re-run for a moved master failed (the detail is closed meanwhile).
    QString failure;

    // rows
    bool active = false;
    std::vector<Field> fields;
    QHash<QString, int> fieldByName; // lower-case -> field
    std::vector<ColumnStore> stores;
    size_t sourceRows = 0;
    bool filtered = false;
    std::function<bool(const Dataset&, int)> filter;
    std::vector<int> view; // filtered row -> source row
    int chunk = 256;

    // The run rows come from (see RowStream), and the statement and values it ran with.
    RowStream stream;
    QString runText;
    QVariantMap runParams;
    // What the database held when the run began (SqlCursor::dataMark) and the settings it ran
    // with: while both are unchanged a refresh keeps the rows held (see refresh()).
    QString runMark;
    // The same without this connection's row writes, the count of those when the run began,
    // and the tables the statement reads: writes of this connection to other tables leave the
    // rows as they are.
    QString runOthers;
    qint64 runWrites = 0;
    QStringList runTables;
    int settings = 0; // bumped by every setting that changes what a run reads
    int runSettings = -1;
    bool registered = false;
    QHash<QString, QStringList> projectionCache; // statement -> its column names

    // Rows [start, end) are held from before a refresh that re-read only the first screen and
    // the rows around the current record (see windowedRefresh): they are read again, in one
    // go, when first looked at. `after` holds the ORDER BY values of the row before them (as
    // the engine gave them), `endKey` the key of the row after them.
    struct Gap {
        bool on = false;
        size_t start = 0;
        size_t end = 0;
        QVariantList after;
        QString endKey;
        QStringList order;
        QList<bool> descending;
        QList<bool> mayBeNull;
    };
    Gap gap;
    // A list read to its end gives back what its columns took growing; not after a windowed
    // refresh, whose few rows would make that a copy of every column.
    bool shrinkAtEnd = true;

    // Sums and counts of the run asked for so far, by field: read once from the database and
    // kept by this dataset's own writes, so that a footer costs nothing after the first time.
    struct Total {
        int field = 0;
        bool kopecks = false; // a money sum: every value rounded to the kopeck
        qint64 count = 0;     // values that are not NULL
        bool integral = true;
        qint64 isum = 0;
        double fsum = 0;
    };
    mutable QHash<int, Total> totals; // by totalKey()
    static int totalKey(int field, bool kopecks) { return field * 2 + (kopecks ? 1 : 0); }

    // current record
    int current = -1;
    bool eofFlag = true;
    bool bofFlag = true;

    // editing
    State state = State::Inactive;
    QHash<int, QVariant> buffer; // field -> value
    QSet<int> changed;
    std::function<void(Dataset&)> afterPost;
    QHash<QString, QSet<QString>> tableColumns; // lower table -> lower columns

    // the lazy values of the current record
    mutable bool lazyValid = false;
    mutable QVariant lazyKey;
    mutable QHash<int, QVariant> lazyValues;

    int rows() const { return filtered ? int(view.size()) : int(sourceRows); }
    int toSource(int row) const { return filtered ? view[size_t(row)] : row; }
    bool streaming() const { return stream.isOpen(); }

    int field(const QString& n) const { return fieldByName.value(n.toLower(), -1); }

    int requireField(const QString& n) const {
        const int f = field(n);
        if (f < 0)
            throw DbError(QStringLiteral("Поле \"") + n +
                          QStringLiteral("\" не найдено в наборе данных ") + name +
                          QLatin1Char('.'));
        return f;
    }

    bool masterInForce() const { return master && !detailExpr.isEmpty(); }

    QVariant masterKey() const {
        if (!master || !master->isActive() || master->isEmpty() || !master->hasField(masterField))
            return QVariant();
        return master->fieldValue(masterField);
    }

    QVariant paramValue(const QString& n) const {
        const QString k = n.toLower();
        if (k == QLatin1String("__master"))
            return masterKey();
        auto it = params.constFind(k);
        if (it != params.constEnd())
            return it.value();
        return declared.value(k);
    }

    // The values of the parameters a statement uses, by lower-case name.
    QVariantMap valuesFor(const QString& text) const {
        QVariantMap out;
        for (const QString& p : SqlText::placeholders(text))
            out.insert(p.toLower(), paramValue(p));
        return out;
    }

    DbConnection& connection() const {
        if (!conn || !conn->hasDatabase())
            throw DbError(QStringLiteral("Нет подключения к базе данных."),
                          DbError::CannotOpenDatabase);
        return *conn;
    }

    // A keyed or one-off read: prepared and bound, standing before its first row.
    std::unique_ptr<SqlCursor> read(const QString& text, const QVariantMap& values) const {
        std::unique_ptr<SqlCursor> c = SqlCursor::create(connection());
        c->prepare(text, values);
        return c;
    }

    // The statement of the rows held (what keyed reads and sums run over), with its values.
    QString heldText() const { return active && !runText.isEmpty() ? runText : statementText(); }
    QVariantMap heldValues() const {
        return active && !runText.isEmpty() ? runParams : valuesFor(statementText());
    }

    void dropStream() {
        stream.close();
        if (registered) {
            if (conn)
                conn->unregisterStream(q);
            registered = false;
        }
    }

    void clearRows() {
        gap.on = false;
        for (ColumnStore& s : stores)
            s.clear();
        sourceRows = 0;
        view.clear();
        current = -1;
        invalidateLazy();
    }

    void invalidateLazy() const {
        lazyValid = false;
        lazyValues.clear();
        lazyKey = QVariant();
    }

    double roundAmount(double amount) const {
        const auto& round = connection().datasetRules().roundAmount;
        return round ? round(amount) : amount;
    }

    void addToTotals(int sourceRow, int sign) {
        for (auto it = totals.begin(); it != totals.end(); ++it) {
            Total& t = it.value();
            const QVariant v = stored(sourceRow, t.field);
            if (v.isNull() || !v.isValid())
                continue;
            t.count += sign;
            if (t.kopecks) {
                t.fsum += sign * roundAmount(v.toDouble());
                continue;
            }
            const int id = v.metaType().id();
            const bool whole = id == QMetaType::LongLong || id == QMetaType::Int ||
                               id == QMetaType::Bool || id == QMetaType::ULongLong;
            if (t.integral && !whole) {
                t.integral = false;
                t.fsum = double(t.isum);
            }
            if (t.integral)
                t.isum += sign * v.toLongLong();
            else
                t.fsum += sign * v.toDouble();
        }
    }

    void invalidateLookups() {
        for (Lookup& l : lookups)
            l.cache.clear();
    }

    // Lays out the fields for the columns of a fresh run.
    void layout(const SqlCursor& c) {
        std::vector<Field> nf;
        QHash<QString, int> byName;
        std::vector<ColumnStore> ns;
        const int count = c.columnCount();
        for (int i = 0; i < count; ++i) {
            const QString n = c.columnName(i);
            if (byName.contains(n.toLower()))
                continue; // a second column of the same name cannot be addressed by name
            Field f;
            f.name = n;
            f.source = i;
            if (lazy.contains(n.toLower())) {
                f.role = Role::Lazy;
            } else {
                f.role = Role::Stored;
                f.store = int(ns.size());
                ns.emplace_back(columnKindOfDeclared(c.declaredType(i)));
            }
            byName.insert(n.toLower(), int(nf.size()));
            nf.push_back(f);
        }
        for (const QString& n : lazyOrder) {
            if (byName.contains(n.toLower()))
                continue;
            Field f;
            f.name = n;
            f.role = Role::Lazy;
            byName.insert(n.toLower(), int(nf.size()));
            nf.push_back(f);
        }
        for (size_t i = 0; i < lookups.size(); ++i) {
            if (byName.contains(lookups[i].name.toLower()))
                continue;
            Field f;
            f.name = lookups[i].name;
            f.role = Role::Lookup;
            f.lookup = int(i);
            byName.insert(f.name.toLower(), int(nf.size()));
            nf.push_back(f);
        }
        // The same columns again (a refresh): the held columns are emptied, not given back, so
        // that a re-run costs nothing for the rows held before.
        bool same = ns.size() == stores.size() && nf.size() == fields.size();
        for (size_t i = 0; same && i < nf.size(); ++i)
            same = nf[i].name == fields[i].name && nf[i].role == fields[i].role &&
                   nf[i].source == fields[i].source;
        for (size_t i = 0; same && i < ns.size(); ++i)
            same = ns[i].kind() == ColumnKind::Unknown || ns[i].kind() == stores[i].kind();
        fields = std::move(nf);
        fieldByName = std::move(byName);
        if (same) {
            for (ColumnStore& st : stores)
                st.clear();
        } else {
            stores = std::move(ns);
        }
        sourceRows = 0;
    }

    // Reads up to n rows of the run; returns the range of new visible rows.
    std::pair<int, int> pull(int n) {
        const int before = rows();
        int got = 0;
        while (got < n && streaming()) {
            bool more = false;
            try {
                more = stream.next();
            } catch (...) {
                runMark.clear(); // the rows held end where the read failed: run again
                throw;
            }
            if (!more) {
                finishStream();
                break;
            }
            const SqlCursor& c = stream.row();
            for (const Field& f : fields) {
                if (f.role == Role::Stored)
                    stores[size_t(f.store)].pushCell(c.cell(f.source));
            }
            ++sourceRows;
            if (filtered) {
                const int s = int(sourceRows) - 1;
                if (filter(*q, s))
                    view.push_back(s);
            }
            ++got;
        }
        if (!streaming() && registered)
            finishStream();
        return {before, rows() - 1};
    }

    void finishStream() {
        dropStream();
        if (!shrinkAtEnd)
            return;
        for (ColumnStore& s : stores)
            s.shrink();
        // Growing a long list copied its columns as they doubled; the copies are free now but
        // the allocator keeps their pages unless told to give them back.
        if (sourceRows >= kReleaseFreedRows)
            releaseFreedMemory();
    }

    QString statementText() const {
        QString text = builder ? builder(*q) : sql;
        if (text.contains(kMasterMarker)) {
            text.replace(kMasterMarker, masterInForce() ? QStringLiteral(" AND ") + detailExpr +
                                                              QStringLiteral(" = :__master")
                                                        : QString());
        } else if (masterInForce()) {
            // A linked statement without the marker is filtered from outside (after any limit of
            // its own); statements of the program carry the marker.
            QString col = detailExpr.section(QLatin1Char('.'), -1);
            text = QStringLiteral("SELECT * FROM (") + text +
                   QStringLiteral(") AS __m WHERE __m.") + col + QStringLiteral(" = :__master");
        }
        return text;
    }

    // With lazy fields only the other columns are read: the photos of a long list are never
    // loaded, not even by the engine. Empty when every column is read.
    QStringList projection(const QString& text, const QVariantMap& values) {
        if (lazy.isEmpty())
            return {};
        auto it = projectionCache.constFind(text);
        if (it != projectionCache.constEnd())
            return it.value();
        QStringList cols;
        try {
            std::unique_ptr<SqlCursor> probe = read(text, values);
            QSet<QString> seen;
            bool clash = false;
            bool anyLazy = false;
            for (int i = 0; i < probe->columnCount(); ++i) {
                const QString n = probe->columnName(i);
                clash = clash || seen.contains(n.toLower());
                seen.insert(n.toLower());
                if (lazy.contains(n.toLower()))
                    anyLazy = true;
                else
                    cols << n;
            }
            if (clash || !anyLazy || cols.isEmpty())
                cols.clear();
        } catch (const DbError&) {
            cols.clear();
        }
        projectionCache.insert(text, cols);
        return cols;
    }

    // Runs the statement afresh and fills the first chunk. No signals.
    void execute() {
        runMark.clear();
        dropStream();
        clearRows();
        active = false;
        shrinkAtEnd = true;
        failure.clear();
        const QString text = statementText();
        const QVariantMap values = valuesFor(text);
        DbConnection& c = connection();
        const QStringList cols = projection(text, values);
        // Taken before the run reads: a commit by another connection after it moves the mark,
        // whether the run's rows show that commit or not.
        const QString mark = SqlCursor::dataMark(c);
        const QString others = SqlCursor::othersMark(c);
        const qint64 writes = SqlCursor::writeCount(c);
        try {
            stream.start(c, text, cols, values, keyField);
        } catch (const DbError&) {
            if (cols.isEmpty())
                throw;
            projectionCache.insert(text, QStringList());
            stream.start(c, text, {}, values, keyField);
        }
        runText = text;
        runParams = values;
        totals.clear();
        layout(stream.row());
        c.registerStream(q);
        registered = true;
        active = true;
        if (masterInForce()) {
            lastMasterKey = masterKey();
            masterKeyValid = true;
        } else {
            masterKeyValid = false;
        }
        masterDirty = false;
        invalidateLookups();
        pull(chunk);
        noteRun(c, text, mark, others, writes);
        runSettings = settings;
    }

    // True when running the statement again would give the very rows of this run: the same
    // statement, values and settings, a statement that gives the same rows for the same data,
    // and nothing written to the database since the run began (by anyone, this dataset's own
    // posts and deletes included).
    bool runStillValid() {
        if (!active || runMark.isEmpty() || runSettings != settings || !conn ||
            !conn->hasDatabase())
            return false;
        const QString text = statementText();
        if (text != runText || !SqlDialect::sameRowsForSameData(text) ||
            valuesFor(text) != runParams)
            return false;
        // The run's own read is ended first: while it stays open the connection goes on seeing
        // what it saw when it began. (A read another list keeps open holds that view as well,
        // and then a re-run would see just what the rows held show.)
        stream.suspend();
        if (SqlCursor::dataMark(*conn) == runMark)
            return true;
        // Written since, by this connection alone: the rows are the same unless a write
        // touched a table the statement reads.
        return !runOthers.isEmpty() && SqlCursor::othersMark(*conn) == runOthers &&
               !SqlCursor::wroteTo(*conn, runTables, runWrites);
    }

    // Sets one source row from a cursor of the run's very columns.
    void fillCells(int sourceRow, const SqlCursor& c) {
        for (const Field& f : fields)
            if (f.role == Role::Stored)
                stores[size_t(f.store)].setCell(size_t(sourceRow), c.cell(f.source));
    }

    // The select list of the run's rows (without the lazy columns) over the statement `__q`.
    QString heldSelect(const QStringList& cols) const {
        if (cols.isEmpty())
            return QStringLiteral("__q.*");
        QStringList list;
        for (const QString& c : cols)
            list << QStringLiteral("__q.") + quoted(c);
        return list.join(QStringLiteral(", "));
    }

    // The ORDER BY values of the row a cursor stands on; empty when a column is missing.
    static QVariantList orderValues(const SqlCursor& c, const QStringList& names) {
        QVariantList out;
        for (const QString& n : names) {
            int at = -1;
            for (int i = 0; i < c.columnCount() && at < 0; ++i)
                if (c.columnName(i).compare(n, Qt::CaseInsensitive) == 0)
                    at = i;
            if (at < 0)
                return {};
            out << c.value(at);
        }
        return out;
    }

    // What a run saw of the database: the marks a later refresh compares, and the tables its
    // statement reads (with the one this dataset writes itself, named in the statement or not).
    void noteRun(DbConnection& c, const QString& text, const QString& mark, const QString& others,
                 qint64 writes) {
        runMark = mark;
        runOthers = others;
        runWrites = writes;
        runTables = SqlCursor::tablesRead(c, text);
        if (!updateTable.isEmpty() && !runTables.contains(updateTable.toLower()))
            runTables << updateTable.toLower();
    }

    // The condition and order of the rows after (or, `backwards`, before) a row of ORDER BY
    // values `at`, its values bound in `bound` as __o1...
    QString seek(const QStringList& names, const QList<bool>& descending,
                 const QList<bool>& mayBeNull, const QVariantList& at, bool backwards,
                 QVariantMap& bound) const {
        QStringList cols, holders, order;
        QList<bool> nulls, desc;
        for (int i = 0; i < names.size(); ++i) {
            const QString p = QStringLiteral("__o") + QString::number(i + 1);
            cols << QStringLiteral("__q.") + quoted(names[i]);
            holders << QLatin1Char(':') + p;
            nulls << at.value(i).isNull();
            desc << (descending[i] != backwards);
            bound.insert(p, at.value(i));
            order << cols.last() + (desc.last() ? QStringLiteral(" DESC") : QString());
        }
        return QStringLiteral(" WHERE ") +
               SqlDialect::orderedAfter(cols, desc, nulls, mayBeNull, holders,
                                        connection().engine()) +
               QStringLiteral(" ORDER BY ") + order.join(QStringLiteral(", "));
    }

    // After a write to a table the statement reads, with the current record deep in a long
    // list: instead of reading the new result down to the record, the first screen and the
    // rows around the record are read by key (a seek on the statement's order), the record
    // keeps its row and the list its place, the rows after it come as they are fetched, and
    // the rows in between are read when first looked at (fillGap). False when that cannot be
    // done (the list is short there, filtered, not ordered by plain columns ending with its
    // key, or the record is gone): the caller runs the statement again the usual way.
    bool windowedRefresh() {
        constexpr int kScreen = 64;
        if (!active || filtered || current < 4 * kScreen || runText.isEmpty() ||
            runSettings != settings || !conn || !conn->hasDatabase())
            return false;
        const QString text = statementText();
        if (text != runText || valuesFor(text) != runParams)
            return false;
        const int kf = field(keyField);
        if (kf < 0 || fields[size_t(kf)].role != Role::Stored)
            return false;
        const QVariant key = keyOfSource(current);
        if (key.isNull())
            return false;
        DbConnection& c = connection();
        const QStringList cols = projection(text, runParams);
        const QString mark = SqlCursor::dataMark(c);
        const QString others = SqlCursor::othersMark(c);
        const qint64 writes = SqlCursor::writeCount(c);
        dropStream();
        stream.start(c, text, cols, runParams, keyField);
        if (!stream.resumesByOrder())
            return false;
        // the very columns the rows are held in (a schema change lays them out afresh)
        for (const Field& f : fields)
            if (f.role == Role::Stored &&
                (f.source >= stream.row().columnCount() ||
                 stream.row().columnName(f.source).compare(f.name, Qt::CaseInsensitive) != 0))
                return false;
        const QStringList names = stream.orderNames();
        const QList<bool> descending = stream.orderDescending();
        const QList<bool> mayBeNull = stream.orderMayBeNull();
        const QString select = QStringLiteral("SELECT ") + heldSelect(cols) +
                               QStringLiteral(" FROM (") + text + QStringLiteral(") AS __q");

        // the record itself, by key, and its place in the new order
        QVariantMap byKey = runParams;
        byKey.insert(QStringLiteral("__key"), key);
        std::unique_ptr<SqlCursor> record =
            read(select + QStringLiteral(" WHERE __q.") + quoted(fields[size_t(kf)].name) +
                     QStringLiteral(" = :__key"),
                 byKey);
        if (!record->next())
            return false;
        const QVariantList place = orderValues(*record, names);
        if (place.size() != names.size())
            return false;
        // the screen before it, nearest first
        QVariantMap back = runParams;
        const QString backSeek = seek(names, descending, mayBeNull, place, true, back);
        std::unique_ptr<SqlCursor> before =
            read(select + backSeek + SqlDialect::limit(kScreen), back);
        int n = 0;
        while (n < kScreen && before->next()) {
            fillCells(current - 1 - n, *before);
            ++n;
        }
        if (n < kScreen)
            return false;
        // the first screen
        QStringList order;
        for (int i = 0; i < names.size(); ++i)
            order << QStringLiteral("__q.") + quoted(names[i]) +
                         (descending[i] ? QStringLiteral(" DESC") : QString());
        std::unique_ptr<SqlCursor> head =
            read(select + QStringLiteral(" ORDER BY ") + order.join(QStringLiteral(", ")) +
                     SqlDialect::limit(kScreen),
                 runParams);
        int h = 0;
        QVariantList headEnd;
        while (h < kScreen && head->next()) {
            fillCells(h, *head);
            headEnd = orderValues(*head, names);
            ++h;
        }
        if (h < kScreen || h > current - n || headEnd.size() != names.size())
            return false;
        fillCells(current, *record);
        for (ColumnStore& st : stores)
            st.truncate(size_t(current) + 1);
        sourceRows = size_t(current) + 1;
        gap = Gap();
        if (h < current - n) {
            gap.on = true;
            gap.start = size_t(h);
            gap.end = size_t(current - n);
            gap.after = headEnd;
            gap.endKey = RowStream::keyText(
                stores[size_t(fields[size_t(kf)].store)].get(size_t(current - n)));
            gap.order = names;
            gap.descending = descending;
            gap.mayBeNull = mayBeNull;
        }
        stream.placeAfter(place, RowStream::keyText(key));
        shrinkAtEnd = false;
        c.registerStream(q);
        registered = true;
        totals.clear();
        invalidateLookups();
        invalidateLazy();
        pull(kScreen);
        noteRun(c, text, mark, others, writes);
        return true;
    }

    // Reads the rows of the gap. They may be more or fewer than the rows kept for them (rows
    // written before the record since): the rows after them, the current record among them,
    // move by as many, and the views are told (a reset, once control returns to the loop, as
    // this may run while a view paints).
    void fillGap() {
        if (!gap.on)
            return;
        const Gap g = gap;
        gap.on = false;
        QVariantMap values = runParams;
        const QString select = QStringLiteral("SELECT ") +
                               heldSelect(projection(runText, runParams)) +
                               QStringLiteral(" FROM (") + runText + QStringLiteral(") AS __q");
        std::vector<ColumnStore> ns;
        ns.reserve(stores.size());
        for (const ColumnStore& st : stores)
            ns.push_back(st.emptyLike());
        const int kf = field(keyField);
        size_t got = 0;
        bool found = false;
        try {
            std::unique_ptr<SqlCursor> cur = this->read(
                select + seek(g.order, g.descending, g.mayBeNull, g.after, false, values), values);
            for (size_t r = 0; r < g.start; ++r)
                for (size_t i = 0; i < stores.size(); ++i)
                    ns[i].push(stores[i].get(r));
            const int keyColumn = fields[size_t(kf)].source;
            while (cur->next()) {
                if (RowStream::keyText(cur->value(keyColumn)) == g.endKey) {
                    found = true;
                    break;
                }
                for (const Field& f : fields)
                    if (f.role == Role::Stored)
                        ns[size_t(f.store)].pushCell(cur->cell(f.source));
                ++got;
            }
        } catch (const DbError&) {
            found = false;
        }
        if (!found) {
            // The row after the gap is gone as well: the place is lost, the list is run again
            // from its start (the record looked for as a refresh does).
            const QVariant key = currentKey();
            runMark.clear();
            execute();
            const int row = key.isNull() ? -1 : find(kf, key);
            current = row >= 0 ? row : (rows() > 0 ? 0 : -1);
            notifyLater();
            return;
        }
        for (size_t r = g.end; r < sourceRows; ++r)
            for (size_t i = 0; i < stores.size(); ++i)
                ns[i].push(stores[i].get(r));
        const qint64 delta = qint64(got) - qint64(g.end - g.start);
        stores = std::move(ns);
        sourceRows = size_t(qint64(sourceRows) + delta);
        if (current >= int(g.end))
            current = int(current + delta);
        invalidateLazy();
        if (delta != 0)
            notifyLater();
    }

    // Tells the views that the rows moved, once control is back in the event loop.
    void notifyLater() {
        QMetaObject::invokeMethod(
            q,
            [ds = q] {
                emit ds->aboutToReset();
                emit ds->reset();
                emit ds->currentChanged(ds->currentRow());
                emit ds->fieldChanged(QString());
            },
            Qt::QueuedConnection);
    }

    void ensureRows(int n) {
        while (rows() < n && streaming())
            pull(std::max(chunk, n - rows()));
    }

    // A row of the gap is looked at: the gap is read first.
    void touch(int sourceRow) const {
        if (gap.on && size_t(sourceRow) >= gap.start && size_t(sourceRow) < gap.end)
            const_cast<Private*>(this)->fillGap();
    }

    QVariant stored(int sourceRow, int fieldIdx) const {
        touch(sourceRow);
        const Field& f = fields[size_t(fieldIdx)];
        return stores[size_t(f.store)].get(size_t(sourceRow));
    }

    QVariant keyOfSource(int sourceRow) const {
        const int k = field(keyField);
        if (k < 0 || fields[size_t(k)].role != Role::Stored || sourceRow < 0 ||
            size_t(sourceRow) >= sourceRows)
            return QVariant();
        return stored(sourceRow, k); // reads the gap when the row is in it
    }

    QVariant currentKey() const {
        return current >= 0 ? keyOfSource(toSource(current)) : QVariant();
    }

    // True when the statement's result has a row of that key (read by key, nothing fetched).
    bool resultHasKey(int keyIdx, const QVariant& key) const {
        QVariantMap values = heldValues();
        values.insert(QStringLiteral("__key"), key);
        std::unique_ptr<SqlCursor> c =
            read(QStringLiteral("SELECT 1 FROM (") + heldText() +
                     QStringLiteral(") AS __q WHERE __q.") + quoted(fields[size_t(keyIdx)].name) +
                     QStringLiteral(" = :__key") + SqlDialect::limit(1),
                 values);
        return c->next();
    }

    // First visible row whose field equals v, fetching as needed (or among the rows held only);
    // -1 when none.
    int find(int fieldIdx, const QVariant& v, bool fetch = true) {
        fillGap();
        const Field& f = fields[size_t(fieldIdx)];
        int r = 0;
        for (;;) {
            const int n = rows();
            for (; r < n; ++r) {
                if (f.role == Role::Stored) {
                    if (stores[size_t(f.store)].equals(size_t(toSource(r)), v))
                        return r;
                } else if (f.role == Role::Lookup) {
                    const QVariant x = lookupValue(f.lookup, toSource(r));
                    if (!x.isNull() && x == v)
                        return r;
                }
            }
            if (!streaming() || !fetch)
                return -1;
            pull(chunk);
        }
    }

    // The source's row of that key, read from the source's statement (not from the rows it
    // happens to hold), typed as the source shows it.
    QVariant lookupValue(int li, int sourceRow) const {
        const Lookup& l = lookups[size_t(li)];
        if (!l.source || !l.source->isActive())
            return QVariant();
        const int kf = field(l.keyField);
        if (kf < 0 || fields[size_t(kf)].role != Role::Stored)
            return QVariant();
        const QString k = RowStream::keyText(stored(sourceRow, kf));
        if (k.isEmpty())
            return QVariant();
        auto it = l.cache.constFind(k);
        if (it != l.cache.constEnd())
            return it.value();
        const Private& s = *l.source->d;
        const int rf = s.field(l.resultField);
        const int sk = s.field(l.sourceKey);
        QVariant v;
        if (rf >= 0 && sk >= 0 && s.fields[size_t(rf)].role == Role::Stored &&
            s.fields[size_t(sk)].role == Role::Stored) {
            QVariantMap values = s.heldValues();
            values.insert(QStringLiteral("__key"), stored(sourceRow, kf));
            std::unique_ptr<SqlCursor> c =
                read(QStringLiteral("SELECT __q.") + quoted(s.fields[size_t(rf)].name) +
                         QStringLiteral(" FROM (") + s.heldText() +
                         QStringLiteral(") AS __q WHERE __q.") + quoted(s.fields[size_t(sk)].name) +
                         QStringLiteral(" = :__key") + SqlDialect::limit(1),
                     values);
            if (c->next())
                v = s.stores[size_t(s.fields[size_t(rf)].store)].normalized(c->value(0));
        }
        l.cache.insert(k, v);
        return v;
    }

    QVariant lazyValue(int fieldIdx) const {
        const QVariant key = currentKey();
        if (key.isNull())
            return QVariant();
        if (!lazyValid || !(lazyKey == key)) {
            lazyValues.clear();
            lazyKey = key;
            lazyValid = true;
        }
        auto it = lazyValues.constFind(fieldIdx);
        if (it != lazyValues.constEnd())
            return it.value();
        const Field& f = fields[size_t(fieldIdx)];
        const LazySource src = lazy.value(f.name.toLower());
        const QString table = src.table.isEmpty() ? updateTable : src.table;
        const QString keyCol = src.keyColumn.isEmpty() ? keyField : src.keyColumn;
        checkIdentifier(table);
        checkIdentifier(keyCol);
        checkIdentifier(f.name);
        std::unique_ptr<SqlCursor> c =
            read(QStringLiteral("SELECT ") + f.name + QStringLiteral(" FROM ") + table +
                     QStringLiteral(" WHERE ") + keyCol + QStringLiteral(" = :__key"),
                 {{QStringLiteral("__key"), key}});
        const QVariant v = c->next() ? c->value(0) : QVariant();
        lazyValues.insert(fieldIdx, v);
        return v;
    }

    QSet<QString> columnsOf(const QString& table) {
        const QString k = table.toLower();
        auto it = tableColumns.constFind(k);
        if (it != tableColumns.constEnd())
            return it.value();
        QSet<QString> cols;
        // The driver's table record leaves out generated columns, which are never written.
        const QSqlRecord rec = connection().sql().record(table);
        for (int i = 0; i < rec.count(); ++i)
            cols.insert(rec.fieldName(i).toLower());
        tableColumns.insert(k, cols);
        return cols;
    }

    // The key is written only when the program gives it to a new row itself; an existing row
    // keeps its identity.
    bool writable(int fieldIdx, const QSet<QString>& cols, bool inserting) const {
        const Field& f = fields[size_t(fieldIdx)];
        const QString n = f.name.toLower();
        if (f.role != Role::Stored || readOnly.contains(n) || !cols.contains(n))
            return false;
        if (n == keyField.toLower())
            return inserting && !buffer.value(fieldIdx).isNull();
        return true;
    }

    // Fills one source row from a cursor standing on it (columns matched by name).
    void fillRow(int sourceRow, const SqlCursor& c) {
        QHash<QString, int> byName;
        for (int i = c.columnCount() - 1; i >= 0; --i)
            byName.insert(c.columnName(i).toLower(), i);
        for (const Field& f : fields) {
            if (f.role != Role::Stored)
                continue;
            const int i = byName.value(f.name.toLower(), -1);
            if (i >= 0)
                stores[size_t(f.store)].set(size_t(sourceRow), c.value(i));
        }
    }

    // Re-reads one source row by key: through the statement (computed and joined columns),
    // else from the update table. False when the row is gone from both.
    bool reread(int sourceRow, const QVariant& key) {
        const int k = field(keyField);
        if (k < 0 || key.isNull())
            return false;
        checkIdentifier(fields[size_t(k)].name);
        {
            QVariantMap values = heldValues();
            values.insert(QStringLiteral("__key"), key);
            std::unique_ptr<SqlCursor> c =
                read(QStringLiteral("SELECT * FROM (") + heldText() +
                         QStringLiteral(") AS __q WHERE __q.") + fields[size_t(k)].name +
                         QStringLiteral(" = :__key"),
                     values);
            if (c->next()) {
                fillRow(sourceRow, *c);
                return true;
            }
        }
        if (updateTable.isEmpty())
            return false;
        checkIdentifier(updateTable);
        std::unique_ptr<SqlCursor> c =
            read(QStringLiteral("SELECT * FROM ") + updateTable + QStringLiteral(" WHERE ") +
                     keyField + QStringLiteral(" = :__key"),
                 {{QStringLiteral("__key"), key}});
        if (!c->next())
            return false;
        fillRow(sourceRow, *c);
        return true;
    }

    void removeSource(int sourceRow) {
        if (gap.on && size_t(sourceRow) < gap.start) {
            --gap.start;
            --gap.end;
        }
        if (streaming())
            stream.removed(RowStream::keyText(keyOfSource(sourceRow)));
        for (ColumnStore& s : stores)
            s.erase(size_t(sourceRow));
        --sourceRows;
        if (filtered) {
            std::vector<int> nv;
            nv.reserve(view.size());
            for (int r : view) {
                if (r == sourceRow)
                    continue;
                nv.push_back(r > sourceRow ? r - 1 : r);
            }
            view = std::move(nv);
        }
    }

    void rebuildView() {
        fillGap();
        view.clear();
        if (!filtered)
            return;
        for (int r = 0; r < int(sourceRows); ++r)
            if (filter(*q, r))
                view.push_back(r);
    }
};
Dataset::Dataset(DbConnection* connection, const QString& name, QObject* parent)
    : QObject(parent), d(new Private) {
    d->q = this;
    d->conn = connection;
    d->name = name;
    setObjectName(name);
    // Marks of one open file say nothing about another (or the same file opened again).
    if (connection)
        connect(connection, &DbConnection::connectionChanged, this, [this] { d->runMark.clear(); });
}

Dataset::~Dataset() {
    d->dropStream();
    for (const auto& c : d->masterConns)
        disconnect(c);
}

QString Dataset::name() const {
    return d->name;
}
DbConnection* Dataset::connection() const {
    return d->conn;
}

void Dataset::setSql(const QString& statement) {
    d->sql = statement;
    ++d->settings;
    d->builder = nullptr;
}
QString Dataset::sql() const {
    return d->sql;
}
void Dataset::setSqlBuilder(std::function<QString(const Dataset&)> builder) {
    d->builder = std::move(builder);
    ++d->settings;
}
QString Dataset::effectiveSql() const {
    return d->statementText();
}

void Dataset::declareParam(const QString& name, const QVariant& defaultValue) {
    d->declared.insert(name.toLower(), defaultValue);
}
void Dataset::setParam(const QString& name, const QVariant& value) {
    d->params.insert(name.toLower(), value);
}
QVariant Dataset::param(const QString& name) const {
    return d->paramValue(name);
}

void Dataset::setUpdateTable(const QString& table, const QString& keyField) {
    d->updateTable = table;
    d->keyField = keyField;
    ++d->settings;
}
QString Dataset::updateTable() const {
    return d->updateTable;
}
void Dataset::setKeyField(const QString& field) {
    d->keyField = field;
    ++d->settings;
}
QString Dataset::keyField() const {
    return d->keyField;
}

void Dataset::setReadOnlyFields(const QStringList& fields) {
    d->readOnly.clear();
    for (const QString& f : fields)
        d->readOnly.insert(f.toLower());
}
bool Dataset::isReadOnlyField(const QString& field) const {
    const int f = d->field(field);
    if (f >= 0 && d->fields[size_t(f)].role == Role::Lookup)
        return true;
    return d->readOnly.contains(field.toLower());
}

void Dataset::setFieldDisplay(const QString& field, const QString& label, int displayWidth) {
    d->display.insert(field.toLower(), qMakePair(label, displayWidth));
}
QString Dataset::fieldLabel(const QString& field) const {
    const auto it = d->display.constFind(field.toLower());
    return it == d->display.constEnd() || it->first.isEmpty() ? field : it->first;
}
int Dataset::fieldDisplayWidth(const QString& field) const {
    const auto it = d->display.constFind(field.toLower());
    return it == d->display.constEnd() ? 0 : it->second;
}

void Dataset::setLazyFields(const QStringList& fields, const QString& table,
                            const QString& keyColumn) {
    for (const QString& f : fields) {
        if (!d->lazy.contains(f.toLower()))
            d->lazyOrder << f;
        d->lazy.insert(f.toLower(), LazySource{table, keyColumn});
    }
    d->projectionCache.clear();
    ++d->settings;
}
bool Dataset::isLazyField(const QString& field) const {
    return d->lazy.contains(field.toLower());
}

void Dataset::addLookupField(const QString& name, const QString& keyField, Dataset* source,
                             const QString& sourceKey, const QString& resultField) {
    Lookup l;
    l.name = name;
    l.keyField = keyField;
    l.source = source;
    l.sourceKey = sourceKey;
    l.resultField = resultField;
    const size_t idx = d->lookups.size();
    d->lookups.push_back(l);
    if (source) {
        // Rows fetched change no value; rows written or re-read do.
        auto dirty = [this, idx] {
            if (idx < d->lookups.size())
                d->lookups[idx].cache.clear();
        };
        connect(source, &Dataset::reset, this, dirty);
        connect(source, &Dataset::rowChanged, this, dirty);
        connect(source, &Dataset::rowInserted, this, dirty);
        connect(source, &Dataset::rowRemoved, this, dirty);
    }
    if (d->active && d->field(name) < 0) {
        Field f;
        f.name = name;
        f.role = Role::Lookup;
        f.lookup = int(idx);
        d->fieldByName.insert(name.toLower(), int(d->fields.size()));
        d->fields.push_back(f);
    }
}

void Dataset::setMasterLink(Dataset* master, const QString& masterField,
                            const QString& detailExpr) {
    d->linkMaster = master;
    d->masterField = masterField;
    d->detailExpr = detailExpr;
    ++d->settings;
}

void Dataset::setMasterSource(Dataset* master) {
    if (d->master == master)
        return;
    for (const auto& c : d->masterConns)
        disconnect(c);
    d->masterConns.clear();
    d->master = master;
    d->masterKeyValid = false;
    if (!master)
        return;
    d->masterConns << connect(master, &Dataset::reset, this, [this] { d->masterDirty = true; });
    // Runs inside the master's signals, so nothing may leave it: a re-run that fails closes
    // the detail and keeps the reason (errorText()); the next move of the master tries again,
    // and the next open or refresh reports the error as usual.
    auto follow = [this] {
        if ((!d->active && d->failure.isEmpty()) || !d->masterInForce())
            return;
        QString error;
        bool ran = false;
        try {
            const QVariant key = d->masterKey();
            if (d->active && !d->masterDirty && d->masterKeyValid &&
                key.isNull() == d->lastMasterKey.isNull() && key == d->lastMasterKey)
                return;
            if (d->state == State::Edit || d->state == State::Insert)
                cancel();
            emit aboutToReset();
            ran = true;
            d->execute();
        } catch (const DbError& e) {
            error = e.message();
        } catch (const std::exception& e) {
            error = QString::fromLocal8Bit(e.what());
        }
        if (!error.isEmpty() || !d->active) {
            if (!ran)
                emit aboutToReset();
            const State before = d->state;
            d->dropStream();
            d->clearRows();
            d->active = false;
            d->state = State::Inactive;
            d->failure = error.isEmpty() ? QStringLiteral("Ошибка выполнения запроса") : error;
            emit reset();
            if (before != d->state)
                emit stateChanged(d->state);
            emit currentChanged(-1);
            emit fieldChanged(QString());
            return;
        }
        d->current = d->rows() > 0 ? 0 : -1;
        d->bofFlag = true;
        d->eofFlag = d->current < 0;
        const State before = d->state;
        d->state = State::Browse;
        emit reset();
        if (before != d->state)
            emit stateChanged(d->state);
        emit currentChanged(d->current);
        emit fieldChanged(QString());
    };
    d->masterConns << connect(master, &Dataset::currentChanged, this, follow);
    d->masterConns << connect(master, &Dataset::rowChanged, this, [this, follow](int row) {
        if (d->master && row == d->master->currentRow())
            follow();
    });
    d->masterConns << connect(master, &QObject::destroyed, this,
                              [this] { setMasterSource(nullptr); });
}

Dataset* Dataset::masterSource() const {
    return d->master;
}

void Dataset::open() {
    if (d->state == State::Edit || d->state == State::Insert)
        cancel();
    const State before = d->state;
    emit aboutToReset();
    try {
        d->execute();
    } catch (...) {
        d->state = State::Inactive;
        d->active = false;
        emit reset();
        if (before != d->state)
            emit stateChanged(d->state);
        emit currentChanged(-1);
        throw;
    }
    d->current = d->rows() > 0 ? 0 : -1;
    d->bofFlag = true;
    d->eofFlag = d->current < 0;
    d->state = State::Browse;
    emit reset();
    if (before != d->state)
        emit stateChanged(d->state);
    emit currentChanged(d->current);
    emit fieldChanged(QString());
}

void Dataset::close() {
    if (!d->active && !d->streaming() && d->state == State::Inactive && d->failure.isEmpty())
        return;
    emit aboutToReset();
    d->dropStream();
    d->clearRows();
    d->runMark.clear();
    d->buffer.clear();
    d->changed.clear();
    d->active = false;
    d->failure.clear();
    d->masterKeyValid = false;
    d->state = State::Inactive;
    emit reset();
    emit stateChanged(d->state);
    emit currentChanged(-1);
    emit fieldChanged(QString());
}

bool Dataset::isActive() const {
    return d->active;
}

bool Dataset::isFailed() const {
    return !d->failure.isEmpty();
}

QString Dataset::errorText() const {
    return d->failure;
}

bool Dataset::canAggregate(const QString& field) const {
    const int f = d->field(field);
    return f >= 0 && d->fields[size_t(f)].role == Role::Stored;
}

QVariant Dataset::aggregate(const QString& field, Aggregate kind) const {
    if (!d->active)
        return QVariant();
    const int f = d->requireField(field);
    const Field& fd = d->fields[size_t(f)];
    if (fd.role != Role::Stored)
        throw DbError(QStringLiteral("Поле \"") + field +
                      QStringLiteral("\" нельзя подсчитать в запросе."));
    const bool kopecks = kind == Aggregate::MoneySum;
    const bool kept = kind == Aggregate::Sum || kind == Aggregate::Count || kopecks;
    const int key = Private::totalKey(f, kopecks);
    auto it = d->totals.constFind(key);
    if (!kept || it == d->totals.constEnd()) {
        static const char* const names[] = {"SUM", "COUNT", "MIN", "MAX", "SUM"};
        const QString column = QStringLiteral("__q.") + quoted(fd.name);
        const auto& roundSql = d->connection().datasetRules().roundAmountSql;
        const QString summed = kopecks && roundSql ? roundSql(column) : column;
        const QString figure =
            kept ? QStringLiteral("SUM(") + summed + QStringLiteral("), COUNT(") + column +
                       QLatin1Char(')')
                 : QLatin1String(names[int(kind)]) + QLatin1Char('(') + column + QLatin1Char(')');
        std::unique_ptr<SqlCursor> c =
            d->read(QStringLiteral("SELECT ") + figure + QStringLiteral(" FROM (") +
                        SqlText::withoutFinalOrderBy(d->heldText()) + QStringLiteral(") AS __q"),
                    d->heldValues());
        if (!c->next())
            return QVariant();
        if (!kept) {
            const QVariant v = c->value(0);
            return v.isNull() ? QVariant() : v;
        }
        Private::Total t;
        t.field = f;
        t.kopecks = kopecks;
        const QVariant sum = c->value(0);
        t.count = c->value(1).toLongLong();
        t.integral = !kopecks && sum.metaType().id() == QMetaType::LongLong;
        if (t.integral)
            t.isum = sum.toLongLong();
        else
            t.fsum = sum.toDouble();
        it = d->totals.insert(key, t);
    }
    const Private::Total& t = it.value();
    if (kind == Aggregate::Count)
        return QVariant(t.count);
    if (t.count == 0)
        return QVariant();
    if (t.kopecks)
        return QVariant(d->roundAmount(t.fsum));
    return t.integral ? QVariant(t.isum) : QVariant(t.fsum);
}

void Dataset::refresh() {
    if (!d->active) {
        open();
        return;
    }
    if (d->state == State::Edit || d->state == State::Insert) {
        if (d->changed.isEmpty())
            cancel();
        else
            post();
    }
    // Nothing written since the run began: a re-run would give the rows held, so they are kept,
    // and a half-read list goes on from its place. That costs the same wherever the current
    // record is. Otherwise the statement runs again (below), and a record deep in the list is
    // read up to: its place in the new rows is known only by reading or counting the rows
    // before it, both as long as the rows are many.
    bool keep = false;
    try {
        keep = d->runStillValid();
    } catch (const DbError&) {
        // run again below, which reports what is wrong
    }
    if (keep) {
        emit aboutToReset();
        d->invalidateLazy();
        d->invalidateLookups();
        d->bofFlag = d->current <= 0;
        d->eofFlag = d->current < 0;
        d->state = State::Browse;
        emit reset();
        emit currentChanged(d->current);
        emit fieldChanged(QString());
        return;
    }
    const QVariant key = d->currentKey();
    const int oldRow = d->current;
    emit aboutToReset();
    bool windowed = false;
    try {
        windowed = d->windowedRefresh();
    } catch (const DbError&) {
        // run again below, which reports what is wrong
    }
    if (windowed) {
        d->bofFlag = d->current <= 0;
        d->eofFlag = d->current < 0;
        d->state = State::Browse;
        emit reset();
        emit currentChanged(d->current);
        emit fieldChanged(QString());
        return;
    }
    try {
        d->execute();
    } catch (...) {
        d->state = State::Inactive;
        d->active = false;
        emit reset();
        emit stateChanged(d->state);
        emit currentChanged(-1);
        throw;
    }
    // The old current record is looked for among the rows read so far; further rows are read
    // only when the result still has it (asked by key), never through the whole list for a
    // record that is gone.
    int row = -1;
    const int kf = d->field(d->keyField);
    if (!key.isNull() && kf >= 0 && d->fields[size_t(kf)].role == Role::Stored) {
        row = d->find(kf, key, false);
        if (row < 0 && d->streaming()) {
            bool has = true;
            try {
                has = d->resultHasKey(kf, key);
            } catch (const DbError&) {
                // looked for the usual way below
            }
            if (has)
                row = d->find(kf, key);
        }
    }
    if (row < 0 && oldRow >= 0) {
        d->ensureRows(oldRow + 1);
        row = std::min(oldRow, d->rows() - 1);
    }
    if (row < 0 && d->rows() > 0)
        row = 0;
    d->current = row;
    d->bofFlag = row <= 0;
    d->eofFlag = row < 0;
    d->state = State::Browse;
    emit reset();
    emit currentChanged(d->current);
    emit fieldChanged(QString());
}

void Dataset::refreshRecord() {
    if (!d->active || d->current < 0)
        return;
    const int row = d->current;
    const int src = d->toSource(row);
    const QVariant key = d->keyOfSource(src);
    if (key.isNull())
        return;
    d->invalidateLazy();
    d->addToTotals(src, -1);
    if (d->reread(src, key)) {
        d->addToTotals(src, +1);
        d->invalidateLookups();
        emit rowChanged(row);
        emit fieldChanged(QString());
        return;
    }
    // Gone from the database: drop it as a fresh run would.
    emit aboutToRemoveRow(row);
    d->removeSource(src);
    if (d->current >= d->rows())
        d->current = d->rows() - 1;
    emit rowRemoved(row);
    emit currentChanged(d->current);
    emit fieldChanged(QString());
}

void Dataset::refreshRows() {
    if (!d->active)
        return;
    d->fillGap();
    d->invalidateLazy();
    bool removed = false;
    for (int row = d->rows() - 1; row >= 0; --row) {
        const int src = d->toSource(row);
        const QVariant key = d->keyOfSource(src);
        if (key.isNull())
            continue;
        d->addToTotals(src, -1);
        if (d->reread(src, key)) {
            d->addToTotals(src, +1);
            emit rowChanged(row);
            continue;
        }
        // Gone from the database: dropped as a fresh run would.
        emit aboutToRemoveRow(row);
        d->removeSource(src);
        if (row < d->current || d->current >= d->rows())
            --d->current;
        emit rowRemoved(row);
        removed = true;
    }
    d->invalidateLookups();
    if (removed)
        emit currentChanged(d->current);
    emit fieldChanged(QString());
}

int Dataset::fieldCount() const {
    return int(d->fields.size());
}
QString Dataset::fieldName(int column) const {
    return column >= 0 && column < fieldCount() ? d->fields[size_t(column)].name : QString();
}
int Dataset::fieldIndex(const QString& name) const {
    return d->field(name);
}
bool Dataset::hasField(const QString& name) const {
    return d->field(name) >= 0;
}
int Dataset::rowCount() const {
    return d->rows();
}
int Dataset::sourceRowCount() const {
    return int(d->sourceRows);
}
bool Dataset::canFetchMore() const {
    return d->streaming();
}
void Dataset::setFetchChunk(int rows) {
    d->chunk = std::max(1, rows);
}
int Dataset::fetchChunk() const {
    return d->chunk;
}

void Dataset::fetchMore(int rows) {
    if (!d->streaming())
        return;
    const auto range = d->pull(rows > 0 ? rows : d->chunk);
    if (range.second >= range.first)
        emit rowsFetched(range.first, range.second);
}

void Dataset::suspendStream() {
    d->stream.suspend();
}

void Dataset::fetchAll() {
    if (!d->streaming())
        return;
    const int before = d->rows();
    while (d->streaming())
        d->pull(4096);
    if (d->rows() > before)
        emit rowsFetched(before, d->rows() - 1);
}

QVariant Dataset::value(int row, int column) const {
    if (row < 0 || row >= d->rows() || column < 0 || column >= fieldCount())
        return QVariant();
    const Field& f = d->fields[size_t(column)];
    switch (f.role) {
    case Role::Stored:
        return d->stored(d->toSource(row), column);
    case Role::Lookup:
        return d->lookupValue(f.lookup, d->toSource(row));
    case Role::Lazy:
        return row == d->current ? d->lazyValue(column) : QVariant();
    }
    return QVariant();
}

QVariant Dataset::value(int row, const QString& field) const {
    return value(row, d->field(field));
}

QVariant Dataset::sourceValue(int sourceRow, int column) const {
    if (sourceRow < 0 || size_t(sourceRow) >= d->sourceRows || column < 0 || column >= fieldCount())
        return QVariant();
    const Field& f = d->fields[size_t(column)];
    switch (f.role) {
    case Role::Stored:
        return d->stored(sourceRow, column);
    case Role::Lookup:
        return d->lookupValue(f.lookup, sourceRow);
    case Role::Lazy:
        return d->current >= 0 && d->toSource(d->current) == sourceRow ? d->lazyValue(column)
                                                                       : QVariant();
    }
    return QVariant();
}

int Dataset::currentRow() const {
    return d->current;
}

bool Dataset::setCurrentRow(int row) {
    if (row < 0)
        return false;
    d->ensureRows(row + 1);
    if (row >= d->rows())
        return false;
    if (row == d->current) {
        d->bofFlag = d->eofFlag = false;
        return true;
    }
    if (d->state == State::Edit || d->state == State::Insert)
        post();
    d->current = row;
    d->bofFlag = d->eofFlag = false;
    d->invalidateLazy();
    emit currentChanged(row);
    emit fieldChanged(QString());
    return true;
}

bool Dataset::isEmpty() const {
    return d->rows() == 0 && !d->streaming();
}

void Dataset::first() {
    if (d->rows() > 0)
        setCurrentRow(0);
    d->bofFlag = true;
    d->eofFlag = d->rows() == 0;
}

void Dataset::next() {
    if (d->current < 0) {
        d->eofFlag = true;
        return;
    }
    if (d->current + 1 >= d->rows())
        d->ensureRows(d->current + 2);
    if (d->current + 1 < d->rows()) {
        setCurrentRow(d->current + 1);
    } else {
        d->eofFlag = true;
    }
}

void Dataset::prior() {
    if (d->current > 0) {
        setCurrentRow(d->current - 1);
    } else {
        d->bofFlag = true;
    }
}

void Dataset::last() {
    if (d->streaming()) {
        fetchAll();
    }
    if (d->rows() > 0)
        setCurrentRow(d->rows() - 1);
    d->eofFlag = true;
    d->bofFlag = d->rows() == 0;
}

bool Dataset::eof() const {
    return d->eofFlag || d->rows() == 0;
}
bool Dataset::bof() const {
    return d->bofFlag || d->rows() == 0;
}

bool Dataset::locate(const QString& field, const QVariant& value) {
    const int f = d->requireField(field);
    if (d->fields[size_t(f)].role == Role::Lazy)
        throw DbError(QStringLiteral("Поиск по полю \"") + field +
                      QStringLiteral("\" невозможен."));
    const int before = d->rows();
    const int row = d->find(f, value);
    if (d->rows() > before)
        emit rowsFetched(before, d->rows() - 1);
    if (row < 0)
        return false;
    return setCurrentRow(row);
}

QVariant Dataset::fieldValue(const QString& field) const {
    const int f = d->requireField(field);
    if (d->state == State::Edit || d->state == State::Insert) {
        auto it = d->buffer.constFind(f);
        if (it != d->buffer.constEnd())
            return it.value();
        if (d->state == State::Insert) {
            const Field& fd = d->fields[size_t(f)];
            return fd.role == Role::Stored ? nullOfKind(d->stores[size_t(fd.store)].kind())
                                           : QVariant();
        }
    }
    return value(d->current, f);
}

Dataset::State Dataset::state() const {
    return d->state;
}

void Dataset::edit() {
    if (d->state == State::Edit || d->state == State::Insert)
        return;
    if (!d->active)
        throw DbError(QStringLiteral("Набор данных ") + d->name + QStringLiteral(" закрыт."));
    if (d->current < 0) {
        d->ensureRows(1);
        if (d->rows() == 0) {
            append();
            return;
        }
        setCurrentRow(0);
    }
    d->buffer.clear();
    d->changed.clear();
    d->state = State::Edit;
    emit stateChanged(d->state);
}

void Dataset::append() {
    if (!d->active)
        throw DbError(QStringLiteral("Набор данных ") + d->name + QStringLiteral(" закрыт."));
    if (d->state == State::Edit || d->state == State::Insert)
        post();
    d->buffer.clear();
    d->changed.clear();
    d->state = State::Insert;
    emit stateChanged(d->state);
    emit fieldChanged(QString());
}

void Dataset::setFieldValue(const QString& field, const QVariant& value) {
    const int f = d->requireField(field);
    const Field& fd = d->fields[size_t(f)];
    if (fd.role == Role::Lookup || d->readOnly.contains(fd.name.toLower()))
        throw DbError(QStringLiteral("Поле \"") + fd.name +
                      QStringLiteral("\" доступно только для чтения."));
    if (d->state != State::Edit && d->state != State::Insert)
        edit();
    d->buffer.insert(f, value);
    d->changed.insert(f);
    emit fieldChanged(fd.name);
}

bool Dataset::isModified() const {
    return (d->state == State::Edit || d->state == State::Insert) && !d->changed.isEmpty();
}

void Dataset::post() {
    if (d->state != State::Edit && d->state != State::Insert)
        return;
    DbConnection& c = d->connection();
    if (d->updateTable.isEmpty())
        throw DbError(QStringLiteral("Набор данных ") + d->name +
                      QStringLiteral(" нельзя изменять."));
    checkIdentifier(d->updateTable);
    checkIdentifier(d->keyField);
    const QSet<QString> cols = d->columnsOf(d->updateTable);
    const bool inserting = d->state == State::Insert;
    QList<int> changedFields = d->changed.values();
    std::sort(changedFields.begin(), changedFields.end());
    QStringList names;
    QVariantMap values;
    QList<int> lazyChanged;
    for (int f : changedFields) {
        const Field& fd = d->fields[size_t(f)];
        if (fd.role == Role::Lazy) {
            lazyChanged << f;
            continue;
        }
        if (!d->writable(f, cols, inserting))
            continue;
        checkIdentifier(fd.name);
        names << fd.name;
        values.insert(QStringLiteral("p") + QString::number(names.size()),
                      SqlDialect::forBinding(d->buffer.value(f)));
    }
    // Text longer than its column is refused before anything is written (SQLite would keep
    // it; a server database refuses it), so the row stays in edit with what was typed.
    for (int f : changedFields) {
        const Field& fd = d->fields[size_t(f)];
        const QVariant& v = d->buffer.value(f);
        if (v.isNull() || v.typeId() != QMetaType::QString)
            continue;
        QString table = d->updateTable;
        if (fd.role == Role::Lazy) {
            const LazySource src = d->lazy.value(fd.name.toLower());
            if (!src.table.isEmpty())
                table = src.table;
        } else if (!d->writable(f, cols, inserting)) {
            continue;
        }
        const QString label = fieldLabel(fd.name);
        const auto& tooLong = c.datasetRules().textTooLong;
        const QString refusal =
            tooLong ? tooLong(table, fd.name, v.toString(), label == fd.name ? QString() : label)
                    : QString();
        if (!refusal.isEmpty())
            throw DbError(refusal, DbError::Refused);
    }
    QVariant key = inserting ? QVariant() : d->currentKey();
    {
        DbConnection::Transaction tx(c);
        if (inserting) {
            QString text;
            if (names.isEmpty()) {
                text = QStringLiteral("INSERT INTO ") + d->updateTable +
                       QStringLiteral(" DEFAULT VALUES");
            } else {
                QStringList marks;
                for (int i = 1; i <= names.size(); ++i)
                    marks << QStringLiteral(":p") + QString::number(i);
                text = QStringLiteral("INSERT INTO ") + d->updateTable + QStringLiteral(" (") +
                       names.join(QStringLiteral(", ")) + QStringLiteral(") VALUES (") +
                       marks.join(QStringLiteral(", ")) + QLatin1Char(')');
            }
            QSqlQuery ins = c.exec(text, values);
            key = ins.lastInsertId();
            const int kf = d->field(d->keyField);
            if (kf >= 0 && d->changed.contains(kf) && !d->buffer.value(kf).isNull())
                key = d->buffer.value(kf); // a key given by the program itself
        } else if (!names.isEmpty()) {
            if (key.isNull())
                throw DbError(QStringLiteral("Запись набора данных ") + d->name +
                              QStringLiteral(" не имеет ключа."));
            QStringList sets;
            for (int i = 0; i < names.size(); ++i)
                sets << names[i] + QStringLiteral(" = :p") + QString::number(i + 1);
            values.insert(QStringLiteral("__key"), key);
            c.exec(QStringLiteral("UPDATE ") + d->updateTable + QStringLiteral(" SET ") +
                       sets.join(QStringLiteral(", ")) + QStringLiteral(" WHERE ") + d->keyField +
                       QStringLiteral(" = :__key"),
                   values);
        }
        for (int f : lazyChanged) {
            const Field& fd = d->fields[size_t(f)];
            const LazySource src = d->lazy.value(fd.name.toLower());
            const QString table = src.table.isEmpty() ? d->updateTable : src.table;
            const QString keyCol = src.keyColumn.isEmpty() ? d->keyField : src.keyColumn;
            checkIdentifier(table);
            checkIdentifier(keyCol);
            checkIdentifier(fd.name);
            c.exec(QStringLiteral("UPDATE ") + table + QStringLiteral(" SET ") + fd.name +
                       QStringLiteral(" = :v WHERE ") + keyCol + QStringLiteral(" = :k"),
                   {{QStringLiteral("v"), SqlDialect::forBinding(d->buffer.value(f))},
                    {QStringLiteral("k"), key}});
        }
        tx.commit();
    }
    // Written: the row now shows what the database holds (identity, computed columns). It is
    // held, so the rest of a half-read list must not bring it again.
    if (d->streaming())
        d->stream.written(RowStream::keyText(key), inserting);
    int row = d->current;
    if (inserting) {
        for (ColumnStore& s : d->stores)
            s.pushNull();
        ++d->sourceRows;
        const int src = int(d->sourceRows) - 1;
        for (int f : changedFields) {
            const Field& fd = d->fields[size_t(f)];
            if (fd.role == Role::Stored)
                d->stores[size_t(fd.store)].set(size_t(src), d->buffer.value(f));
        }
        const int kf = d->field(d->keyField);
        if (kf >= 0 && d->fields[size_t(kf)].role == Role::Stored)
            d->stores[size_t(d->fields[size_t(kf)].store)].set(size_t(src), key);
        if (d->filtered)
            d->view.push_back(src);
        try {
            d->reread(src, key);
        } catch (const DbError&) {
            // the row is written; its computed columns show on the next refresh
        }
        d->addToTotals(src, +1);
        row = d->rows() - 1;
    } else if (row >= 0) {
        const int src = d->toSource(row);
        d->addToTotals(src, -1);
        for (int f : changedFields) {
            const Field& fd = d->fields[size_t(f)];
            if (fd.role == Role::Stored)
                d->stores[size_t(fd.store)].set(size_t(src), d->buffer.value(f));
        }
        try {
            d->reread(src, key);
        } catch (const DbError&) {
        }
        d->addToTotals(src, +1);
    }
    d->buffer.clear();
    d->changed.clear();
    d->invalidateLazy();
    d->invalidateLookups();
    d->state = State::Browse;
    emit stateChanged(d->state);
    if (inserting) {
        emit rowInserted(row);
        d->current = row;
        d->bofFlag = d->eofFlag = false;
        emit currentChanged(row);
    } else if (row >= 0) {
        emit rowChanged(row);
    }
    emit fieldChanged(QString());
    if (d->afterPost)
        d->afterPost(*this);
}

void Dataset::cancel() {
    if (d->state != State::Edit && d->state != State::Insert)
        return;
    d->buffer.clear();
    d->changed.clear();
    d->invalidateLazy();
    d->state = State::Browse;
    emit stateChanged(d->state);
    emit fieldChanged(QString());
}

void Dataset::deleteRecord() {
    if (d->state == State::Insert) {
        cancel();
        return;
    }
    cancel();
    if (!d->active || d->current < 0)
        throw DbError(QStringLiteral("Нет записи для удаления."));
    if (d->updateTable.isEmpty())
        throw DbError(QStringLiteral("Набор данных ") + d->name +
                      QStringLiteral(" нельзя изменять."));
    checkIdentifier(d->updateTable);
    checkIdentifier(d->keyField);
    const QVariant key = d->currentKey();
    if (key.isNull())
        throw DbError(QStringLiteral("Запись набора данных ") + d->name +
                      QStringLiteral(" не имеет ключа."));
    d->connection().exec(QStringLiteral("DELETE FROM ") + d->updateTable +
                             QStringLiteral(" WHERE ") + d->keyField + QStringLiteral(" = :__key"),
                         {{QStringLiteral("__key"), key}});
    const int row = d->current;
    d->addToTotals(d->toSource(row), -1);
    emit aboutToRemoveRow(row);
    d->removeSource(d->toSource(row));
    d->invalidateLazy();
    d->invalidateLookups();
    if (d->current >= d->rows())
        d->current = d->rows() - 1;
    emit rowRemoved(row);
    emit currentChanged(d->current);
    emit fieldChanged(QString());
}

void Dataset::setAfterPost(std::function<void(Dataset&)> hook) {
    d->afterPost = std::move(hook);
}

void Dataset::setFilter(std::function<bool(const Dataset&, int sourceRow)> accept) {
    if (d->state == State::Edit || d->state == State::Insert)
        post();
    d->fillGap();
    emit aboutToReset();
    d->filter = std::move(accept);
    d->filtered = bool(d->filter);
    d->rebuildView();
    d->current = d->rows() > 0 ? 0 : -1;
    d->bofFlag = true;
    d->eofFlag = d->current < 0;
    d->invalidateLazy();
    emit reset();
    emit currentChanged(d->current);
    emit fieldChanged(QString());
}

bool Dataset::isFiltered() const {
    return d->filtered;
}

void Dataset::clearFilter() {
    if (!d->filtered)
        return;
    if (d->state == State::Edit || d->state == State::Insert)
        post();
    const int src = d->current >= 0 ? d->toSource(d->current) : -1;
    emit aboutToReset();
    d->filter = nullptr;
    d->filtered = false;
    d->view.clear();
    d->current = src >= 0 ? src : (d->rows() > 0 ? 0 : -1);
    d->bofFlag = d->current <= 0;
    d->eofFlag = d->current < 0;
    emit reset();
    emit currentChanged(d->current);
    emit fieldChanged(QString());
}
