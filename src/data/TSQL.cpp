/*
 * Ties one shop connection to its datasets, searches and stored procedures, and brings them up,
 * down and back after a restore. The constructor creates the datasets and registers them in a
 * fixed order; DataModuleCreate then connects, upgrades the schema, attaches the searches and lets
 * SetActiveQuery open the start-up datasets. That registration order also drives refreshing and
 * closing. Bulk clearing goes around the triggers that keep sums per row, and recovery from a
 * missing instance or database repeats the whole start-up sequence.
 */
#include "data/TSQL.h"

#include "data/ShopProcedures.h"

#include "data/AppPaths.h"
#include "data/ClientSearch.h"
#include "data/KeyboardLayout.h"
#include "data/ListFollower.h"
#include "data/MaterialSearch.h"
#include "data/Photos.h"
#include "data/Schema.h"
#include "data/ShopFiles.h"
#include "db/DbError.h"
#include "db/ProcRegistry.h"
#include "db/SqlDialect.h"

#include <QFile>
#include <QHash>
#include <QSet>

// The lists are filled by registerDataset. `order` decides the sequence of opening, refreshing and
// closing, `atStart` picks the datasets SetActiveQuery opens, and `byName` is keyed by lower-case
// name.
struct TSQL::Private {
    QList<Dataset*> order;
    QSet<Dataset*> atStart;
    QHash<QString, Dataset*> byName;
    MaterialSearch* search = nullptr;
    ClientSearch* clients = nullptr;
    ListFollower* follower = nullptr;
    bool searchAll = false;
};

// Members are initialised in the order the class declares them, so SQL_Connection exists before
// the stored procedure and the datasets that take it. `d` comes after the datasets, which is why
// createDataset must not touch it and registration waits for the constructor's body.
TSQL::TSQL(Host* host, QObject* parent)
    : QObject(parent), SQL_Connection(new InstanceConnection(this)),
      StoredProc_(new StoredProc(SQL_Connection, shopProcedures())),
      Q_Command(createDataset(QStringLiteral("Q_Command"))),
      Q_Catalog(createDataset(QStringLiteral("Q_Catalog"))),
      Q_Materials(createDataset(QStringLiteral("Q_Materials"))),
      Q_ArrivalTable(createDataset(QStringLiteral("Q_ArrivalTable"))),
      Q_OrderList(createDataset(QStringLiteral("Q_OrderList"))),
      Q_Order_Materials(createDataset(QStringLiteral("Q_Order_Materials"))),
      Q_Edit_Order(createDataset(QStringLiteral("Q_Edit_Order"))),
      Q_Sales(createDataset(QStringLiteral("Q_Sales"))),
      Q_Sale_Material(createDataset(QStringLiteral("Q_Sale_Material"))),
      Q_Orders_Materials(createDataset(QStringLiteral("Q_Orders_Materials"))),
      Q_Sale(createDataset(QStringLiteral("Q_Sale"))),
      Q_Clients(createDataset(QStringLiteral("Q_Clients"))),
      Q_CheckoutClients(createDataset(QStringLiteral("Q_CheckoutClients"))),
      Q_Client_Sales(createDataset(QStringLiteral("Q_Client_Sales"))),
      Q_Debtors(createDataset(QStringLiteral("Q_Debtors"))),
      Q_Debtors_2(createDataset(QStringLiteral("Q_Debtors_2"))),
      Q_Sale_Payments(createDataset(QStringLiteral("Q_Sale_Payments"))),
      Q_Client_Payments(createDataset(QStringLiteral("Q_Client_Payments"))),
      Q_EditMaterials(createDataset(QStringLiteral("Q_EditMaterials"))),
      Q_CatalogEditMaterials(createDataset(QStringLiteral("Q_CatalogEditMaterials"))),
      Q_Catalog1(createDataset(QStringLiteral("Q_Catalog1"))),
      Q_Dimensions(createDataset(QStringLiteral("Q_Dimensions"))),
      Q_Dimensions2(createDataset(QStringLiteral("Q_Dimensions2"))),
      Q_A_P_CTLG(createDataset(QStringLiteral("Q_A_P_CTLG"))),
      Q_A_P_Dim(createDataset(QStringLiteral("Q_A_P_Dim"))),
      Q_settings(createDataset(QStringLiteral("Q_settings"))),
      Q_Images(createDataset(QStringLiteral("Q_Images"))),
      Q_Export_Price_Ostatok(createDataset(QStringLiteral("Q_Export_Price_Ostatok"))),
      Q_Import_Materials(createDataset(QStringLiteral("Q_Import_Materials"))),
      Q_Catalog_API(createDataset(QStringLiteral("Q_Catalog_API"))),
      Q_Materials_API(createDataset(QStringLiteral("Q_Materials_API"))),
      Q_Sync(createDataset(QStringLiteral("Q_Sync"))), d(new Private), m_host(host) {
    SQL_Connection->setServer(ShopFiles::serverName());
    SQL_Connection->setDatabase(ShopFiles::databaseName());
    d->search = new MaterialSearch(SQL_Connection);
    d->clients = new ClientSearch(SQL_Connection);
    QObject::connect(SQL_Connection, &DbConnection::connectionChanged, this,
                     [this](bool connected) {
                         // Losing the connection detaches both searches. SetActiveQuery checks
                         // isAttached() and attaches them again on the next connection.
                         if (!connected) {
                             d->search->detach();
                             d->clients->detach();
                             return;
                         }
                         // The counter is known once the connection is made.
                         // The datasets of what belongs to the counter.
                         for (Dataset* ds : {Q_OrderList, Q_Edit_Order, Q_Sync})
                             ds->setParam(QStringLiteral("counter"), SQL_Connection->counter());
                     });

    // Component order: what SetActiveQuery opens and RefreshFull refreshes, in this order.
    buildCatalogBrowserDatasets();
    buildOrderDatasets();
    buildSalesDatasets();
    buildClientDatasets();
    buildCatalogEditorDatasets();
    buildSettingsDatasets();
    buildExchangeDatasets();
    // The free query has no text of its own and is not opened at start, but registering it lets
    // the closing loops reach it too.
    registerDataset(Q_Command, QString(), false);
    d->follower =
        new ListFollower(SQL_Connection,
                         {Q_Catalog, Q_Materials, Q_ArrivalTable, Q_Sales, Q_Sale_Material,
                          Q_Clients, Q_CheckoutClients, Q_Client_Sales, Q_Debtors, Q_Debtors_2,
                          Q_Sale_Payments, Q_Client_Payments, Q_CatalogEditMaterials, Q_Catalog1},
                         this);
}

// Only constructs the dataset. Until registerDataset has taken it in, the module neither opens,
// closes nor finds it by name.
Dataset* TSQL::createDataset(const QString& name) {
    return new Dataset(SQL_Connection, name, this);
}

// An empty `sql` leaves the dataset's text as it is. Two names differing only in case would share
// one key, and the later registration would win the lookup.
void TSQL::registerDataset(Dataset* ds, const QString& sql, bool atStart) {
    if (!sql.isEmpty())
        ds->setSql(sql);
    d->order << ds;
    d->byName.insert(ds->name().toLower(), ds);
    if (atStart)
        d->atStart.insert(ds);
}

void TSQL::buildSettingsDatasets() {
    registerDataset(Q_settings, QStringLiteral("SELECT * FROM _settings"), true);
    Q_settings->setUpdateTable(QStringLiteral("_settings"), QStringLiteral("_ID"));
}

TSQL::~TSQL() {
    // Unlink details first, so closing a master re-runs nothing while the module goes away.
    for (Dataset* ds : d->order)
        ds->setMasterSource(nullptr);
    for (Dataset* ds : d->order) {
        // An exception must not leave a destructor, so a dataset that fails to close is passed
        // over and the others still get their turn.
        try {
            ds->close();
        } catch (const std::exception&) {
        }
    }
    // The connectionChanged handler uses d->search and d->clients, so the connection is ended
    // while both still exist.
    SQL_Connection->disconnect();
    delete StoredProc_;
    delete d->search;
    delete d->clients;
    delete d;
}

QList<Dataset*> TSQL::datasets() const {
    return d->order;
}
bool TSQL::openedAtStart(Dataset* ds) const {
    return d->atStart.contains(ds);
}
// Finds a dataset whatever the case of the name; an unknown name gives nullptr, which the caller
// has to check.
Dataset* TSQL::dataset(const QString& name) const {
    return d->byName.value(name.toLower(), nullptr);
}
MaterialSearch* TSQL::materialSearch() const {
    return d->search;
}
ClientSearch* TSQL::clientSearch() const {
    return d->clients;
}
ListFollower* TSQL::follower() const {
    return d->follower;
}

// Each `continue` starts the sequence again from the server and database names, because a recovery
// step may have changed them. The loop ends with everything open, with an error shown, or with the
// administration window closed without OK; in the last two cases DatabaseReady stays false.
void TSQL::DataModuleCreate() {
    DatabaseReady = false;
    ShopFiles::cleanUpInterruptedWork();
    for (;;) {
        try {
            SQL_Connection->setServer(ShopFiles::serverName());
            SQL_Connection->setDatabase(ShopFiles::databaseName());
            if (!SQL_Connection->hasDatabase())
                SQL_Connection->connect();
            Schema::upgrade(*SQL_Connection);
            Schema::ensureIndexes(*SQL_Connection);
            d->search->attach();
            d->clients->attach();
            if (Q_settings->isActive())
                Q_settings->close();
            Q_settings->open();
            if (!SQL_Connection->hasDatabase())
                SQL_Connection->connect();
            DatabaseReady = SetActiveQuery();
            return;
        } catch (const DbError& e) {
            // Only a missing instance or a database that cannot be opened has a recovery below.
            // Other database errors are shown and end the start-up.
            if (e.code() != DbError::InstanceMissing && e.code() != DbError::CannotOpenDatabase) {
                m_host->showError(e.displayText());
                return;
            }
            // Recovery has its own handlers: an error thrown by a repair step is shown and ends
            // the start-up instead of going round the loop again.
            try {
                if (e.code() == DbError::InstanceMissing) {
                    // A new machine gets a fresh shop; a lost data file is never replaced.
                    if (ShopFiles::firstStartNeeded()) {
                        ShopFiles::prepareFirstStart();
                        continue;
                    }
                    // No retry follows directly: with the instance recreated, control goes on to
                    // the data file check, which attaches the file if it is there.
                    RecreateLocalInstance();
                }
                // A shop on a server that cannot be reached (or wants a password) is not
                // silently traded for the file it was moved from.
                if (QFile::exists(AppPaths::dataFile()) && !ShopFiles::registeredOnServer()) {
                    AttachDatabaseFile();
                    continue;
                }
                // Reached when there is no data file to attach or the shop is registered on a
                // server, so the user has to choose. OK tries again with whatever was set up
                // there.
                if (m_host->showDatabaseAdministration())
                    continue;
                return;
            } catch (const DbError& e2) {
                m_host->showError(e2.displayText());
                return;
            } catch (const std::exception& e2) {
                m_host->showError(QStringLiteral("Exception сообщение ") +
                                  QString::fromUtf8(e2.what()));
                return;
            }
        } catch (const std::exception& e) {
            m_host->showError(QStringLiteral("Exception сообщение ") + QString::fromUtf8(e.what()));
            return;
        }
    }
}

void TSQL::DataModuleDestroy() {
    for (Dataset* ds : d->order)
        ds->close();
    SQL_Connection->disconnect();
}

void TSQL::SQL_Request(const QString& statement, const QVariantMap& params) {
    SQL_Connection->exec(statement, params);
}

// Opens what start-up needs on a connected database, upgrading first when the stored version is
// behind. It replaces the text of Q_Command, so a query a caller had set there is gone afterwards.
// Failure is reported by exception; the return value is true whenever it returns.
bool TSQL::SetActiveQuery() {
    Q_Command->close();
    Q_Command->setSql(QStringLiteral("select _ver from _settings"));
    Q_Command->open();
    const QVariant ver = Q_Command->fieldValue(QStringLiteral("_ver"));
    Q_Command->close();
    // An upgrade may add columns to _settings, and Q_settings selects *, so it is reopened to pick
    // them up.
    if (ver.isValid() && ver.toInt() < Schema::CurrentVersion) {
        Schema::upgrade(*SQL_Connection);
        Q_settings->close();
        Q_settings->open();
    }
    // A new connection handle (reconnect, restore) lacks the search functions and triggers.
    if (SQL_Connection->hasDatabase() && !d->search->isAttached())
        d->search->attach();
    if (SQL_Connection->hasDatabase() && !d->clients->isAttached())
        d->clients->attach();
    for (Dataset* ds : d->order) {
        // A dataset already open is left as it is, not read again; RefreshFull is the call that
        // re-reads.
        if (d->atStart.contains(ds) && !ds->isActive())
            ds->open();
    }
    return true;
}

// Re-reads the start-up datasets in registration order and opens those that are closed. Datasets
// opened later by a window are not touched.
void TSQL::RefreshFull() {
    for (Dataset* ds : d->order) {
        if (d->atStart.contains(ds))
            QueryCloseOpen(ds);
    }
}

QStringList TSQL::OFFDataBase() {
    QStringList refused;
    for (Dataset* ds : d->order) {
        if (!ds->isActive())
            continue;
        // A refusal is recorded by name and the loop goes on, so one dataset that cannot close
        // does not keep the rest open.
        try {
            ds->close();
        } catch (const std::exception&) {
            refused << ds->name();
        }
    }
    return refused;
}

void TSQL::QueryCloseOpen(Dataset* q) {
    if (q->isActive())
        q->refresh();
    else
        q->open();
}

// The query is run at once, because the rows on display still belong to the previous master.
void TSQL::SetMasterSource(Dataset* q, Dataset* master) {
    q->setMasterSource(master);
    QueryCloseOpen(q);
}

// Writes one field of the dataset's current row and posts it immediately, so the caller must have
// positioned the dataset first.
void TSQL::SetVisible(Dataset* ds, const QString& field, bool value) {
    ds->edit();
    ds->setFieldValue(field, value);
    ds->post();
}

// An empty result means either that the text matched as typed or that neither reading did; the
// caller tells them apart by whether Q_Materials is empty. Without a master the search covers the
// whole catalog, with Q_Catalog it stays with the current category.
QString TSQL::Quik_Fund(const QString& text) {
    Q_Materials->setMasterSource(d->searchAll ? nullptr : Q_Catalog);
    // One run per term, not a close and an open: a closed list in between would empty the
    // grid, its details and their scroll bars and fill them again on every keystroke.
    auto run = [this](const QString& term) {
        Q_Materials->setParam(QStringLiteral("str"), term);
        Q_Materials->open();
    };
    run(text);
    if (!Q_Materials->isEmpty())
        return QString();
    const QString other = KeyboardLayout::cyrillicOf(text);
    if (other.isEmpty())
        return QString();
    run(other);
    if (!Q_Materials->isEmpty())
        return other;
    // Nothing either way: the list, empty as the search for what was typed left it a moment
    // ago, stands for that text (a refresh searches it) without asking the database again.
    Q_Materials->setParam(QStringLiteral("str"), text);
    return QString();
}

// Only stores the choice; the master link of Q_Materials changes at the next Quik_Fund.
void TSQL::setSearchAll(bool on) {
    d->searchAll = on;
}

bool TSQL::searchAll() const {
    return d->searchAll;
}

// Sets the parameter without running the query, so the list on screen changes at its next run.
void TSQL::setSearchYo(bool on) {
    Q_Materials->setParam(QStringLiteral("yo"), on);
}

bool TSQL::searchYo() const {
    const QVariant yo = Q_Materials->param(QStringLiteral("yo"));
    // A parameter nobody has set yet is invalid and counts as switched on.
    return !yo.isValid() || yo.toBool();
}

// Adding at once is the default: a closed or empty settings dataset, a missing column and a NULL
// all give true, and only a stored false value makes the scanner ask.
bool TSQL::scanAddsAtOnce() const {
    if (!Q_settings->isActive() || Q_settings->isEmpty() ||
        !Q_settings->hasField(QStringLiteral("_ScanAdd")))
        return true;
    const QVariant v = Q_settings->fieldValue(QStringLiteral("_ScanAdd"));
    return v.isNull() || v.toBool();
}

// The material goes to the temporary order in CurrentTempId, so the active tab must have set it
// before. The order's lines are then re-read to show the result.
void TSQL::AddProduct(int materialId, double count) {
    call(QStringLiteral("AddMaterial"), {{QStringLiteral("_product_id"), materialId},
                                         {QStringLiteral("_temp_id"), CurrentTempId},
                                         {QStringLiteral("_count"), count}});
    QueryCloseOpen(Q_Order_Materials);
}

// First half of a two-step call: parameters are set on StoredProc_ between this and ProcExeRun.
// The component is shared, so another ProcExeSet in between would change which procedure runs.
void TSQL::ProcExeSet(const QString& procName) {
    StoredProc_->setStoredProcName(procName);
    StoredProc_->prepare();
}

void TSQL::ProcExeRun() {
    StoredProc_->execProc();
}

// Goes straight to the registry and leaves StoredProc_ alone, so a procedure prepared there is not
// disturbed. Result sets after the first are dropped, and a procedure that returns none gives an
// empty set.
ProcResultSet TSQL::call(const QString& procName, const QVariantMap& args) {
    ProcArgs a;
    for (auto it = args.cbegin(); it != args.cend(); ++it)
        a.set(it.key(), it.value());
    const QVector<ProcResultSet> sets = shopProcedures().call(*SQL_Connection, procName, a);
    return sets.isEmpty() ? ProcResultSet() : sets.first();
}

QString TSQL::GetImageName(const QByteArray& picture) {
    return Photos::imageName(picture);
}

void TSQL::ClearDB() {
    ProcExeSet(QStringLiteral("clearDB"));
    const QStringList params = StoredProc_->paramNames();
    // The procedure's first parameter, if it has one, receives the database name.
    if (!params.isEmpty())
        StoredProc_->setParam(params.first(), ShopFiles::databaseName());
    // Every material goes: re-summing the sales of each one through the triggers would take
    // minutes on a big shop, and so would dropping the search index row by row; the wholesale
    // sums and the index are made afresh once instead.
    SQL_Connection->bulkTransaction([this] {
        d->search->bulkWrite([this] {
            Schema::withoutSaleSumTriggers(
                *SQL_Connection, [this] { StoredProc_->execProc(); },
                Schema::BulkWrite::AllMaterialsGone);
        });
    });
    // The temporary order this id named went with the data. An exception above skips this line and
    // keeps the id.
    CurrentTempId = 0;
}

// The name ends up inside the SQL text, where it cannot be bound as a parameter, so it must match
// an entry of the clearable list. The list's own spelling is used from there on: " _materials "
// becomes "_MATERIALS".
void TSQL::TruncateTable(const QString& table) {
    QString canonical;
    for (const QString& t : Schema::clearableTables()) {
        if (t.compare(table.trimmed(), Qt::CaseInsensitive) == 0)
            canonical = t;
    }
    if (canonical.isEmpty())
        throw DbError(QStringLiteral("Очистка таблицы \"") + table +
                      QStringLiteral("\" не допускается."));
    auto truncate = [&] {
        for (const QString& st :
             SqlDialect::truncateStatements(canonical, SQL_Connection->engine()))
            SQL_Request(st);
    };
    // Emptying the lines (or the materials) row by row through the per-sale sums' triggers would
    // take seconds on a big shop; the sums are made afresh from what is left instead.
    if (canonical == QLatin1String("_ORDERS_MATERIALS") ||
        canonical == QLatin1String("_MATERIALS")) {
        Schema::withoutSaleSumTriggers(*SQL_Connection, truncate);
        return;
    }
    // Clearing can take several statements, and the transaction keeps them together: a failure in
    // a later one also undoes the deleted rows.
    DbConnection::Transaction t(*SQL_Connection);
    truncate();
    t.commit();
}

QString TSQL::CreateBackup() {
    return ShopFiles::createBackup(*SQL_Connection);
}

QString TSQL::CreateTimedBackup() {
    return ShopFiles::createTimedBackup(*SQL_Connection);
}

// The restored file must pass start-up on this connection (upgrade, upkeep, the search, every
// dataset opened at start) before the previous file is let go; a failure closes the datasets
// again and the previous file comes back.
void TSQL::RestoreBackup(const QString& backupFile, const std::function<void()>& beforeSwap) {
    ShopFiles::restoreBackup(
        *SQL_Connection, backupFile,
        [&] {
            if (beforeSwap)
                beforeSwap();
            else
                OFFDataBase();
        },
        [this] {
            try {
                Schema::upgrade(*SQL_Connection);
                Schema::ensureIndexes(*SQL_Connection);
                // Rows read from the previous file must not survive the swap. Once closed,
                // Q_settings is opened again by SetActiveQuery with the other start-up datasets.
                if (Q_settings->isActive())
                    Q_settings->close();
                SetActiveQuery();
            } catch (...) {
                OFFDataBase();
                // Rethrowing tells ShopFiles::restoreBackup that the new file did not pass.
                throw;
            }
        });
}

void TSQL::RecreateLocalInstance() {
    ShopFiles::recreateLocalInstance();
}

void TSQL::AttachDatabaseFile() {
    ShopFiles::attachDatabaseFile(*SQL_Connection);
}

void TSQL::Q_EditMaterials_IMAGEChange() {
    if (!ImageAssigned)
        return;
    // The flag covers a single change. It is lowered before the writes below, so a further change
    // they might raise returns at the top.
    ImageAssigned = false;
    const QString name =
        GetImageName(Q_EditMaterials->fieldValue(QStringLiteral("_IMAGE")).toByteArray());
    const QVariant id = Q_EditMaterials->fieldValue(QStringLiteral("_ID"));
    // A row not yet inserted has no id and nothing to update; its name then travels in the edit
    // buffer.
    if (!id.isNull())
        SQL_Request(QStringLiteral("UPDATE _MATERIALS SET _IMAGE_NAME = :name WHERE _ID = :id"),
                    {{QStringLiteral("name"), name}, {QStringLiteral("id"), id}});
    // While the picture is still in the edit buffer the name goes with it on post; a stored
    // picture is re-read with its new name.
    if (Q_EditMaterials->state() == Dataset::State::Browse)
        Q_EditMaterials->refreshRecord();
    else
        Q_EditMaterials->setFieldValue(QStringLiteral("_IMAGE_NAME"), name);
}
