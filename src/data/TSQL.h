#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <functional>

#include "data/Dataset.h"
#include "data/DbConnection.h"
#include "data/StoredProc.h"

class MaterialSearch;

// Process-wide values kept beside the data module.
extern int CurrentTempId;  // temporary order of the active tab (owned by the order area)
extern bool DatabaseReady; // written by creation, read by start-up
extern bool ImageAssigned; // raised by the materials editor when it puts a picture in

// The one data module: the connection, every shared dataset, the stored-procedure component and
// the operations many windows use. The data layer shows nothing itself: where creation must ask
// the user (the administration window) or report an error, it calls the Host the application
// installed.
class TSQL : public QObject {
    Q_OBJECT
public:
    class Host {
    public:
        virtual ~Host() = default;
        // Shows the database administration window modally; true when it closed with OK.
        virtual bool showDatabaseAdministration() = 0;
        // Shows the standard error box (caption "Ошибка") with this text.
        virtual void showError(const QString& text) = 0;
        // Shows a plain message (OFFDataBase reports a query that refuses to close).
        virtual void showMessage(const QString& text) = 0;
        // Whether the "Поиск по всем" check box of the main window is ticked (Quik_Fund).
        virtual bool searchAllTicked() const = 0;
        // Order-file reading reports lines and articles it could not use (Part of the order
        // files flow); error=true uses the error icon and the given caption, otherwise a plain
        // message.
        virtual void orderFileMessage(const QString& text, const QString& caption, bool error) {
            Q_UNUSED(text)
            Q_UNUSED(caption)
            Q_UNUSED(error)
        }
        // A JSON order carries the customer's phone and address for the checkout dialog.
        virtual void setCheckoutAddress(const QString& text) { Q_UNUSED(text) }
    };

    explicit TSQL(Host* host, QObject* parent = nullptr);
    ~TSQL() override;

    // Creation sequence with recovery (connect, upgrade, open). Called by the constructor's
    // owner right after construction so that a failure can be reported through the host.
    void DataModuleCreate();
    void DataModuleDestroy();

    // --- components ---
    DbConnection* SQL_Connection;
    StoredProc* StoredProc_; // `StoredProc` of the module
    Dataset* Q_Command;      // free query: set the text, open

    Dataset* Q_Catalog;
    Dataset* Q_Materials;
    Dataset* Q_ArrivalTable;
    Dataset* Q_OrderList;
    Dataset* Q_Order_Materials;
    Dataset* Q_Edit_Order;
    Dataset* Q_Sales;
    Dataset* Q_Sale_Material;
    Dataset* Q_Orders_Materials;
    Dataset* Q_Sale;
    Dataset* Q_Clients;
    Dataset* Q_Client_Sales;
    Dataset* Q_Debtors;
    Dataset* Q_Debtors_2;
    Dataset* Q_EditMaterials;
    Dataset* Q_CatalogEditMaterials;
    Dataset* Q_Catalog1;
    Dataset* Q_Dimensions;
    Dataset* Q_Dimensions2;
    Dataset* Q_A_P_CTLG;
    Dataset* Q_A_P_Dim;
    Dataset* Q_settings;
    Dataset* Q_Images;
    Dataset* Q_Export_Price_Ostatok;
    Dataset* Q_Import_Materials;
    Dataset* Q_Catalog_API;
    Dataset* Q_Materials_API;
    Dataset* Q_Sync;

    // Runs a statement without result (the module's `SQL_Request`), with bound parameters.
    void SQL_Request(const QString& statement, const QVariantMap& params = {});

    // --- operations ---
    bool SetActiveQuery();
    void RefreshFull();
    void OFFDataBase();
    void QueryCloseOpen(Dataset* q);
    void SetMasterSource(Dataset* q, Dataset* master);
    void SetVisible(Dataset* ds, const QString& field, bool value);
    void Quik_Fund(const QString& text);
    void AddProduct(int materialId, double count);
    void ProcExeSet(const QString& procName);
    void ProcExeRun();
    static QString GetImageName(const QByteArray& picture);
    void ClearDB();
    void TruncateTable(const QString& table);
    void LoadOrderFromFile(const QString& fileName);
    void SaveOrderToFile(const QString& fileName);
    QString CreateBackup();
    // `beforeSwap` runs once the chosen file has passed every check, right before the files are
    // swapped (the datasets are closed by then).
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

signals:
    // After every post of Q_Sales (`Q_SalesAfterPost`): the sales journal makes its address
    // column read-only again.
    void salesPosted();

private:
    struct Private;
    Private* d;
    Host* m_host;
};

// The process-wide data module.
extern TSQL* SQL;
