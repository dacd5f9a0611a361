#pragma once

#include "data/Clients.h"

#include <functional>

class CatalogBrowser;
class CurrentOrders;
class QWidget;
class TFormEditOrder;
class TFormEditSale;
class TFormAddClient;
class TFormClients;
class TFormDebtorList;
class TFormDayTotals;
class TFormDebtors;
class TFormSalesClients;
class TFormAddProduct;
class TFormEditMaterials;
class TFormImport;
class JsonExchange;
class TFormMain;
class TFormPrinters;
class TFormReport;
class TFormSaveOrder;
class TFormSaleMaterial;
class TFormSales;
class TFormArrivals;
class TFormCalculator;
class TFormCatalogEditor;
class TFormEdIzm;
class TFormSelectMaterialArrival;
class TFormSelectMatExport;
class TFormDBUtils;
class TFormFlash;
class TFormImage;
class TSQL;
class TFormSync;
class TFormAPISettings;

// The one place that knows how the windows call each other. A window never includes a sibling
// window: it offers hooks (std::function setters) or signals, or watches the shared datasets,
// and the calls across windows are installed here.
namespace Composition {

// The windows of the program, each created once by start-up (which owns them) and handed to
// the calls below; a window itself never sees this.
struct Windows {
    TFormFlash* FormFlash = nullptr;
    TFormMain* FormMain = nullptr;
    TFormDBUtils* FormDBUtils = nullptr;
    JsonExchange* FormJsonExchange = nullptr;
    TFormCalculator* FormCalculator = nullptr;
    TFormSelectMatExport* FormSelectMatExport = nullptr;
    TFormEdIzm* FormEdIzm = nullptr;
    TFormImage* FormImage = nullptr;
    TFormSaleMaterial* FormSaleMaterial = nullptr;
    TFormDebtorList* FormDebtorList = nullptr;
    TFormPrinters* FormPrinters = nullptr;
    TFormEditSale* FormEditSale = nullptr;
    TFormAddProduct* FormAddProduct = nullptr;
    TFormSaveOrder* FormSaveOrder = nullptr;
    TFormEditOrder* FormEditOrder = nullptr;
    TFormReport* FormReport = nullptr;
    TFormClients* FormClients = nullptr;
    TFormEditMaterials* FormEditMaterials = nullptr;
    TFormSales* FormSales = nullptr;
    TFormDebtors* FormDebtors = nullptr;
    TFormImport* FormImport = nullptr;
    TFormAddClient* FormAddClient = nullptr;
    TFormSalesClients* FormSalesClients = nullptr;
    TFormCatalogEditor* FormCatalogEditor = nullptr;
    TFormSync* FormSync = nullptr;
    TFormAPISettings* FormAPISettings = nullptr;
    TFormSelectMaterialArrival* FormSelectMaterialArrival = nullptr;
    TFormArrivals* FormArrivals = nullptr;
    TFormDayTotals* FormDayTotals = nullptr;
};

// The splash of start-up: shown when the main window is created, closed and freed once the
// main window is on screen.
void connectSplash(TFormMain& main, Windows& windows);

// The photo viewer of the catalog browser: sized for the picture and the desktop, centred.
void connectPhotoViewer(CatalogBrowser& catalog, TFormImage& viewer);

// The main window's two panels: Enter or a double click in the catalog adds the material to the
// current order, which then gives the keyboard back to the search box.
void connectMainPanels(CatalogBrowser& catalog, CurrentOrders& orders);

// The two editors of the edit buffer. The order editor's "Изменить" opens the sale editor; the
// sale editor's share of the keyboard hook is the catalog browser's; closing the order editor
// gives the keyboard back to the catalog search; after the sale editor (whose search runs on the
// same materials list) the main window's search is in force again. The buffer holds one sale, so
// the open order editor is closed (its edits written back) before the sale editor refills the
// buffer and before the main window closes.
void connectEditors(QWidget& mainWindow, CatalogBrowser& catalog, TFormEditOrder& orderEditor,
                    TFormEditSale& saleEditor);

// What must run before anything refills the edit buffer (the checkout's SaveOrder): the open
// order editor is closed the normal way. False when it could not write its sale back.
bool closeOrderEditorBeforeRefill(TFormEditOrder& orderEditor);

// Checkout: "Сохранить" of the order area shows the checkout dialog ("Оплата" preset); after a
// sale the dialog drops the order (RemoveList); its add-client button shows the client dialog;
// a checkout given up gives the keyboard back to the catalog search. The order editor the dialog
// shows after a sale is installed with TFormSaveOrder::setShowOrderEditorHandler.
void connectCheckout(CatalogBrowser& catalog, CurrentOrders& orders, TFormSaveOrder& checkout,
                     TFormAddClient& addClient);
// The same for the main window, whose JSON order files also hand their address to the dialog.
void connectCheckout(TFormMain& main, TFormSaveOrder& checkout, TFormAddClient& addClient);

// The main window takes the keyboard back into the catalog search (after the order editor, or
// any window opened from the counter, has closed).
void keyboardBackToCatalog(CatalogBrowser& catalog);

// The checkout and the order editor share the edit buffer: before a sale refills it the open
// order editor closes the normal way (a failed write-back stops the sale); after a sale the
// order editor opens on it; closing the order editor resets the checkout dialog.
void connectCheckoutToEditors(TSQL& sql, TFormSaveOrder& checkout, TFormEditOrder& orderEditor);

// The main window reaches the administration window (windows.FormDBUtils, when it exists by
// then): the ribbon's "Работа с БД" and the daily backup of the show handler.
void connectAdministration(TFormMain& window, const Windows& windows);

// Clients and debts: the ribbon's "Просмотр" (tab "Клиенты") and "Задолженности" show their
// list windows; the clients window adds and edits through the shared client dialog and shows a
// client's purchases; the debtors window shows a debtor's debts; the purchases window's
// warehouse column follows the ribbon option "Склады". The sale documents the purchases and the
// debts open are installed with setOpenSaleDocument of each window.
// The clients window's use of the shared client dialog: caption and fields set, shown modally,
// the fields read back after "Сохранить".
std::function<bool(const QString& caption, Clients::Fields* fields)>
clientDialog(TFormAddClient& addClient);
void connectClients(TFormMain& main, TFormClients& clients, TFormSalesClients& purchases,
                    TFormAddClient& addClient, TFormDebtors& debtors, TFormDebtorList& debts);
// The one opener of a sale's document serves a purchase and a debt alike (double click).
void connectClientDocuments(TFormSalesClients& purchases, TFormDebtorList& debts,
                            const std::function<void(int saleId)>& openSale);
// The sales journal and the sale document. A double click in the journal opens the document;
// the document's "Редактор" runs the sale editor, and the order editor's "Изменить" goes
// through the document's opener as well; an estimate moved back into an order gets a new first
// order tab and becomes the current order, the checkout takes its client and address, and the
// journal closes.
void connectSaleDocument(CurrentOrders& orders, TFormSales& journal, TFormSaleMaterial& document,
                         TFormEditSale& saleEditor, TFormEditOrder& orderEditor,
                         TFormSaveOrder& checkout);
// The main window's share: the ribbon's "Продажи" and the warehouse option.
void connectSalesJournal(TFormMain& main, TFormSales& journal);
// The catalog's tools on the ribbon: "Приходы" shows the arrivals journal modally, whose "Новый"
// shows the material picker and books its list once it closes with OK; "Калькулятор" shows the
// calculator modelessly (brought to the front when it is already showing).
void connectCatalogTools(TFormMain& main, TFormArrivals& arrivals,
                         TFormSelectMaterialArrival& picker, TFormCalculator& calculator);
// The materials editor and the new-product dialog: the ribbon's "Редактор материалов" opens the
// editor (only maximises it when it shows already); the options of the settings group show and
// hide its price and stock columns as they do the catalog's; the new-product buttons of the
// main window and of the editor show the dialog modally.
void connectMaterialsEditor(TFormMain& main, TFormEditMaterials& editor,
                            TFormAddProduct& addProduct);
// The new-product dialog's "Единицы измерения" and "Редактор" open the units and catalog editors
// modally.
void connectNewProductEditors(TFormAddProduct& addProduct, TFormEdIzm& units,
                              TFormCatalogEditor& catalogEditor);
// The ribbon's catalog exchange: "Загрузить" asks for a workbook and shows the import window on
// it (the main window's photo hidden meanwhile, a fresh order and its tab once the old orders
// were cleared); "Экспорт данных" and "Импорт данных" run the JSON exchange.
void connectImportExchange(TFormMain& main, TFormImport& import, JsonExchange& json);

// Printing: the ribbon's "Настройка принтеров" and the report window's "Выбрать по умолчанию"
// open the printer settings; the print buttons of the two editors open the report window on
// the edit buffer.
void connectPrinting(TFormMain& main, TFormReport& report, TFormPrinters& printers,
                     TFormEditOrder& orderEditor, TFormEditSale& saleEditor);
// The order editor's receipts show the cash handed over at the checkout of its sale and the
// change (installed after connectPrinting, whose plain printing it replaces for that window).
void connectCashReceipt(const TFormSaveOrder& checkout, TFormEditOrder& orderEditor,
                        TFormReport& report);

// The sale document's four print buttons print through the report window as the editors' do.
void connectSaleDocumentPrinting(TFormSaleMaterial& document, TFormReport& report);

// The ribbon's "Итоги дня" shows the day's totals on today; their "Печать" shows the receipt in
// the report window (receipt printer or PDF).
void connectDayTotals(TFormMain& main, TFormDayTotals& totals, TFormReport& report);

// The Excel outputs: the ribbon's "Сохранить в Excel" (the current order's invoice after the
// checkout dialog's confirmation use), "Прайс лист" and "Остатки" (the section picker), and the
// order editor's invoice, which takes its delivery details from the checkout dialog.
void connectExcel(TSQL& sql, TFormMain& main, TFormSaveOrder& checkout, TFormEditOrder& orderEditor,
                  TFormSelectMatExport& picker);

// The sale document's "Excel": the invoice of the journal's current sale, in the shop's or the
// client's figures as the user answers.
void connectSaleDocumentExcel(TSQL& sql, TFormSaleMaterial& document);
// The catalog server: the ribbon's "Сервер API" opens the API settings window, which clears the
// address when the exchange is switched off while the main window shows. `syncButtons` enables
// or disables the catalog windows' sync buttons with the setting (at once with the stored one);
// those buttons start a run with TFormSync::runMode (0 = categories, 2 = full).
void connectSync(TFormMain& main, TFormSync& sync, TFormAPISettings& settings,
                 std::function<void(bool)> syncButtons = {});
// The catalog windows' sync buttons: the materials editor runs the full mode, the catalog
// editor the categories; returns the switch of both buttons for connectSync.
std::function<void(bool)> connectCatalogSync(TFormSync& sync, TFormEditMaterials& editor,
                                             TFormCatalogEditor& catalogEditor);

// The report window's "Excel": the previewed sale as a sale document.
void connectReportExcel(TSQL& sql, TFormReport& report);

// The lists that follow the other counters' writes wait while a dialog is open over the window
// that shows them (it may act on their current record) and while a cell editor of their grid
// is open.
void holdFollowingWhileEditing(TSQL& sql);

} // namespace Composition
