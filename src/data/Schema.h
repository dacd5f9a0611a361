#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class DbConnection;
class RawDatabase;

// The shop database's tables, indexes, reference rows and version upgrades.
class Schema {
public:
    static constexpr int CurrentVersion = 8;
    static constexpr int RootCategoryId = 1; // "Каталог"; sections hang below it

    // Creates every table and index of the current version and the reference rows of a new
    // shop (settings, payment types, units, root category) in one transaction.
    static void create(DbConnection& c);
    // A database as version 6 had it (no _apienable/_defparent, _Ver 6); for upgrade tests.
    static void createVersion6(DbConnection& c);
    // A database as an older version (6 or 7) had it, with its _Ver; for upgrade tests.
    static void createVersion(DbConnection& c, int version);
    // The upgrade script: brings an older database to the current version, leaves a current
    // or newer one untouched. Runs in one transaction.
    static void upgrade(DbConnection& c);
    // Adds what this program keeps beyond the shop's schema when a database lacks it (bookkeeping
    // columns of the edit buffer, its trigger) and the indexes every lookup, link and search of
    // the datasets relies on. Idempotent; run at every start.
    static void ensureIndexes(DbConnection& c);
    // Runs a bulk write of lines or materials (emptying a table) in one transaction without the
    // per-row upkeep of the per-sale sums, then sums afresh what is left. A write that leaves
    // the lines as they were and no material at all (the catalog emptied) says so: only the
    // wholesale sums change then, all to that of lines without a price. One that leaves the
    // lines as they were and replaces materials says that: only the sales with lines of a
    // material whose wholesale price a line would now find different are summed again.
    enum class BulkWrite { Any, AllMaterialsGone, MaterialsReplaced };
    static void withoutSaleSumTriggers(DbConnection& c, const std::function<void()>& bulkWrite,
                                       BulkWrite kind = BulkWrite::Any);
    // Runs `addLines`, which adds the lines of one new sale, summing that sale once at the end
    // instead of once per line (each sum reads all the sale's lines). Inside a transaction.
    static void addSaleLines(DbConnection& c, int saleId, const std::function<void()>& addLines);
    // Schema version stored in the settings row (-1 when unreadable).
    static int version(DbConnection& c);
    // Tables every shop database has.
    static QStringList tableNames();
    // Tables a later version added (the payment history of version 8): an older file lacks
    // them until its upgrade.
    static QStringList versionedTables();
    // Every table the administration may empty: the shop's tables and the later ones.
    static QStringList clearableTables();
    // Whether the file at path is a sound SQLite database holding the shop's tables, every
    // column the program uses (those the upgrade adds may be missing from an older version) and
    // the settings row; on false, `why` (when given) receives a Russian explanation. Checks the
    // pages with quick_check only.
    static bool isShopDatabase(const QString& path, QString* why = nullptr);
    // How much of the file's pages a check reads.
    enum class Pages {
        Skip,  // tables, columns and settings row only
        Quick, // quick_check: every page sound
        Full,  // integrity_check: also every index against its table (seconds on a big shop)
    };
    // The same check on the open database of a connection, or on a database opened directly
    // (nullptr: none could be opened).
    static bool checkDatabase(DbConnection& c, Pages pages, QString* why = nullptr);
    static bool checkDatabase(RawDatabase* db, Pages pages, QString* why = nullptr);
    // Columns of a table as the given version has them (names as written in the schema); the
    // current version's for any newer one.
    static QStringList columnsOf(const QString& table, int version = CurrentVersion);

    // Declared size of a text column in characters (VARCHAR(n) gives n); 0 for a column of
    // unbounded or other type, or one the schema lacks. SQLite stores longer text as it is,
    // a server database refuses it, so every text box and writer holds to this.
    static int columnSize(const QString& table, const QString& column);
    // Empty when `text` fits the column; otherwise a Russian refusal naming the field (its
    // `label`, or the column's name) and its size.
    static QString textTooLong(const QString& table, const QString& column, const QString& text,
                               const QString& label = QString());

private:
    static void createTables(DbConnection& c, int version);
    static void ensureIndexesOnce(DbConnection& c);
};
