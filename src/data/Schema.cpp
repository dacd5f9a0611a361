#include "data/Schema.h"

#include "db/RawDatabase.h"

#include "base/Money.h"
#include "data/OutsideFile.h"
#include "db/DbConnection.h"
#include "db/DbError.h"
#include "db/SchemaInfo.h"
#include "db/SqlDialect.h"

#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QSqlQuery>
#include <algorithm>

namespace {

QString id() {
    return SqlDialect::identityKey();
}
QString amount(const QString& price, const QString& count) {
    return SqlDialect::computed(QStringLiteral("DOUBLE PRECISION"),
                                price + QLatin1Char('*') + count);
}

// The history of money that changed hands or debt that was lowered after a sale was recorded:
// debt payments, what a return or a deleted line paid out or took off a debt (_KIND is a
// PaymentKind). Written by the procedures in the same transaction as the change it records.
QString paymentsTable() {
    return "CREATE TABLE IF NOT EXISTS _PAYMENTS (_ID " + id() +
           ", _DATE_TIME DATETIME NOT NULL, _ID_USER INTEGER NOT NULL, _ID_SALE INTEGER NOT NULL,"
           " _SUMMA DOUBLE PRECISION NOT NULL, _KIND INTEGER NOT NULL)";
}

QStringList tableStatements(bool v7) {
    const QString blob = SqlDialect::blobType();
    const QString boolean = SqlDialect::booleanType();
    const QString timestamp = SqlDialect::timestampType();
    QStringList s;
    s << "CREATE TABLE _CATALOG (_ID " + id() +
             ", _NAME VARCHAR(50) NOT NULL, _ID_PARENT INTEGER NOT NULL,"
             " _ACTIVE " +
             boolean + " NOT NULL DEFAULT 1)";
    s << "CREATE TABLE _MATERIALS (_ID " + id() +
             ", _ID_PARENT INTEGER NOT NULL, _ART INTEGER NOT NULL, _NAME VARCHAR(200) NOT NULL,"
             " _DESCRIPTION TEXT, _ID_DIMENSION INTEGER, _PRICE_OPT_H DOUBLE PRECISION,"
             " _PRICE_OPT_V DOUBLE PRECISION, _PRICE_ROZN DOUBLE PRECISION,"
             " _COUNT DOUBLE PRECISION NOT NULL, _ID_IMAGE INTEGER, _ACTIVE " +
             boolean +
             " NOT NULL,"
             " _IMAGE " +
             blob + ", _IMAGE_NAME VARCHAR(55))";
    s << "CREATE TABLE _DIMENSIONS (_ID " + id() + ", _DIMENSION VARCHAR(10) NOT NULL)";
    // The caption of a temporary order is computed from its id, so it is short and unique.
    s << "CREATE TABLE _ORDER_NUMS (_id " + id() + ", _NUM " +
             SqlDialect::computed(QStringLiteral("VARCHAR(24)"),
                                  QStringLiteral("'Заказ ' || CAST(_id AS TEXT)")) +
             ", _DATE " + timestamp + ")";
    s << "CREATE TABLE _ORDER (_ID " + id() +
             ", _TEMP_ID INTEGER, _ID_SALE INTEGER, _ID_PRODUCT INTEGER NOT NULL,"
             " _NAME VARCHAR(200) NOT NULL, _COUNT DOUBLE PRECISION NOT NULL,"
             " _PRICE DOUBLE PRECISION NOT NULL, _SUMMA " +
             amount("_PRICE", "_COUNT") + ")";
    // _COUNT_APPLIED: the quantity whose stock movement has already been booked for this line
    // (the sale's quantity when copied, or what the editor booked when it added the line), so
    // that writing the copy back moves stock only by the difference. _ID_LINE is the sale line
    // the row was copied from (NULL for a line added in the editor) and _COUNT_COPIED the
    // quantity booked for that sale line at the time of the copy, so that a change the sale
    // line received meanwhile (a return) is still accounted for.
    s << "CREATE TABLE _order_edit (_ID " + id() +
             ", _ID_SALE INTEGER, _TEMP_ID INTEGER, _ID_PRODUCT INTEGER NOT NULL,"
             " _NAME VARCHAR(200) NOT NULL, _ID_DIMENSION INTEGER NOT NULL,"
             " _COUNT DOUBLE PRECISION NOT NULL, _PRICE DOUBLE PRECISION NOT NULL,"
             " _SUMMA " +
             amount("_PRICE", "_COUNT") +
             ", _COUNT_CLIENT DOUBLE PRECISION, _PRICE_CLIENT DOUBLE PRECISION,"
             " _SUMMA_CLIENT " +
             amount("_PRICE_CLIENT", "_COUNT_CLIENT") + ")";
    s << "CREATE TABLE _sales (_ID " + id() + ", _ID_USER INTEGER NOT NULL, _DATE_TIME " +
             timestamp +
             " NOT NULL, _ID_SKLAD INTEGER,"
             " _TYPE_PAY INTEGER NOT NULL, _ADDRESS VARCHAR(300), _LIFT " +
             boolean +
             ", _FLOOR INTEGER,"
             " _PARKING " +
             boolean +
             ", _PORCH INTEGER, _ostatok DOUBLE PRECISION NOT NULL,"
             " _date_close " +
             timestamp + ")";
    s << "CREATE TABLE _ORDERS_MATERIALS (_ID " + id() +
             ", _ID_SALE INTEGER NOT NULL, _ID_PRODUCT INTEGER NOT NULL, _NAME VARCHAR(200),"
             " _ID_DIMENSION INTEGER, _COUNT DOUBLE PRECISION NOT NULL, _PRICE DOUBLE PRECISION,"
             " _SUMMA " +
             amount("_PRICE", "_COUNT") +
             ", _COUNT_CLIENT DOUBLE PRECISION, _PRICE_CLIENT DOUBLE PRECISION,"
             " _SUMMA_CLIENT " +
             amount("_PRICE_CLIENT", "_COUNT_CLIENT") + ")";
    s << "CREATE TABLE _CLIENTS (_ID " + id() +
             ", _USER VARCHAR(50) NOT NULL, _PHONE VARCHAR(50), _ADDRESS VARCHAR(512),"
             " _EMAIL VARCHAR(128), _BALANCE DOUBLE PRECISION NOT NULL DEFAULT 0)";
    s << "CREATE TABLE _TYPE_PAY (_ID " + id() + ", _TYPE VARCHAR(10) NOT NULL)";
    s << "CREATE TABLE _SKLADS (_id " + id() + ", _SKLAD VARCHAR(77))";
    s << "CREATE TABLE _Images (_ID " + id() + ", _IMAGE " + blob + ")";
    s << "CREATE TABLE _ARRIVAL_MATERIALS (_ID " + id() +
             ", _ID_MATERIAL INTEGER NOT NULL, _CREATE " + timestamp +
             ", _SUPPLIER VARCHAR(200),"
             " _EVENT VARCHAR(50), _PRICE_OPT DOUBLE PRECISION, _PRICE_ROZN DOUBLE PRECISION,"
             " _COUNT DOUBLE PRECISION)";
    s << "CREATE TABLE _ARRIVAL_MATERIALS_TEMP (_ID " + id() +
             ", _ID_MATERIAL INTEGER NOT NULL, _PRICE_OPT DOUBLE PRECISION,"
             " _PRICE_ROZN DOUBLE PRECISION, _COUNT DOUBLE PRECISION,"
             " _SUMMA " +
             amount("_PRICE_OPT", "_COUNT") + ")";
    s << "CREATE TABLE _TEMP_MAT (_id " + id() +
             ", _ART INTEGER, _ID_PARENT INTEGER, _NAME VARCHAR(200), _DESCRIPTION TEXT,"
             " _DIMENSION VARCHAR(10), _ACTIVE " +
             boolean + ", _IMAGE VARCHAR(255), _image_exist " + boolean + ")";
    // _Password holds a salted hash, hence wider than the 8 characters a password may have.
    // The printers are the system's queue names, stored whole (a cut name names no printer),
    // hence wider than 50 characters too.
    QString settings =
        "CREATE TABLE _settings (_Pictures " + boolean + " NOT NULL, _Price_ROZN " + boolean +
        " NOT NULL,"
        " _Price_Opt " +
        boolean + " NOT NULL, _Description " + boolean + " NOT NULL, _Balance " + boolean +
        " NOT NULL,"
        " _Password VARCHAR(100), _Sklad " +
        boolean +
        ", _PanelSize INTEGER, _NAME VARCHAR(50) NOT NULL,"
        " _Print_Check VARCHAR(255), _Print_Sale VARCHAR(255), _Ver INTEGER NOT NULL,"
        " _IP VARCHAR(18), _Port SMALLINT,";
    if (v7)
        settings += " _apienable " + boolean +
                    " NOT NULL DEFAULT 0, _defparent INTEGER NOT NULL DEFAULT 0,";
    settings += " _ExcelOpt " + boolean + " NOT NULL, _LoadReceive " + boolean +
                " NOT NULL,"
                " _arrival " +
                boolean + " NOT NULL, _qr " + boolean + " NOT NULL)";
    s << settings;
    return s;
}

QStringList referenceRows(int version) {
    QStringList s;
    s << QStringLiteral(
             "INSERT INTO _settings (_Pictures, _Price_ROZN, _Price_Opt, _Description,"
             " _Balance, _Password, _Sklad, _PanelSize, _NAME, _Ver, _ExcelOpt,"
             " _LoadReceive, _arrival, _qr) VALUES (1, 1, 1, 1, 1, '', 0, 498, 'Магазин', ") +
             QString::number(version) + QStringLiteral(", 1, 1, 1, 1)");
    s << QStringLiteral("INSERT INTO _TYPE_PAY (_ID, _TYPE) VALUES (1, 'Долг'), (2, 'Оплата'),"
                        " (3, 'Рассрочка'), (4, 'Просчет')");
    s << QStringLiteral("INSERT INTO _DIMENSIONS (_ID, _DIMENSION) VALUES (1, 'шт.'), (2, 'м.'),"
                        " (3, 'м2.'), (4, 'м3.'), (5, 'кг.'), (6, 'т.'), (7, 'л.'), (8, 'уп.'),"
                        " (9, 'меш.'), (10, 'рул.'), (11, 'лист.'), (12, 'компл.')");
    s << QStringLiteral(
        "INSERT INTO _CATALOG (_ID, _NAME, _ID_PARENT, _ACTIVE) VALUES (1, 'Каталог', -1, 1)");
    return s;
}

// Columns the program adds to tables of the shop's schema; a database from an older program
// lacks them, so they are added when missing, at every start.
struct ExtColumn {
    const char* table;
    const char* column;
    const char* type;
};
const ExtColumn kExtColumns[] = {
    {"_order_edit", "_COUNT_APPLIED", "DOUBLE PRECISION"},
    {"_order_edit", "_ID_LINE", "INTEGER"},
    {"_order_edit", "_COUNT_COPIED", "DOUBLE PRECISION"},
    // The prices a pending arrival row was given from its material when it entered the list:
    // booking sets a material's price only where the row's price differs (the user typed one).
    {"_ARRIVAL_MATERIALS_TEMP", "_PRICE_OPT_TAKEN", "DOUBLE PRECISION"},
    {"_ARRIVAL_MATERIALS_TEMP", "_PRICE_ROZN_TAKEN", "DOUBLE PRECISION"},
};

// What the edit buffer was filled from: the sale and a digest of its lines at that moment. The
// write-back compares it with the sale's lines now, so that a buffer never overwrites a sale that
// changed since (a return, a deleted line).
// Each counter has a buffer of its own, hence a source of its own.
QString editSourceTable(const QString& name) {
    return "CREATE TABLE IF NOT EXISTS " + name +
           " (_COUNTER INTEGER NOT NULL DEFAULT 1, _ID_SALE INTEGER NOT NULL,"
           " _LINES VARCHAR(64) NOT NULL, PRIMARY KEY (_COUNTER, _ID_SALE))";
}

QString unbookTrigger() {
    // A buffer row removed before it was written back takes back to stock what the editor
    // booked for it beyond its sale line (a material added and deleted again in the editor);
    // rows already written back have nothing extra booked, so refilling the buffer moves nothing
    // (and writes no material: checkout refills the buffer every time).
    const QString extra = QStringLiteral(
        "(CASE WHEN OLD._ID_LINE IS NULL THEN COALESCE(OLD._COUNT_APPLIED, OLD._COUNT)"
        " ELSE COALESCE(OLD._COUNT_APPLIED, OLD._COUNT_COPIED, 0) - COALESCE(OLD._COUNT_COPIED, "
        "0) END)");
    return "CREATE TRIGGER tr_order_edit_unbook AFTER DELETE ON _order_edit WHEN "
           "OLD._ID_PRODUCT > 0 AND " +
           extra + " <> 0 BEGIN UPDATE _MATERIALS SET _COUNT = _COUNT + " + extra +
           " WHERE _ID = OLD._ID_PRODUCT; END";
}

QStringList indexStatements() {
    return {
        "CREATE INDEX IF NOT EXISTS ix_catalog_parent ON _CATALOG (_ID_PARENT, _ACTIVE)",
        "CREATE INDEX IF NOT EXISTS ix_materials_art ON _MATERIALS (_ART)",
        "CREATE INDEX IF NOT EXISTS ix_materials_parent_art ON _MATERIALS (_ID_PARENT, _ART)",
        "CREATE INDEX IF NOT EXISTS ix_materials_active_art ON _MATERIALS (_ACTIVE, _ART)",
        "CREATE INDEX IF NOT EXISTS ix_order_temp ON _ORDER (_TEMP_ID)",
        "CREATE INDEX IF NOT EXISTS ix_order_temp_product ON _ORDER (_TEMP_ID, _ID_PRODUCT)",
        "CREATE INDEX IF NOT EXISTS ix_order_edit_sale ON _order_edit (_ID_SALE)",
        "CREATE INDEX IF NOT EXISTS ix_sales_user ON _sales (_ID_USER)",
        "CREATE INDEX IF NOT EXISTS ix_sales_date ON _sales (_DATE_TIME)",
        "CREATE INDEX IF NOT EXISTS ix_sales_type ON _sales (_TYPE_PAY, _ID_USER)",
        // A client's balance is summed from the index alone, even for the walk-in client
        // with tens of thousands of sales.
        "CREATE INDEX IF NOT EXISTS ix_sales_user_debt ON _sales (_ID_USER, _TYPE_PAY, _ostatok)",
        "CREATE INDEX IF NOT EXISTS ix_om_sale ON _ORDERS_MATERIALS (_ID_SALE)",
        "CREATE INDEX IF NOT EXISTS ix_om_product ON _ORDERS_MATERIALS (_ID_PRODUCT)",
        // Sums per sale read from the index alone (sales journal, client sales, debts).
        "CREATE INDEX IF NOT EXISTS ix_om_sale_cover ON _ORDERS_MATERIALS (_ID_SALE, _ID_PRODUCT, "
        "_PRICE, _COUNT)",
        "CREATE INDEX IF NOT EXISTS ix_clients_balance ON _CLIENTS (_BALANCE)",
        "CREATE INDEX IF NOT EXISTS ix_arrival_material ON _ARRIVAL_MATERIALS (_ID_MATERIAL, _ID)",
        "CREATE INDEX IF NOT EXISTS ix_arrival_create ON _ARRIVAL_MATERIALS (_CREATE)",
        // The journal's search: its suppliers and kinds read one distinct value at a time, and
        // the rows of each part of its count counted in an index alone.
        "CREATE INDEX IF NOT EXISTS ix_arrival_supplier ON _ARRIVAL_MATERIALS (_SUPPLIER, _EVENT)",
        "CREATE INDEX IF NOT EXISTS ix_arrival_event ON _ARRIVAL_MATERIALS (_EVENT, _SUPPLIER)",
        "CREATE INDEX IF NOT EXISTS ix_arrival_material_kind ON _ARRIVAL_MATERIALS (_ID_MATERIAL, "
        "_SUPPLIER, _EVENT)",
        "CREATE INDEX IF NOT EXISTS ix_temp_mat_art ON _TEMP_MAT (_ART)",
        // The photo marks of a full synchronisation look rows up by photo name.
        "CREATE INDEX IF NOT EXISTS ix_temp_mat_image ON _TEMP_MAT (_IMAGE)",
    };
}

void run(DbConnection& c, const QStringList& statements) {
    for (const QString& st : statements)
        c.exec(st);
}

// The payment history of version 8: the table and what its lists and the day's totals look up.
void addPaymentHistory(DbConnection& c) {
    c.exec(paymentsTable());
    run(c, {"CREATE INDEX IF NOT EXISTS ix_payments_sale ON _PAYMENTS (_ID_SALE, _ID)",
            "CREATE INDEX IF NOT EXISTS ix_payments_client ON _PAYMENTS (_ID_USER, _ID)",
            "CREATE INDEX IF NOT EXISTS ix_payments_date ON _PAYMENTS (_DATE_TIME)"});
}

// _SALE_SUMS keeps, per sale id that has lines, the sum of its lines and the sum of its lines at
// the materials' current wholesale price, so the sales journal reads two columns instead of
// summing a million lines. The rows are a pure function of _ORDERS_MATERIALS and _MATERIALS;
// plain-SQL triggers keep them so, whoever writes the file. A sale is always summed again from
// all its lines (never adjusted by a difference), with the same statement shape the journal
// used to run, so the stored sums are bit for bit what summing on the fly gives.
const char* const kSaleSumsTable =
    "CREATE TABLE IF NOT EXISTS _SALE_SUMS (_ID_SALE INTEGER PRIMARY KEY,"
    " _SUMMA DOUBLE PRECISION, _SUMMA_OPT DOUBLE PRECISION)";

// A sale whose lines are being added by one statement (inside its transaction only): its lines'
// insert trigger leaves the sum to the writer, which sums the sale once when they are all in.
const char* const kSaleSumsHoldTable =
    "CREATE TABLE IF NOT EXISTS _SALE_SUMS_HOLD (_ID_SALE INTEGER PRIMARY KEY)";

const char* const kSaleSumsTriggers[] = {
    "tr_sale_sums_ins",     "tr_sale_sums_del",     "tr_sale_sums_upd",    "tr_sale_sums_move",
    "tr_sale_sums_mat_ins", "tr_sale_sums_mat_del", "tr_sale_sums_mat_upd"};

// A sale's sum is the sum of its line amounts each rounded to the kopeck, in whole kopecks
// (Money::kopecksSql is plain SQL, so the triggers run for any client of the file).
QString lineSum(const QString& price) {
    return Money::kopecksSql(QStringLiteral("SUM(") +
                             Money::kopecksSql(price + QStringLiteral(" * o._COUNT")) +
                             QLatin1Char(')'));
}

QString sumsSelect() {
    return "SELECT o._ID_SALE, " + lineSum(QStringLiteral("o._PRICE")) + ", " +
           lineSum(QStringLiteral("m._PRICE_OPT_H")) +
           " FROM _ORDERS_MATERIALS o LEFT JOIN _MATERIALS m ON m._ID = o._ID_PRODUCT";
}

// The sums of one sale again from all its lines (an upsert: one write per line written).
QString resum(const QString& sale) {
    return "INSERT INTO _SALE_SUMS (_ID_SALE, _SUMMA, _SUMMA_OPT) " + sumsSelect() +
           " WHERE o._ID_SALE = " + sale +
           " GROUP BY o._ID_SALE ON CONFLICT (_ID_SALE) DO UPDATE SET _SUMMA = excluded._SUMMA,"
           " _SUMMA_OPT = excluded._SUMMA_OPT;";
}

// After a line left a sale: the sale without lines loses its row, else it is summed again.
QString resumAfterRemoval(const QString& sale) {
    return "DELETE FROM _SALE_SUMS WHERE _ID_SALE = " + sale +
           " AND NOT EXISTS (SELECT 1 FROM _ORDERS_MATERIALS o WHERE o._ID_SALE = " + sale + "); " +
           resum(sale);
}

// The wholesale sums of the sales having lines of one of the given materials.
QString resumOpt(const QString& materials) {
    return "UPDATE _SALE_SUMS SET _SUMMA_OPT = (SELECT " +
           lineSum(QStringLiteral("m._PRICE_OPT_H")) +
           " FROM _ORDERS_MATERIALS o"
           " LEFT JOIN _MATERIALS m ON m._ID = o._ID_PRODUCT WHERE o._ID_SALE = "
           "_SALE_SUMS._ID_SALE)"
           " WHERE _ID_SALE IN (SELECT _ID_SALE FROM _ORDERS_MATERIALS WHERE _ID_PRODUCT IN (" +
           materials + "));";
}

QStringList saleSumsTriggerStatements() {
    auto changed = [](const char* column) {
        return SqlDialect::differs(QStringLiteral("OLD.") + QLatin1String(column),
                                   QStringLiteral("NEW.") + QLatin1String(column));
    };
    const QString lineChanged = changed("_ID_SALE") + " OR " + changed("_ID_PRODUCT") + " OR " +
                                changed("_PRICE") + " OR " + changed("_COUNT");
    return {
        "CREATE TRIGGER tr_sale_sums_ins AFTER INSERT ON _ORDERS_MATERIALS WHEN NOT EXISTS"
        " (SELECT 1 FROM _SALE_SUMS_HOLD h WHERE h._ID_SALE = NEW._ID_SALE) BEGIN " +
            resum(QStringLiteral("NEW._ID_SALE")) + " END",
        "CREATE TRIGGER tr_sale_sums_del AFTER DELETE ON _ORDERS_MATERIALS BEGIN " +
            resumAfterRemoval(QStringLiteral("OLD._ID_SALE")) + " END",
        "CREATE TRIGGER tr_sale_sums_upd AFTER UPDATE OF _ID_SALE, _ID_PRODUCT, _PRICE, _COUNT"
        " ON _ORDERS_MATERIALS WHEN " +
            lineChanged + " BEGIN " + resum(QStringLiteral("NEW._ID_SALE")) + " END",
        // A line moved to another sale leaves its old sale to be summed again too.
        "CREATE TRIGGER tr_sale_sums_move AFTER UPDATE OF _ID_SALE ON _ORDERS_MATERIALS"
        " WHEN " +
            changed("_ID_SALE") + " BEGIN " + resumAfterRemoval(QStringLiteral("OLD._ID_SALE")) +
            " END",
        // Lines may name a material that is gone or comes (again) later: its price then counts
        // as missing, exactly as the lookup would find it.
        "CREATE TRIGGER tr_sale_sums_mat_ins AFTER INSERT ON _MATERIALS BEGIN " +
            resumOpt(QStringLiteral("NEW._ID")) + " END",
        "CREATE TRIGGER tr_sale_sums_mat_del AFTER DELETE ON _MATERIALS BEGIN " +
            resumOpt(QStringLiteral("OLD._ID")) + " END",
        "CREATE TRIGGER tr_sale_sums_mat_upd AFTER UPDATE OF _ID, _PRICE_OPT_H ON _MATERIALS"
        " WHEN " +
            changed("_ID") + " OR " + changed("_PRICE_OPT_H") + " BEGIN " +
            resumOpt(QStringLiteral("OLD._ID, NEW._ID")) + " END",
    };
}

void fillSaleSums(DbConnection& c) {
    c.exec(QStringLiteral("DELETE FROM _SALE_SUMS"));
    c.exec("INSERT INTO _SALE_SUMS (_ID_SALE, _SUMMA, _SUMMA_OPT) " + sumsSelect() +
           " GROUP BY o._ID_SALE");
}

// Creates what is missing; sums afresh when the table or a trigger was missing or of another
// definition (writes then went unnoticed, or were kept by other rules) or when the rows do not
// match the sales that have lines.
void ensureSaleSums(DbConnection& c) {
    bool stale = !SchemaInfo::hasTable(c, QStringLiteral("_SALE_SUMS"));
    c.exec(QLatin1String(kSaleSumsTable));
    c.exec(QLatin1String(kSaleSumsHoldTable));
    // A hold is never committed by this program; one written by another client kept sums back.
    if (c.scalar(QStringLiteral("SELECT COUNT(*) FROM _SALE_SUMS_HOLD")).toInt() > 0) {
        c.exec(QStringLiteral("DELETE FROM _SALE_SUMS_HOLD"));
        stale = true;
    }
    const QStringList triggers = saleSumsTriggerStatements();
    for (int i = 0; i < triggers.size(); ++i) {
        const QString name = QLatin1String(kSaleSumsTriggers[i]);
        if (SchemaInfo::triggerDefinition(c, name) == triggers[i])
            continue;
        c.exec(QStringLiteral("DROP TRIGGER IF EXISTS ") + name);
        c.exec(triggers[i]);
        stale = true;
    }
    if (!stale)
        stale = c.scalar(QStringLiteral("SELECT COUNT(*) FROM _SALE_SUMS")).toLongLong() !=
                c.scalar(QStringLiteral("SELECT COUNT(*) FROM (SELECT DISTINCT _ID_SALE FROM "
                                        "_ORDERS_MATERIALS) AS sold"))
                    .toLongLong();
    if (stale)
        fillSaleSums(c);
}

} // namespace

QStringList Schema::tableNames() {
    return {"_CATALOG",
            "_MATERIALS",
            "_DIMENSIONS",
            "_ORDER_NUMS",
            "_ORDER",
            "_order_edit",
            "_sales",
            "_ORDERS_MATERIALS",
            "_CLIENTS",
            "_TYPE_PAY",
            "_SKLADS",
            "_Images",
            "_ARRIVAL_MATERIALS",
            "_ARRIVAL_MATERIALS_TEMP",
            "_TEMP_MAT",
            "_settings"};
}

QStringList Schema::versionedTables() {
    return {"_PAYMENTS"};
}

QStringList Schema::clearableTables() {
    return tableNames() + versionedTables();
}

namespace {

// Version 8: the settings row gets a key column, so that it is read and written by key as every
// other row is.
void addSettingsKey(DbConnection& c) {
    if (!SchemaInfo::hasColumn(c, QStringLiteral("_settings"), QStringLiteral("_ID")))
        c.exec(QStringLiteral("ALTER TABLE _settings ADD COLUMN _ID INTEGER NOT NULL DEFAULT 1"));
}

// Version 8: what belongs to one counter (its temporary orders with their lines, the edit buffer
// and what it was filled from, the pending arrival list, the staged list of the catalog server)
// carries the counter's number. Every row kept so far is the one counter's, counter 1.
void addCounters(DbConnection& c) {
    static const char* const tables[] = {"_ORDER_NUMS", "_order_edit", "_ARRIVAL_MATERIALS_TEMP",
                                         "_TEMP_MAT"};
    for (const char* table : tables)
        if (!SchemaInfo::hasColumn(c, QLatin1String(table), QStringLiteral("_COUNTER")))
            c.exec(QStringLiteral("ALTER TABLE ") + QLatin1String(table) +
                   QStringLiteral(" ADD COLUMN _COUNTER INTEGER NOT NULL DEFAULT 1"));
    run(c, {"CREATE INDEX IF NOT EXISTS ix_order_nums_counter ON _ORDER_NUMS (_COUNTER, _id)",
            "CREATE INDEX IF NOT EXISTS ix_order_edit_counter ON _order_edit (_COUNTER, _ID_SALE)",
            "CREATE INDEX IF NOT EXISTS ix_arrival_temp_counter ON _ARRIVAL_MATERIALS_TEMP "
            "(_COUNTER, _ID_MATERIAL)",
            "CREATE INDEX IF NOT EXISTS ix_temp_mat_counter ON _TEMP_MAT (_COUNTER, _ART)"});
    // The edit source was keyed by the sale alone: it moves into a table keyed by counter and
    // sale, its row kept as counter 1's.
    const QString source = QStringLiteral("_ORDER_EDIT_SOURCE");
    if (SchemaInfo::hasTable(c, source) &&
        !SchemaInfo::hasColumn(c, source, QStringLiteral("_COUNTER"))) {
        const QString moved = QStringLiteral("_ORDER_EDIT_SOURCE_8");
        c.exec(QStringLiteral("DROP TABLE IF EXISTS ") + moved);
        c.exec(editSourceTable(moved));
        c.exec("INSERT INTO " + moved +
               " (_COUNTER, _ID_SALE, _LINES) SELECT 1, _ID_SALE, _LINES"
               " FROM " +
               source + " WHERE _ID_SALE IS NOT NULL");
        c.exec(QStringLiteral("DROP TABLE ") + source);
        c.exec(QStringLiteral("ALTER TABLE ") + moved + QStringLiteral(" RENAME TO ") + source);
    }
}

} // namespace

namespace {

bool hasColumn(DbConnection& c, const QString& table, const QString& column) {
    return SchemaInfo::hasColumn(c, table, column);
}

// Version 8 for the counter's scanner: an optional barcode per material, unique when set, and
// the two settings of the catalog search (a scan adds without the quantity box; "е" finds "ё").
struct AddedColumn {
    const char* table;
    const char* column;
    const char* type;
};
const AddedColumn kBarcodeColumns[] = {
    {"_MATERIALS", "_BARCODE", "VARCHAR(32)"},
    {"_settings", "_ScanAdd", "BOOLEAN NOT NULL DEFAULT 1"},
    {"_settings", "_SearchYo", "BOOLEAN NOT NULL DEFAULT 1"},
};

QString addColumnStatement(const AddedColumn& a) {
    return QStringLiteral("ALTER TABLE ") + QLatin1String(a.table) +
           QStringLiteral(" ADD COLUMN ") + QLatin1String(a.column) + QLatin1Char(' ') +
           QLatin1String(a.type);
}

const char* const kBarcodeIndex =
    "CREATE UNIQUE INDEX IF NOT EXISTS ux_materials_barcode ON _MATERIALS (_BARCODE)"
    " WHERE _BARCODE IS NOT NULL AND _BARCODE <> ''";

// Existing materials keep no barcode (NULL); only the missing columns are added.
void addBarcodes(DbConnection& c) {
    for (const AddedColumn& a : kBarcodeColumns)
        if (!hasColumn(c, QLatin1String(a.table), QLatin1String(a.column)))
            c.exec(addColumnStatement(a));
    c.exec(QLatin1String(kBarcodeIndex));
}

// What version 8 adds, to a new shop and to an upgraded one alike (inside its transaction).
void addVersion8(DbConnection& c) {
    addSettingsKey(c);
    addCounters(c);
    addPaymentHistory(c);
    addBarcodes(c);
}

} // namespace

void Schema::createTables(DbConnection& c, int version) {
    DbConnection::Transaction t(c);
    run(c, tableStatements(version >= 7));
    if (version >= 8)
        addVersion8(c);
    run(c, referenceRows(version));
    t.commit();
    if (version >= 7)
        ensureIndexes(c);
}

void Schema::create(DbConnection& c) {
    createTables(c, CurrentVersion);
}

void Schema::createVersion6(DbConnection& c) {
    createTables(c, 6);
}

void Schema::createVersion(DbConnection& c, int version) {
    createTables(c, version);
}

namespace {

// A statement of the upgrade or the upkeep that SQLite refuses as such (not the disk, not a
// lock) means tables that are not the shop's: said in Russian, with what SQLite found wrong
// translated where it is one of the usual findings.
DbError schemaError(const DbError& e) {
    if (!DbError::isStatementFault(e.sqliteCode()))
        return e;
    static const struct {
        const char* prefix;
        const char* text;
    } known[] = {{"duplicate column name: ", "столбец %1 уже есть"},
                 {"no such table: ", "нет таблицы %1"},
                 {"no such column: ", "нет столбца %1"},
                 {"table ", "таблица %1 устроена иначе"},
                 {"index ", "индекс %1 устроен иначе"}};
    QString found;
    const QString m = e.message();
    for (const auto& k : known) {
        const qsizetype at = m.indexOf(QLatin1String(k.prefix));
        if (at < 0)
            continue;
        QString name = m.mid(at + qsizetype(qstrlen(k.prefix)));
        name = name.left(name.indexOf(QRegularExpression(QStringLiteral("[\\s)]")))).left(60);
        if (name.isEmpty())
            continue;
        found = QStringLiteral(" (") + QString::fromUtf8(k.text).arg(name) + QLatin1Char(')');
        break;
    }
    return DbError(QStringLiteral("Файл не является базой данных магазина или её схема "
                                  "повреждена") +
                       found + QLatin1Char('.'),
                   e.code(), e.kind(), e.sqliteCode());
}

} // namespace

void Schema::ensureIndexes(DbConnection& c) {
    try {
        ensureIndexesOnce(c);
    } catch (const DbError& e) {
        throw schemaError(e);
    }
}

void Schema::ensureIndexesOnce(DbConnection& c) {
    DbConnection::Transaction t(c);
    for (const ExtColumn& e : kExtColumns) {
        if (!hasColumn(c, QLatin1String(e.table), QLatin1String(e.column)))
            c.exec(QStringLiteral("ALTER TABLE ") + QLatin1String(e.table) +
                   QStringLiteral(" ADD COLUMN ") + QLatin1String(e.column) + QLatin1Char(' ') +
                   QLatin1String(e.type));
    }
    // The trigger of an earlier version is replaced by this one.
    const QString unbook = unbookTrigger();
    if (SchemaInfo::triggerDefinition(c, QStringLiteral("tr_order_edit_unbook")) != unbook) {
        c.exec(QStringLiteral("DROP TRIGGER IF EXISTS tr_order_edit_unbook"));
        c.exec(unbook);
    }
    // Idempotent: a file whose version already says 8 without them gets them as well. A file
    // still at 7 (upkeep of a file the upgrade has not reached) is left at what 7 has.
    if (version(c) >= 8)
        addVersion8(c);
    c.exec(editSourceTable(QStringLiteral("_ORDER_EDIT_SOURCE")));
    run(c, indexStatements());
    ensureSaleSums(c);
    // Several counters on a server: each write to what every counter shows is announced, so
    // that the others' lists follow it. What belongs to one counter is nobody else's news.
    run(c, SqlDialect::writeAnnouncements({"_CATALOG", "_MATERIALS", "_DIMENSIONS", "_sales",
                                           "_ORDERS_MATERIALS", "_CLIENTS", "_TYPE_PAY", "_SKLADS",
                                           "_Images", "_ARRIVAL_MATERIALS", "_settings",
                                           "_PAYMENTS", "_SALE_SUMS"},
                                          c.engine()));
    t.commit();
}

void Schema::withoutSaleSumTriggers(DbConnection& c, const std::function<void()>& bulkWrite,
                                    BulkWrite kind) {
    DbConnection::Transaction t(c);
    const QStringList triggers = saleSumsTriggerStatements();
    int kept = 0; // triggers of this program's definition found
    for (int i = 0; i < triggers.size(); ++i) {
        const QString name = QLatin1String(kSaleSumsTriggers[i]);
        if (SchemaInfo::triggerDefinition(c, name) == triggers[i])
            ++kept;
        c.exec(QStringLiteral("DROP TRIGGER IF EXISTS ") + name);
    }
    // The wholesale price each line found before the write, to tell afterwards which sales a
    // replaced catalog changed: a replacement by nearly the same catalog sums next to nothing.
    const bool complete = kept == triggers.size() &&
                          SchemaInfo::hasTable(c, QStringLiteral("_SALE_SUMS")) &&
                          SchemaInfo::hasTable(c, QStringLiteral("_SALE_SUMS_HOLD"));
    const bool replacing = kind == BulkWrite::MaterialsReplaced && complete;
    if (replacing) {
        c.exec(QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS qv_price_was (_ID INTEGER PRIMARY "
                              "KEY, _PRICE_OPT_H DOUBLE PRECISION)"));
        c.exec(QStringLiteral("DELETE FROM qv_price_was"));
        c.exec(QStringLiteral("INSERT INTO qv_price_was (_ID, _PRICE_OPT_H) SELECT _ID, "
                              "_PRICE_OPT_H FROM _MATERIALS"));
    }
    bulkWrite();
    // Summing a million lines afresh is most of the time of emptying the catalog, yet with no
    // material left every line's wholesale price is missing: each sale's wholesale sum is the
    // sum of lines without a price, the same value for all (computed by the very expression of
    // the triggers, so that it is bit for bit what they give). The sums of the lines stay.
    // Only when the upkeep was complete before (every trigger there) is it trusted.
    const bool noHold =
        complete && c.scalar(QStringLiteral("SELECT COUNT(*) FROM _SALE_SUMS_HOLD")).toInt() == 0;
    const bool wholesaleOnly =
        kind == BulkWrite::AllMaterialsGone && noHold &&
        c.scalar(QStringLiteral("SELECT EXISTS (SELECT 1 FROM _MATERIALS)")).toInt() == 0;
    if (replacing && noHold) {
        // A line finds a material's price through its id, a missing material as no price: the
        // sales to sum again are those with a line of an id whose price so found differs.
        c.exec(QStringLiteral(
            "CREATE TEMP TABLE IF NOT EXISTS qv_price_moved (_ID INTEGER PRIMARY KEY)"));
        c.exec(QStringLiteral("DELETE FROM qv_price_moved"));
        c.exec("INSERT INTO qv_price_moved (_ID) SELECT w._ID FROM qv_price_was w LEFT JOIN "
               "_MATERIALS m ON m._ID = w._ID WHERE " +
               SqlDialect::differs(QStringLiteral("m._PRICE_OPT_H"),
                                   QStringLiteral("w._PRICE_OPT_H")) +
               " UNION SELECT m._ID FROM _MATERIALS m WHERE m._PRICE_OPT_H IS NOT NULL AND NOT "
               "EXISTS (SELECT 1 FROM qv_price_was w WHERE w._ID = m._ID)");
        c.exec(resumOpt(QStringLiteral("SELECT _ID FROM qv_price_moved")));
        c.exec(QStringLiteral("DELETE FROM qv_price_moved"));
        c.exec(QStringLiteral("DELETE FROM qv_price_was"));
        for (const QString& statement : triggers)
            c.exec(statement);
    } else if (wholesaleOnly) {
        const QString none =
            "(SELECT " + lineSum(QStringLiteral("m._PRICE_OPT_H")) +
            " FROM (SELECT CAST(NULL AS REAL) AS _PRICE_OPT_H) AS m, (SELECT 1 AS _COUNT) AS o)";
        c.exec("UPDATE _SALE_SUMS SET _SUMMA_OPT = " + none + " WHERE " +
               SqlDialect::differs(QStringLiteral("_SUMMA_OPT"), none));
        for (const QString& statement : triggers)
            c.exec(statement);
    } else {
        if (replacing)
            c.exec(QStringLiteral("DELETE FROM qv_price_was"));
        ensureSaleSums(c);
    }
    t.commit();
}

void Schema::addSaleLines(DbConnection& c, int saleId, const std::function<void()>& addLines) {
    DbConnection::Transaction t(c);
    c.exec(
        QStringLiteral("INSERT INTO _SALE_SUMS_HOLD (_ID_SALE) VALUES (:s) ON CONFLICT DO NOTHING"),
        {{QStringLiteral("s"), saleId}});
    addLines();
    c.exec(QStringLiteral("DELETE FROM _SALE_SUMS_HOLD WHERE _ID_SALE = :s"),
           {{QStringLiteral("s"), saleId}});
    c.exec(resum(QStringLiteral(":s")), {{QStringLiteral("s"), saleId}});
    t.commit();
}

int Schema::version(DbConnection& c) {
    try {
        const QVariant v = c.scalar(QStringLiteral("select _ver from _settings"));
        return v.isValid() ? v.toInt() : -1;
    } catch (const DbError&) {
        return -1;
    }
}

void Schema::upgrade(DbConnection& c) {
    try {
        const QVariant v = c.scalar(QStringLiteral("select _ver from _settings"));
        if (!v.isValid() || v.toInt() >= CurrentVersion)
            return;
        const int from = v.toInt();
        DbConnection::Transaction t(c);
        if (from < 7) {
            // A file that another program already half-upgraded has some of the columns: only
            // the missing ones are added.
            if (!hasColumn(c, QStringLiteral("_settings"), QStringLiteral("_apienable")))
                c.exec("alter table _settings add _apienable " + SqlDialect::booleanType() +
                       " default 0 not null");
            if (!hasColumn(c, QStringLiteral("_settings"), QStringLiteral("_defparent")))
                c.exec(QStringLiteral(
                    "alter table _settings add _defparent INTEGER default 0 not null"));
            c.exec(QStringLiteral("update _settings set _ver=7"));
        }
        // 7 -> 8
        addVersion8(c);
        c.exec(QStringLiteral("update _settings set _ver=") + QString::number(CurrentVersion));
        t.commit();
    } catch (const DbError& e) {
        throw schemaError(e);
    }
}

namespace {
// Every table's columns, taken from the table statements themselves in a scratch database, so
// the check can never drift from what the program creates.
QHash<QString, QStringList> schemaColumns(int version) {
    QHash<QString, QStringList> out;
    const auto db = RawDatabase::open(QString(), RawDatabase::Mode::Memory);
    if (db->isOpen()) {
        for (const QString& st : tableStatements(version >= 7))
            db->eachRow(st);
        if (version >= 8) {
            db->eachRow(paymentsTable());
            for (const AddedColumn& a : kBarcodeColumns)
                db->eachRow(addColumnStatement(a));
        }
        for (const QString& t : Schema::tableNames() + Schema::versionedTables()) {
            QList<RawDatabase::Column> columns;
            db->columns(t, &columns);
            QStringList cols;
            for (const RawDatabase::Column& col : std::as_const(columns))
                cols << col.name;
            out.insert(t.toLower(), cols);
        }
    }
    return out;
}

// Declared sizes of the text columns ("VARCHAR(200)" gives 200), read from the same scratch
// database as the columns, keyed by "table.column" in lower case.
QHash<QString, int> schemaTextSizes() {
    QHash<QString, int> out;
    const auto db = RawDatabase::open(QString(), RawDatabase::Mode::Memory);
    if (db->isOpen()) {
        for (const QString& st : tableStatements(true))
            db->eachRow(st);
        for (const AddedColumn& a : kBarcodeColumns)
            db->eachRow(addColumnStatement(a));
        for (const QString& t : Schema::tableNames()) {
            QList<RawDatabase::Column> columns;
            db->columns(t, &columns);
            for (const RawDatabase::Column& col : std::as_const(columns)) {
                const QString type = col.type.simplified().toUpper();
                if (!type.contains(QLatin1String("CHAR(")))
                    continue;
                const int open = int(type.indexOf(QLatin1Char('(')));
                const int close = int(type.indexOf(QLatin1Char(')'), open));
                bool ok = false;
                const int n = type.mid(open + 1, close - open - 1).trimmed().toInt(&ok);
                if (ok && n > 0)
                    out.insert(t.toLower() + QLatin1Char('.') + col.name.toLower(), n);
            }
        }
    }
    return out;
}
} // namespace

int Schema::columnSize(const QString& table, const QString& column) {
    static const QHash<QString, int> sizes = schemaTextSizes();
    return sizes.value(table.toLower() + QLatin1Char('.') + column.toLower(), 0);
}

QString Schema::textTooLong(const QString& table, const QString& column, const QString& text,
                            const QString& label) {
    const int size = columnSize(table, column);
    if (size <= 0 || text.size() <= size)
        return QString();
    // The captions the windows give these fields, for a refusal from a path without its own.
    static const QHash<QString, QString> captions = {
        {QStringLiteral("_name"), QStringLiteral("Наименование")},
        {QStringLiteral("_address"), QStringLiteral("Адрес")},
        {QStringLiteral("_user"), QStringLiteral("Клиент")},
        {QStringLiteral("_phone"), QStringLiteral("Телефон")},
        {QStringLiteral("_email"), QStringLiteral("E-mail")},
        {QStringLiteral("_supplier"), QStringLiteral("Поставщик")},
        {QStringLiteral("_event"), QStringLiteral("Событие")},
        {QStringLiteral("_dimension"), QStringLiteral("Единица измерения")},
        {QStringLiteral("_sklad"), QStringLiteral("Склад")},
        {QStringLiteral("_ip"), QStringLiteral("IP-адрес")},
    };
    const QString name = !label.isEmpty() ? label : captions.value(column.toLower(), column);
    return QStringLiteral("Поле \"%1\" не может быть длиннее %2 символов (введено %3).")
        .arg(name)
        .arg(size)
        .arg(text.size());
}

QStringList Schema::columnsOf(const QString& table, int version) {
    static const QHash<int, QHash<QString, QStringList>> byVersion = {
        {6, schemaColumns(6)},
        {7, schemaColumns(7)},
        {CurrentVersion, schemaColumns(CurrentVersion)}};
    const int v = version >= CurrentVersion ? CurrentVersion : std::max(6, version);
    return byVersion.value(v).value(table.toLower());
}

bool Schema::checkDatabase(DbConnection& c, Pages pages, QString* why) {
    const auto db = RawDatabase::of(c);
    return checkDatabase(db.get(), pages, why);
}

bool Schema::checkDatabase(RawDatabase* db, Pages pages, QString* why) {
    auto fail = [why](const QString& text) {
        if (why)
            *why = text;
        return false;
    };
    auto failed = [&](int rc, const QString& what) {
        const QString text = DbError::sqliteText(rc);
        return fail(what + QStringLiteral(": ") + (text.isEmpty() ? db->lastMessage() : text));
    };
    if (!db)
        return fail(QStringLiteral("Файл не открывается как база данных."));
    QStringList problems;
    int rc = RawDatabase::Ok;
    if (pages != Pages::Skip)
        rc = db->checkPages(pages == Pages::Full, 10, &problems);
    if (rc != RawDatabase::Ok && DbError::isDamage(rc))
        return fail(QStringLiteral("Файл повреждён или не является базой данных."));
    if (rc != RawDatabase::Ok)
        return failed(rc, QStringLiteral("Проверка файла не удалась"));
    if (!problems.isEmpty())
        return fail(QStringLiteral("Файл повреждён (") + problems.first() + QStringLiteral(")."));

    QHash<QString, QString> tables; // lower-case name -> name as stored
    QStringList stored;
    rc = db->tableNames(&stored);
    for (const QString& n : std::as_const(stored))
        tables.insert(n.toLower(), n);
    if (rc != RawDatabase::Ok)
        return failed(rc, QStringLiteral("Не удалось прочитать список таблиц"));
    QStringList missing;
    for (const QString& t : tableNames())
        if (!tables.contains(t.toLower()))
            missing << t;
    if (!missing.isEmpty())
        return fail(QStringLiteral("В базе данных нет таблиц: ") +
                    missing.join(QStringLiteral(", ")) + QLatin1Char('.'));

    // The version decides whether the columns the upgrade adds must be there already.
    int version = -1;
    rc = db->eachRow(QStringLiteral("SELECT COUNT(*), MAX(_Ver) FROM _settings"),
                     [&](const QVariantList& st) {
                         if (st.value(0).toInt() > 0)
                             version = st.value(1).isNull() ? 0 : st.value(1).toInt();
                     });
    if (rc == RawDatabase::Ok && version < 0)
        return fail(QStringLiteral("В базе данных нет строки настроек (таблица _settings пуста)."));
    const int columnsOfVersion = rc != RawDatabase::Ok ? CurrentVersion : version;
    // The tables a later version added are there from that version on.
    QStringList checked = tableNames();
    if (version >= 8) {
        QStringList later;
        for (const QString& t : versionedTables())
            if (!tables.contains(t.toLower()))
                later << t;
        if (!later.isEmpty())
            return fail(QStringLiteral("В базе данных нет таблиц: ") +
                        later.join(QStringLiteral(", ")) + QLatin1Char('.'));
        checked += versionedTables();
    }
    QStringList problemsCols;
    for (const QString& t : checked) {
        QSet<QString> have;
        QList<RawDatabase::Column> columns;
        db->columns(tables.value(t.toLower()), &columns);
        for (const RawDatabase::Column& col : std::as_const(columns))
            have.insert(col.name.toLower());
        QStringList absent;
        for (const QString& col : columnsOf(t, columnsOfVersion))
            if (!have.contains(col.toLower()))
                absent << col;
        if (!absent.isEmpty())
            problemsCols << t + QStringLiteral(" (") + absent.join(QStringLiteral(", ")) +
                                QLatin1Char(')');
    }
    if (!problemsCols.isEmpty())
        return fail(QStringLiteral("В таблицах базы данных нет столбцов: ") +
                    problemsCols.join(QStringLiteral("; ")) + QLatin1Char('.'));
    if (rc != RawDatabase::Ok)
        return failed(rc, QStringLiteral("Не удалось прочитать строку настроек"));
    return true;
}

bool Schema::isShopDatabase(const QString& path, QString* why) {
    // Looked at without opening it: nothing but SQLite may open a database file.
    const OutsideFile::Check file = OutsideFile::inspect(path, -1);
    if (!file.ok()) {
        if (why)
            *why = file.message;
        return false;
    }
    const auto db = RawDatabase::open(path, RawDatabase::Mode::ReadOnly);
    bool ok = false;
    if (!db->isOpen()) {
        const int rc = db->openCode();
        const QString text = DbError::sqliteText(rc);
        if (why)
            *why = QStringLiteral("Файл не открывается как база данных: ") +
                   (text.isEmpty() ? RawDatabase::codeText(rc) : text);
    } else {
        ok = checkDatabase(db.get(), Pages::Quick, why);
    }
    return ok;
}
