#pragma once

#include <QDate>
#include <QString>
#include <QStringList>
#include <memory>

class Dataset;
class TSQL;

// The arrivals journal: every arrival row joined with its material's name, newest first
// (Q_ArrivalMaterial, writing to _ARRIVAL_MATERIALS). The search text keeps the rows whose
// material name, supplier or kind contains it; the date range keeps the rows booked from the
// first day's start to the last day's end, both days included. Both are parameters of the
// statement, so the database does the selecting; the search goes through the indexes of the
// suppliers, the kinds and the materials' names, never folding every row.
class ArrivalJournal {
public:
    explicit ArrivalJournal(TSQL& sql);
    ~ArrivalJournal();
    ArrivalJournal(const ArrivalJournal&) = delete;
    ArrivalJournal& operator=(const ArrivalJournal&) = delete;

    Dataset* dataset() const; // Q_ArrivalMaterial

    void open();
    void close();
    // Re-runs the journal when it is open, from its first row.
    void setSearchText(const QString& text);
    // Both days included (a range that ends before it begins keeps no rows); refused (DbError)
    // when either day is missing.
    void setDateRange(const QDate& from, const QDate& to);
    void clearDateRange();
    bool hasDateRange() const;
    // Rows the journal selects (all of them, not only those read so far); 0 when closed.
    int rowCount() const;
    // Whether rowCount() answers without asking the database (the rows are all read, or have
    // been counted since they last changed).
    bool isRowCountKnown() const;
    // Deletes the current arrival row. Stock is left as it is.
    void deleteCurrent();
    // Books the pending list (SaveChangesArrival) for that supplier, dated that day at the
    // clock's time of day, then reads the journal and the catalog's materials again. Returns
    // the number of rows booked.
    int book(const QDate& date, const QString& supplier);

private:
    // How a search finds its rows: few matches through the columns' indexes, many by reading
    // the journal from its newest row until the screen is full.
    enum class Plan { Few, Walk };
    // Few: under this many rows of matching suppliers or kinds (or one row in DenseShare of
    // the journal, whichever is more), and under FewMaterials matching materials.
    static constexpr int FewRows = 500;
    static constexpr int DenseShare = 100;
    static constexpr int FewMaterials = 1000;
    struct SearchSets;
    SearchSets searchSets(const QString& term) const;
    QString journalSql(const Dataset& ds) const;
    int countRows() const;
    // Before a run: the plan of a search is chosen.
    void prepareRun();

    TSQL& m_sql;
    std::unique_ptr<Dataset> m_journal;
    mutable int m_count = -1; // rows the statement selects; -1 until asked after a change
    Plan m_plan = Plan::Walk;
};

// The material picker of a new delivery: the active materials to choose from (Q_Material) and
// the pending list kept in _ARRIVAL_MATERIALS_TEMP (Q_Arrival_temp) until it is booked or
// cleared.
class ArrivalPicker {
public:
    explicit ArrivalPicker(TSQL& sql);
    ~ArrivalPicker();
    ArrivalPicker(const ArrivalPicker&) = delete;
    ArrivalPicker& operator=(const ArrivalPicker&) = delete;

    Dataset* materials() const; // Q_Material
    Dataset* pending() const;   // Q_Arrival_temp

    void open();
    void close();
    void setSearchText(const QString& text);
    // Each supplier of the arrival rows once, in alphabetical order.
    QStringList suppliers() const;
    // Adds `count` of the material to its pending row (the quantities add up), or appends a row
    // at the material's wholesale price V and retail price. A zero count adds nothing.
    void add(int materialId, double count);
    void deleteCurrent();
    void clear(); // empties the pending list
    // Sum of the pending rows' amounts (invalid when the list is empty).
    QVariant total() const;

private:
    TSQL& m_sql;
    std::unique_ptr<Dataset> m_materials;
    std::unique_ptr<Dataset> m_pending;
};
