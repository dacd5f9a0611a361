#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>

#include "data/InstanceConnection.h"
#include "db/Dataset.h"
#include "db/StoredProc.h"

class ClientSearch;
class ListFollower;
class MaterialSearch;

// The one data module: the connection, every shared dataset, the stored-procedure component and
// the operations many windows use. Windows receive it by reference from start-up. The data layer
// shows nothing itself: where creation must ask the user (the administration window) or report
// an error, it calls the Host the application installed; every other operation throws DbError
// or returns what the window is to show. The datasets of each subsystem are defined in their
// own file (Datasets*.cpp).
class TSQL : public QObject {
    Q_OBJECT
public:
    // What the data layer may ask of the application: the administration window (creation's
    // recovery) and the standard error box (creation failed for good).
    class Host {
    public:
        virtual ~Host() = default;
        // Shows the database administration window modally; true when it closed with OK.
        virtual bool showDatabaseAdministration() = 0;
        // Shows the standard error box (caption "Ошибка") with this text.
        virtual void showError(const QString& text) = 0;
    };

    // What reading an order file did: the messages for the user, in order, and, for a JSON
    // order, the customer's phone and address for the checkout dialog.
    // Order files are a few lines: anything beyond this is refused unread.
    static constexpr qint64 MaxOrderFileBytes = 16LL * 1024 * 1024;
    struct OrderFileResult {
        struct Message {
            QString text;
            QString caption; // empty: a plain message
            bool error = false;
        };
        QList<Message> messages;
        int linesAdded = 0;
        bool hasAddress = false;
        QString address;
    };

    explicit TSQL(Host* host, QObject* parent = nullptr);
    ~TSQL() override;

    // The state of the session on this shop. It lives in the module rather than beside it, so
    // that two shops (two counters, two test shops) can be open in one process.
    int CurrentTempId = 0;      // temporary order of the active tab (kept by the order area)
    int LastSaleID = 0;         // sale recorded by the last checkout (the order editor works on it)
    bool DatabaseReady = false; // written by creation, read by start-up
    bool ImageAssigned = false; // raised by the materials editor when it puts a picture in

    // Creation sequence with recovery (connect, upgrade, open). Construction connects nothing:
    // start-up runs this once the administration window exists, so that recovery can show it.
    void DataModuleCreate();
    void DataModuleDestroy();

    // --- components ---
    InstanceConnection* const SQL_Connection;
    StoredProc* const StoredProc_; // `StoredProc` of the module
    Dataset* const Q_Command;      // free query: set the text, open

    Dataset* const Q_Catalog;
    Dataset* const Q_Materials;
    Dataset* const Q_ArrivalTable;
    Dataset* const Q_OrderList;
    Dataset* const Q_Order_Materials;
    Dataset* const Q_Edit_Order;
    Dataset* const Q_Sales;
    Dataset* const Q_Sale_Material;
    Dataset* const Q_Orders_Materials;
    Dataset* const Q_Sale;
    Dataset* const Q_Clients;         // the clients window's list; its purchases follow it
    Dataset* const Q_CheckoutClients; // the checkout's client list, searched on its own
    Dataset* const Q_Client_Sales;
    Dataset* const Q_Debtors;
    Dataset* const Q_Debtors_2;
    Dataset* const Q_Sale_Payments;   // the payments of the current debt of Q_Debtors_2
    Dataset* const Q_Client_Payments; // the payments of the current client of Q_Clients
    Dataset* const Q_EditMaterials;
    Dataset* const Q_CatalogEditMaterials;
    Dataset* const Q_Catalog1;
    Dataset* const Q_Dimensions;
    Dataset* const Q_Dimensions2;
    Dataset* const Q_A_P_CTLG;
    Dataset* const Q_A_P_Dim;
    Dataset* const Q_settings;
    Dataset* const Q_Images;
    Dataset* const Q_Export_Price_Ostatok;
    Dataset* const Q_Import_Materials;
    Dataset* const Q_Catalog_API;
    Dataset* const Q_Materials_API;
    Dataset* const Q_Sync;

    // Runs a statement without result (the module's `SQL_Request`), with bound parameters.
    void SQL_Request(const QString& statement, const QVariantMap& params = {});

    // The catalog's shared insert commands: the editors, the workbook and .jsn imports and the
    // server synchronisation all add rows through these, so that they agree on defaults.
    // Parameters are taken by name; one left out is NULL unless a default is named here.
    // Booleans are stored as 0/1. Each returns the new row's id.
    // SQL_INSERT_IMPORT: one _MATERIALS row (_ART, _ACTIVE = true, _ID_PARENT, _NAME,
    // _DESCRIPTION, _ID_DIMENSION, _PRICE_OPT_H, _PRICE_OPT_V, _PRICE_ROZN, _COUNT = 0,
    // _IMAGE_NAME, _IMAGE); `_ID`, when given, keeps the file's id for the material.
    qint64 SQL_INSERT_IMPORT(const QVariantMap& params);
    // SQL_INSERT_CATALOG: one _CATALOG row (_ID_PARENT, _NAME, _ACTIVE = false); `_ID`, when
    // given, keeps the file's id for the category.
    qint64 SQL_INSERT_CATALOG(const QVariantMap& params);
    // SQL_INSERT_MAT_API: one _TEMP_MAT row of the counter's staged list (_ART = 0, _ID_PARENT,
    // _NAME, _DESCRIPTION, _DIMENSION, _ACTIVE, _IMAGE: the photo's file name).
    qint64 SQL_INSERT_MAT_API(const QVariantMap& params);

    // --- operations ---
    bool SetActiveQuery();
    void RefreshFull();
    // Closes every open dataset; returns the names of those that refused to close.
    QStringList OFFDataBase();
    void QueryCloseOpen(Dataset* q);
    void SetMasterSource(Dataset* q, Dataset* master);
    void SetVisible(Dataset* ds, const QString& field, bool value);
    // Runs the catalog search for `text`. A text typed in the Latin layout by mistake that finds
    // nothing is searched again as the Russian layout reads the same keys; the text actually
    // searched is returned then ("цемент" for "wtvtyn"), else an empty string.
    QString Quik_Fund(const QString& text);
    // "Поиск по всем" of the catalog browser: the search ignores the category tree.
    void setSearchAll(bool on);
    bool searchAll() const;
    // "ё = е" beside it: the catalog search takes ё and е for one letter (on unless switched off).
    void setSearchYo(bool on);
    bool searchYo() const;
    // The scanner setting of the settings row: a scanned code adds its material at once with
    // quantity 1 (true, also when the row lacks the column), or asks the quantity first.
    bool scanAddsAtOnce() const;
    void AddProduct(int materialId, double count);
    void ProcExeSet(const QString& procName);
    void ProcExeRun();
    // Runs a procedure in one step: the arguments by parameter name; the first result set.
    ProcResultSet call(const QString& procName, const QVariantMap& args = {});
    static QString GetImageName(const QByteArray& picture);

    // --- the edit buffer of a sale (Q_Edit_Order over _order_edit) ---
    // Adds `count` of a catalog material to the sale being edited: to its line when the buffer
    // has one, otherwise as a new line at the material's retail price (shop and client price)
    // in the material's unit. The stock is taken at once, relatively, in the same transaction
    // as the line and its bookkeeping. A count that would take the line below 0 is refused
    // (DbError). Q_Edit_Order and Q_Materials are re-read, the buffer on the added line.
    void AddToEditBuffer(int saleId, int materialId, double count);
    // Appends an other-goods line (material 0, count 1, prices 0, unit 1) named `name`;
    // `tempId` 0 leaves _TEMP_ID empty. Q_Edit_Order is re-read and stands on the new line.
    void AddOtherGoodsLine(int saleId, const QString& name, int tempId = 0);
    void ClearDB();
    void TruncateTable(const QString& table);
    OrderFileResult LoadOrderFromFile(const QString& fileName);
    void SaveOrderToFile(const QString& fileName);
    QString CreateBackup();
    // A copy of the database under the time of now in the backup folder (ShopFiles::
    // createTimedBackup): the way back before a restore or an import replaces what is there.
    QString CreateTimedBackup();
    // `beforeSwap` runs once the chosen file has passed every check, right before the files are
    // swapped; it closes the datasets (OFFDataBase, as the administration window's disconnect
    // does). Without it they are closed here.
    void RestoreBackup(const QString& backupFile, const std::function<void()>& beforeSwap = {});
    void RecreateLocalInstance();
    void AttachDatabaseFile();

    // Change of Q_EditMaterials._IMAGE: names the picture while ImageAssigned is raised.
    void Q_EditMaterials_IMAGEChange();

    // Datasets in creation order, and whether each is opened at start (Tag 0).
    QList<Dataset*> datasets() const;
    bool openedAtStart(Dataset* ds) const;
    Dataset* dataset(const QString& name) const;

    // The catalog search behind Q_Materials.
    MaterialSearch* materialSearch() const;
    // The client search behind Q_Clients and Q_CheckoutClients.
    ClientSearch* clientSearch() const;
    // What keeps the shared lists (stock, prices, the catalog, the journal, clients, debts,
    // arrivals) in step with the other counters' writes on a server.
    ListFollower* follower() const;

signals:
    // After every post of Q_Sales (`Q_SalesAfterPost`): the sales journal makes its address
    // column read-only again.
    void salesPosted();

private:
    QHash<qint64, int> firstMaterialByArticle(const QSet<qint64>& articles);
    Dataset* createDataset(const QString& name);
    // Takes a dataset into the module's component order; `atStart`: opened by SetActiveQuery.
    void registerDataset(Dataset* ds, const QString& sql, bool atStart);
    // The datasets of each subsystem, in component order (one file each).
    void buildCatalogBrowserDatasets();
    void buildOrderDatasets();
    void buildSalesDatasets();
    void buildClientDatasets();
    void buildCatalogEditorDatasets();
    void buildSettingsDatasets();
    void buildExchangeDatasets();

    struct Private;
    Private* d;
    Host* m_host;
};
