#pragma once

#include <QObject>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <functional>
#include <memory>

class DbConnection;

// A named query of the data module with a current record, in the manner of a desktop database
// component: parameters by name, open/close/refresh, navigation, locate, edit/append/post/delete,
// master/detail links, lookups, after-post hooks, a local filter, and change notification for
// every view bound to it (DatasetModel listens to the signals below).
//
// Rows are fetched as views need them (fetchMore); fields declared lazy (photos, long texts) are
// not part of the row list at all and are read for the current record only. Every row comes
// through an SqlCursor (the one engine-specific reader) into a ColumnStore per field (RowStore.h);
// the running read and how it goes on after a write are RowStream's.
//
// Statement text: SQL with named parameters ":name". The marker /*MASTER*/ is replaced by
// " AND <detail expression> = :__master" while a master link is in force, and removed otherwise,
// so the link filters before any LIMIT of the statement. A statement builder can be installed
// instead of a fixed text where the statement depends on a parameter (two-branch searches).
class Dataset : public QObject {
    Q_OBJECT
public:
    enum class State { Inactive, Browse, Edit, Insert };

    Dataset(DbConnection* connection, const QString& name, QObject* parent = nullptr);
    ~Dataset() override;

    QString name() const;
    DbConnection* connection() const;

    // --- statement ---
    void setSql(const QString& statement);
    QString sql() const;
    // Builds the statement from the current parameters; overrides setSql.
    void setSqlBuilder(std::function<QString(const Dataset&)> builder);
    // Text after the markers and the builder are applied (what is run).
    QString effectiveSql() const;

    // Parameters: a declared parameter keeps its default until set; an unset parameter is NULL.
    void declareParam(const QString& name, const QVariant& defaultValue = QVariant());
    void setParam(const QString& name, const QVariant& value);
    QVariant param(const QString& name) const;

    // --- updates ---
    // Table that edit/append/delete write to, and its key field (identity filled on insert).
    void setUpdateTable(const QString& table, const QString& keyField = QStringLiteral("_ID"));
    QString updateTable() const;
    void setKeyField(const QString& field);
    QString keyField() const;
    // Fields that are read-only (computed by the database or joined in); they are never written.
    void setReadOnlyFields(const QStringList& fields);
    bool isReadOnlyField(const QString& field) const;
    // How a field is shown by whatever lists the dataset (a lookup's combo, a header): its
    // label and display width in characters. Unset: the field's name and 0 (the view decides).
    void setFieldDisplay(const QString& field, const QString& label, int displayWidth = 0);
    QString fieldLabel(const QString& field) const;
    int fieldDisplayWidth(const QString& field) const;
    // Lazy fields live in the update table (or `table`) and are read by key for the current
    // record only; writing one in edit mode stores it on post.
    void setLazyFields(const QStringList& fields, const QString& table = QString(),
                       const QString& keyColumn = QString());
    bool isLazyField(const QString& field) const;

    // A lookup field: value = `resultField` of the row of `source` whose `sourceKey` equals
    // this dataset's `keyField` (computed on read, read-only).
    void addLookupField(const QString& name, const QString& keyField, Dataset* source,
                        const QString& sourceKey, const QString& resultField);

    // --- master/detail ---
    // Declares the link; it is in force only while the master source is set (setMasterSource).
    void setMasterLink(Dataset* master, const QString& masterField, const QString& detailExpr);
    // Sets (or clears, with nullptr) the master source; a dataset whose master moves re-runs.
    // Does not refresh by itself: callers refresh (TSQL::SetMasterSource does both).
    void setMasterSource(Dataset* master);
    Dataset* masterSource() const;

    // --- life ---
    void open(); // runs the statement, current record = first row
    void close();
    bool isActive() const;
    // A detail whose master moved re-runs inside the master's signal, where nothing may be
    // thrown: when that fails the detail is closed and failed, with the database's message.
    // The next open, refresh or successful move of the master clears it.
    bool isFailed() const;
    QString errorText() const;
    // Re-runs the statement and keeps the current record (by key) where it still exists,
    // otherwise the nearest row. Rows are read up to the record only when the new result has
    // it (asked by key); a refresh costs nothing for the rows held before. When nothing was
    // written to the database since the run began (by anyone) and the statement, its values
    // and settings are the same, the rows held are kept instead of read again.
    void refresh();
    // Re-reads the current record only (computed columns after a post).
    void refreshRecord();
    // Re-reads every row held, each by its key, keeping the rows and their order: a row the
    // statement no longer selects stays with its table's values (a debtor whose balance came
    // to 0 stays listed until the list is run again); only rows gone from the database go.
    void refreshRows();

    // --- rows ---
    int fieldCount() const;
    QString fieldName(int column) const;
    int fieldIndex(const QString& name) const; // -1 when absent; case-insensitive
    bool hasField(const QString& name) const;
    // Rows fetched so far (after the local filter).
    int rowCount() const;
    // Rows fetched so far before the local filter (the rows sourceValue reads).
    int sourceRowCount() const;
    bool canFetchMore() const;
    // Rows read by open() and by fetchMore() without an argument (default 256).
    void setFetchChunk(int rows);
    int fetchChunk() const;
    void fetchMore(int rows = 256);
    void fetchAll();
    // Closes the running statement (nothing stays open on the connection) while keeping the
    // place: canFetchMore() stays true and the next fetch goes on from the last row held, with
    // the parameter values the run began with (see RowStream for how, and what it costs).
    // DbConnection calls it before every write.
    void suspendStream();

    // A figure over every row of the statement (not only the rows fetched), computed by the
    // database with the values the rows were read with; an invalid QVariant when there are no
    // rows or the dataset is closed. Throws DbError for a field that is not a column of the
    // statement (lazy, lookup): canAggregate() tells beforehand. MoneySum adds the values each
    // rounded as the connection's DatasetRules round amounts (to the kopeck in the shop).
    enum class Aggregate { Sum, Count, Min, Max, MoneySum };
    QVariant aggregate(const QString& field, Aggregate kind) const;
    // Whether `field` is a column of the statement, so the database can compute its figures.
    bool canAggregate(const QString& field) const;
    // Row values (a NULL is a null QVariant of the column's type); lazy fields are read only for
    // the current record and are invalid for every other row.
    QVariant value(int row, int column) const;
    QVariant value(int row, const QString& field) const;

    // --- current record ---
    // Moving to another record while editing posts the edit buffer first (an error keeps the
    // record and edit mode); refresh does the same, close cancels.
    int currentRow() const; // -1 when empty
    bool setCurrentRow(int row);
    bool isEmpty() const;
    void first();
    void next();
    void prior();
    void last();
    bool eof() const;
    bool bof() const;
    // Moves to the first row whose field equals value (case-sensitive, exact); fetches rows as
    // needed; returns false and stays put when none.
    bool locate(const QString& field, const QVariant& value);
    // Current record's value (the edit buffer's while editing); throws DbError for an unknown
    // field.
    QVariant fieldValue(const QString& field) const;

    // --- editing ---
    State state() const;
    // Edit of an empty dataset appends, as the desktop components do.
    void edit();
    void append();
    // Puts a browsing dataset into edit mode first. Throws DbError for an unknown or read-only
    // (computed, joined, lookup) field.
    void setFieldValue(const QString& field, const QVariant& value);
    // True while the edit buffer holds a change not yet posted.
    bool isModified() const;
    // Writes the edit buffer (UPDATE of changed fields, or INSERT), re-reads the record, then
    // runs the after-post hook. Throws DbError; the dataset stays in edit mode then.
    void post();
    void cancel();
    // Deletes the current record from the update table and from the rows.
    void deleteRecord();

    void setAfterPost(std::function<void(Dataset&)> hook);

    // --- local filter ---
    void setFilter(std::function<bool(const Dataset&, int sourceRow)> accept);
    void clearFilter();
    bool isFiltered() const;

    // Reads the value of a source row before filtering (used by filters).
    QVariant sourceValue(int sourceRow, int column) const;

signals:
    void aboutToReset();
    void reset();                          // rows replaced (open, refresh, close, filter)
    void rowsFetched(int first, int last); // more rows appended at the end
    void rowChanged(int row);              // values of one row changed (post, refreshRecord)
    void rowInserted(int row);
    void aboutToRemoveRow(int row); // the row is still there
    void rowRemoved(int row);
    void currentChanged(int row);
    void stateChanged(Dataset::State state);
    // A field of the current record was set (setFieldValue), or, with an empty name, the
    // current record moved or was re-read.
    void fieldChanged(const QString& field);

private:
    struct Private;
    std::unique_ptr<Private> d;
};
