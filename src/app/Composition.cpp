/*
 * Joins the windows and panels by installing lambdas in them: an action in one calls a method of
 * another, and answers come back as return values or through output pointers. The lambdas mostly
 * capture their windows by reference, so those windows have to live for as long as a handler can
 * still run. Ribbon buttons are connected and enabled together. The order of the calls matters
 * where two functions set the same handler: connectEditors and connectSaleDocument both set the
 * order editor's sale opening, connectPrinting and connectCashReceipt both set its printing.
 * Functions that use the catalog or the orders panel call BuildPanels first or check for null.
 */
#include "app/Composition.h"

#include "app/CatalogBrowser.h"
#include "app/CurrentOrders.h"
#include "app/MainRibbon.h"
#include "app/MainSettings.h"
#include "app/TFormDBUtils.h"
#include "app/TFormFlash.h"
#include "app/TFormMain.h"
#include "catalog/TFormAddProduct.h"
#include "catalog/TFormArrivals.h"
#include "catalog/TFormCalculator.h"
#include "catalog/TFormCatalogEditor.h"
#include "catalog/TFormEdIzm.h"
#include "catalog/TFormEditMaterials.h"
#include "catalog/TFormImage.h"
#include "catalog/TFormSelectMaterialArrival.h"
#include "data/ListFollower.h"
#include "data/TSQL.h"
#include "db/DatasetModel.h"
#include "db/DbError.h"
#include "exchange/JsonExchange.h"
#include "exchange/TFormAPISettings.h"
#include "exchange/TFormImport.h"
#include "exchange/TFormSync.h"
#include "print/ExcelInvoice.h"
#include "print/ExcelLists.h"
#include "print/TFormPrinters.h"
#include "print/TFormReport.h"
#include "print/TFormSelectMatExport.h"
#include "sales/TFormAddClient.h"
#include "sales/TFormClients.h"
#include "sales/TFormDayTotals.h"
#include "sales/TFormDebtorList.h"
#include "sales/TFormDebtors.h"
#include "sales/TFormEditOrder.h"
#include "sales/TFormEditSale.h"
#include "sales/TFormSaleMaterial.h"
#include "sales/TFormSales.h"
#include "sales/TFormSalesClients.h"
#include "sales/TFormSaveOrder.h"
#include "widgets/Dialogs.h"
#include "widgets/Guard.h"
#include "widgets/PhotoView.h"

#include <QAbstractItemView>
#include <QAbstractProxyModel>
#include <QApplication>
#include <QCloseEvent>
#include <QObject>
#include <QPushButton>
#include <QToolButton>
#include <QWidget>
#include <memory>

namespace {

// Closes the order editor before the main window goes; a failed write-back keeps both open.
class MainCloseFilter : public QObject {
public:
    // The main window becomes the parent, so it deletes the filter, and parent() later tells which
    // window is watched. The editor is held by reference and has to exist whenever the main window
    // receives a close event.
    MainCloseFilter(QWidget& main, TFormEditOrder& editor) : QObject(&main), m_editor(editor) {
        main.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The order of the tests matters: closeIfOpen acts on the editor, so it may run only once
        // the event is known to be a close of the main window itself.
        if (event->type() == QEvent::Close && watched == parent() && !m_editor.closeIfOpen()) {
            // A close event starts out accepted. Returning true alone would keep it from the
            // window but still let Qt close it; ignore() is what refuses the close.
            event->ignore();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    TFormEditOrder& m_editor;
};

} // namespace

namespace Composition {

void connectMainPanels(CatalogBrowser& catalog, CurrentOrders& orders) {
    // Together with the handler at the end this makes a loop: the catalog adds a material to the
    // order, and the order then puts the focus back into the search box, ready for the next one.
    catalog.setAddMaterialHandler([&orders] { orders.AddCurrentMaterial(); });
    catalog.setScanHandler([&orders](int material, bool askQuantity) {
        orders.AddScannedMaterial(material, askQuantity);
    });
    orders.setMaterialAddedHandler([&catalog] { catalog.focusSearch(); });
}

void connectEditors(QWidget& mainWindow, CatalogBrowser& catalog, TFormEditOrder& orderEditor,
                    TFormEditSale& saleEditor) {
    // The result has to be passed on, because it decides whether the catalog still applies its own
    // key rules.
    catalog.setSaleEditorKeyHook([&saleEditor](QObject* receiver, QKeyEvent* key) {
        return saleEditor.handleKey(receiver, key);
    });
    orderEditor.setKeyboardBack([&mainWindow, &catalog] {
        // The window is activated before the focus is set, since a focused widget in an inactive
        // window receives no typing.
        mainWindow.activateWindow();
        keyboardBackToCatalog(catalog);
    });
    orderEditor.setEditSale([&saleEditor](int saleId) { saleEditor.EditSale(saleId, true); });
    // The sale editor gets false when the order editor could not be closed, so it can tell that
    // the buffer is still in use.
    saleEditor.setBeforeBufferRefill(
        [&orderEditor] { return closeOrderEditorBeforeRefill(orderEditor); });
    // Calls the handler of the search text directly, although the text itself has not changed.
    saleEditor.setCatalogBack([&catalog] { catalog.cxTextEdit1PropertiesChange(); });
    // No pointer is kept, because the filter belongs to the main window.
    new MainCloseFilter(mainWindow, orderEditor);
}

bool closeOrderEditorBeforeRefill(TFormEditOrder& orderEditor) {
    // False means that the editor is still open. A caller must then leave the buffer alone; the
    // checkout, for example, gives up the new sale.
    return orderEditor.closeIfOpen();
}

void connectCheckout(CatalogBrowser& catalog, CurrentOrders& orders, TFormSaveOrder& checkout,
                     TFormAddClient& addClient) {
    orders.setCheckoutHandler([&catalog, &checkout] {
        // Runs before every showing, because the same dialog object serves one checkout after
        // another. A cancelled checkout returns the keyboard to the search box; after an accepted
        // one nothing more is done here.
        checkout.prepareCheckout();
        if (Dialogs::instance().execWindow(&checkout) != QDialog::Accepted)
            keyboardBackToCatalog(catalog);
    });
    checkout.setRemoveListHandler([&orders] { orders.RemoveList(); });
    checkout.setAddClientHandler([&addClient](Clients::Fields* out) {
        addClient.setWindowTitle(QStringLiteral("Добавить клиента"));
        // The dialog is shared with clientDialog, which fills it with an existing client, so old
        // values have to be cleared before a new client is entered. On cancel the function returns
        // false and leaves *out untouched.
        addClient.clearFields();
        if (Dialogs::instance().execWindow(&addClient) != QDialog::Accepted)
            return false;
        *out = addClient.fields();
        return true;
    });
}

void connectCheckout(TFormMain& main, TFormSaveOrder& checkout, TFormAddClient& addClient) {
    // Has to come first: the next line dereferences Catalog() and Orders().
    main.BuildPanels();
    connectCheckout(*main.Catalog(), *main.Orders(), checkout, addClient);
    main.setCheckoutAddressHandler([&checkout](const QString& text) { checkout.setAddress(text); });
}

void keyboardBackToCatalog(CatalogBrowser& catalog) {
    catalog.focusSearch();
}

void connectCheckoutToEditors(TSQL& sql, TFormSaveOrder& checkout, TFormEditOrder& orderEditor) {
    // The handler returns nothing, so an exception is its way to stop the sale. It is thrown only
    // when the order editor stays open.
    checkout.setBeforeSaleHandler([&orderEditor] {
        if (!closeOrderEditorBeforeRefill(orderEditor))
            throw DbError(QStringLiteral("Редактор заказа не закрыт: его накладная не записана, "
                                         "новая продажа не сохранена."),
                          DbError::Refused);
    });
    // LastSaleID is read when the handler runs, not when it is installed, so the editor opens on
    // the sale that is the last one at that moment.
    checkout.setShowOrderEditorHandler(
        [&sql, &orderEditor] { orderEditor.ShowForSale(sql.LastSaleID); });
    orderEditor.setResetCheckout([&checkout] { checkout.Reset(); });
}

void connectAdministration(TFormMain& window, const Windows& windows) {
    // The hooks capture the Windows structure, not the dialog pointer, and test the pointer at
    // each call. They can therefore be installed before the dialog is created, and they do nothing
    // while it is null.
    window.setAdministrationHooks(
        [&windows] {
            if (windows.FormDBUtils)
                windows.FormDBUtils->exec();
        },
        [&windows] {
            // The window does not wait for the copy of a big shop file.
            if (windows.FormDBUtils)
                windows.FormDBUtils->StartDailyBackup();
        });
}

void connectSplash(TFormMain& main, Windows& windows) {
    main.setSplashHooks(
        [&windows] {
            if (windows.FormFlash) {
                windows.FormFlash->show();
                // Paints at once. show() alone would leave the painting to the event loop, which
                // may not run while the program is still starting.
                windows.FormFlash->repaint();
            }
        },
        [&windows] {
            // Clearing the pointer after the delete keeps both hooks usable: a second call deletes
            // null, which does nothing, and the show hook skips a splash that is gone.
            delete windows.FormFlash;
            windows.FormFlash = nullptr;
        });
}

void connectPhotoViewer(CatalogBrowser& catalog, TFormImage& viewer) {
    catalog.setPhotoViewer(
        [&viewer](const QPixmap& picture) {
            // The size is set before showCentered, as the centre position depends on it. By the
            // 500 px limit a 1000 x 800 picture gives a 500 x 400 viewer, if the screen has room
            // for it.
            viewer.resize(CatalogBrowser::viewerSize(picture.size(), TFormImage::desktop().size()));
            viewer.setPicture(picture);
            viewer.showCentered();
        },
        [&viewer] {
            // The pointer can leave the photo without a viewer being open, so close() is called
            // only on a visible one.
            if (viewer.isVisible())
                viewer.close();
        });
}

std::function<bool(const QString& caption, Clients::Fields* fields)>
clientDialog(TFormAddClient& addClient) {
    // `fields` works both ways: it fills the dialog first and receives the edited values only on
    // OK, so after a cancel the caller still has its old data. The returned function refers to
    // addClient and must not be used after that window is gone.
    return [&addClient](const QString& caption, Clients::Fields* fields) {
        addClient.setWindowTitle(caption);
        addClient.setFields(*fields);
        if (Dialogs::instance().execWindow(&addClient) != QDialog::Accepted)
            return false;
        *fields = addClient.fields();
        return true;
    };
}

void connectClients(TFormMain& main, TFormClients& clients, TFormSalesClients& purchases,
                    TFormAddClient& addClient, TFormDebtors& debtors, TFormDebtorList& debts) {
    clients.setClientDialog(clientDialog(addClient));
    clients.setShowPurchases([&purchases] { purchases.showForCurrentClient(); });
    debtors.setShowDebts([&debts] { debts.showForCurrentDebtor(); });
    // Lets the settings switch the warehouse column of the purchases window without knowing that
    // window.
    main.Settings->setClientPurchasesWarehouseColumn(
        [&purchases](bool on) { purchases.setWarehouseColumnVisible(on); });

    MainRibbon& ribbon = *main.Ribbon1;
    connectGuarded(ribbon.btnClients, &QToolButton::clicked, &main,
                   [&clients] { clients.showList(); });
    connectGuarded(ribbon.btnDebtors, &QToolButton::clicked, &main,
                   [&debtors] { debtors.showList(); });
    // The buttons are enabled only now that their clicks lead somewhere.
    ribbon.btnClients->setEnabled(true);
    ribbon.btnDebtors->setEnabled(true);
}

void connectClientDocuments(TFormSalesClients& purchases, TFormDebtorList& debts,
                            const std::function<void(int saleId)>& openSale) {
    // Both windows get the same function, so a sale opens in the same way from either of them.
    purchases.setOpenSaleDocument(openSale);
    debts.setOpenSaleDocument(openSale);
}

void connectSaleDocument(CurrentOrders& orders, TFormSales& journal, TFormSaleMaterial& document,
                         TFormEditSale& saleEditor, TFormEditOrder& orderEditor,
                         TFormSaveOrder& checkout) {
    journal.setOpenSaleDocument([&document](int saleId) { document.openSale(saleId); });
    // The flag is passed through unchanged, so the sale editor still learns whether the request
    // began in the order editor.
    document.setSaleEditor([&saleEditor](int saleId, bool fromOrderEditor) {
        saleEditor.EditSale(saleId, fromOrderEditor);
    });
    // Takes the request through the sale document, where connectEditors sends it straight to the
    // sale editor. Both set the same handler, so the order of the two calls matters.
    orderEditor.setEditSale([&document](int saleId) { document.editFromOrderEditor(saleId); });
    // The order editor's buffer is written back before the document changes its sale, so that
    // its closing never undoes a return or a deleted line.
    document.setBeforeSaleChange([&orderEditor](int saleId) {
        // The editor is closed only if it holds the sale about to change. With sale 12 in the
        // editor, a change to sale 15 returns true at once; a change to sale 12 first closes the
        // editor and returns false if that fails.
        return orderEditor.saleId() != saleId || orderEditor.closeIfOpen();
    });
    document.setTransferHandler([&orders, &checkout](const TFormSaleMaterial::Transfer& t) {
        // A transferred sale becomes an order tab of its own, and the checkout is prepared for it:
        // no pay type is chosen, and the address comes from the transferred sale.
        orders.AddTransferredOrder(t.tempId, t.caption);
        checkout.setPayType(std::nullopt);
        checkout.setAddress(t.address);
    });
    // After a transfer the journal closes too. Qt drops the connection when either window is
    // destroyed.
    QObject::connect(&document, &TFormSaleMaterial::transferred, &journal, &QWidget::close);
}

void connectDayTotals(TFormMain& main, TFormDayTotals& totals, TFormReport& report) {
    QToolButton* button = main.Ribbon1->btnDayTotals;
    connectGuarded(button, &QToolButton::clicked, &totals, [&totals] { totals.showToday(); });
    button->setEnabled(true);
    // The report window shows the finished document; the print kind is fixed here to a receipt.
    totals.setShowReceipt([&report](const report::Document& document, const QString& title) {
        report.showDocument(document, title, PrintKind::Check);
    });
}

void connectSalesJournal(TFormMain& main, TFormSales& journal) {
    QToolButton* sales = main.Ribbon1->btnSales;
    connectGuarded(sales, &QToolButton::clicked, &journal, [&journal] { journal.showJournal(); });
    sales->setEnabled(true);
    main.Settings->setSalesJournalWarehouseColumn(
        [&journal](bool on) { journal.setWarehouseColumnVisible(on); });
}

void connectCatalogTools(TFormMain& main, TFormArrivals& arrivals,
                         TFormSelectMaterialArrival& picker, TFormCalculator& calculator) {
    arrivals.setPickDelivery([&picker](QDate* date, QString* supplier) {
        // Date and supplier are written together and only on OK, so a cancel never leaves the
        // caller with half a choice.
        if (Dialogs::instance().execWindow(&picker) != QDialog::Accepted)
            return false;
        *date = picker.date();
        *supplier = picker.supplier();
        return true;
    });
    MainRibbon* ribbon = main.Ribbon1;
    // The window is also the context object of the connection, so a click can never reach it after
    // its destruction.
    QObject::connect(ribbon->btnArrivals, &QToolButton::clicked, &arrivals,
                     [&arrivals] { Dialogs::instance().execWindow(&arrivals); });
    ribbon->btnArrivals->setEnabled(true);
    // The calculator is shown without waiting for a result, so work can go on beside it. raise()
    // and activateWindow() matter on a second click, when it is already open but may lie behind
    // another window.
    QObject::connect(ribbon->btnCalculator, &QToolButton::clicked, &calculator, [&calculator] {
        calculator.show();
        calculator.raise();
        calculator.activateWindow();
    });
    ribbon->btnCalculator->setEnabled(true);
}

void connectNewProductEditors(TFormAddProduct& addProduct, TFormEdIzm& units,
                              TFormCatalogEditor& catalogEditor) {
    addProduct.setUnitsHandler([&units] { Dialogs::instance().execWindow(&units); });
    addProduct.setCatalogEditorHandler(
        [&catalogEditor] { Dialogs::instance().execWindow(&catalogEditor); });
}

void connectMaterialsEditor(TFormMain& main, TFormEditMaterials& editor,
                            TFormAddProduct& addProduct) {
    // Needed before Catalog() is dereferenced below.
    main.BuildPanels();
    QToolButton* button = main.Ribbon1->btnMaterialsEditor;
    connectGuarded(button, &QToolButton::clicked, &main, [&editor] { editor.showEditor(); });
    button->setEnabled(true);
    main.Settings->setMaterialsEditorGrid(MainSettings::GridHook::of(editor.grid()));
    // One function serves both the catalog's button and the materials editor, so both open the
    // same dialog object.
    const auto showNewProduct = [&addProduct] { Dialogs::instance().execWindow(&addProduct); };
    main.Catalog()->setNewProductHandler(showNewProduct);
    editor.setNewProductHandler(showNewProduct);
}

void connectPrinting(TFormMain& main, TFormReport& report, TFormPrinters& printers,
                     TFormEditOrder& orderEditor, TFormEditSale& saleEditor) {
    auto showPrinters = [&printers] { Dialogs::instance().execWindow(&printers); };
    QObject::connect(main.Ribbon1->dxBarButton5, &QToolButton::clicked, &main, showPrinters);
    main.Ribbon1->dxBarButton5->setEnabled(true);
    report.setShowPrinters(showPrinters);
    // Shared by both editors and prints without a cash amount; connectCashReceipt sets a handler
    // for the order editor that adds one.
    auto print = [&report](Dataset* lines, PrintKind kind) { report.PrintSale(lines, kind); };
    orderEditor.setPrintSale(print);
    saleEditor.setPrintSale(print);
}

void connectCashReceipt(const TFormSaveOrder& checkout, TFormEditOrder& orderEditor,
                        TFormReport& report) {
    // The cash amount is looked up at the moment of printing, by the sale then open in the order
    // editor. connectPrinting sets the same handler without the amount, so the order of the two
    // calls matters.
    orderEditor.setPrintSale([&checkout, &orderEditor, &report](Dataset* lines, PrintKind kind) {
        report.PrintSale(lines, kind, checkout.cashReceived(orderEditor.saleId()));
    });
}

void connectSaleDocumentPrinting(TFormSaleMaterial& document, TFormReport& report) {
    document.setPrintSale(
        [&report](Dataset* lines, PrintKind kind) { report.PrintSale(lines, kind); });
}

namespace {

// The checkout dialog's delivery fields and the client chosen at its "OK".
void fillDelivery(const TFormSaveOrder& checkout, TExcel& e) {
    // Fills only the delivery part; title, lines and the source of the lines are left to the
    // caller.
    const TFormSaveOrder::Delivery d = checkout.delivery();
    e.Address = d.address;
    e.Buyer = checkout.chosenClientName();
    e.Lift = d.lift;
    e.Parking = d.parking;
    e.Porch = d.porch;
    // Text that is not a whole number becomes 0: "7" gives 7, while "7a" or an empty field gives
    // 0.
    e.Floor = d.floor.toInt();
    e.PorchNo = d.porchNo.toInt();
}

// The checkout dialog goes back to its checkout mode however the export ends.
struct CheckoutModeBack {
    TFormSaveOrder& checkout;
    // The destructor also runs on an early return or an exception, which a plain call at the end
    // of the export would miss.
    ~CheckoutModeBack() { checkout.setMode(CheckoutMode::Checkout); }
};

} // namespace

void connectExcel(TSQL& sql, TFormMain& main, TFormSaveOrder& checkout, TFormEditOrder& orderEditor,
                  TFormSelectMatExport& picker) {
    orderEditor.setExcelDelivery([&checkout](TExcel& e) { fillDelivery(checkout, e); });
    MainRibbon* r = main.Ribbon1;
    QWidget* window = &main;
    connectGuarded(r->btnSaveExcel, &QToolButton::clicked, window, [&sql, &main, &checkout] {
        // Created before the mode is changed and destroyed when the handler ends, so a cancelled
        // dialog, a failed export and a finished one all restore the mode.
        CheckoutModeBack back{checkout};
        checkout.setMode(CheckoutMode::ConfirmationOnly);
        if (Dialogs::instance().execWindow(&checkout) != QDialog::Accepted)
            return;
        TExcel e;
        // Read while the dialog is still in confirmation mode, before the guard switches it back.
        fillDelivery(checkout, e);
        CurrentOrders* orders = main.Orders();
        // The title joins the caption of the current order tab with the present time, in the form
        // "caption от time".
        e.Title = orders->tabCaption(orders->currentTab()) + QStringLiteral(" от ") +
                  ExcelInvoice::nowText();
        e.Lines = sql.Q_Order_Materials;
        // The lines come from the open order, not from a stored sale; the report's export sets
        // this flag the other way.
        e.FromSale = false;
        ExportToExcel(sql, e, &main);
    });
    auto pickSections = [&picker] {
        ExcelLists::Sections s;
        // Called explicitly so that the picker is prepared before its window runs. `accepted` is
        // kept apart from the ids, because an empty list alone could mean either a cancel or an OK
        // with nothing ticked.
        picker.FormShow();
        s.accepted = Dialogs::instance().execWindow(&picker) == QDialog::Accepted;
        if (s.accepted)
            s.ids = picker.checkedIds();
        return s;
    };
    // pickSections is captured by value, since the local variable is gone by the time of a click.
    // The copy still refers to the picker itself.
    connectGuarded(r->btnPriceList, &QToolButton::clicked, window, [&sql, &main, pickSections] {
        ExcelLists::run(sql, pickSections, ExcelLists::Kind::PriceList, &main);
    });
    connectGuarded(r->btnStockList, &QToolButton::clicked, window, [&sql, &main, pickSections] {
        ExcelLists::run(sql, pickSections, ExcelLists::Kind::StockList, &main);
    });
    for (QToolButton* b : {r->btnSaveExcel, r->btnPriceList, r->btnStockList})
        b->setEnabled(true);
}

void connectSaleDocumentExcel(TSQL& sql, TFormSaleMaterial& document) {
    QPushButton* excel = document.cxButton3();
    connectGuarded(excel, &QPushButton::clicked, &document, [&sql, &document] {
        // The id is read before the question is asked, so the export keeps this sale even if the
        // current record moves meanwhile.
        const int sale = sql.Q_Sales->fieldValue(QStringLiteral("_ID")).toInt();
        // "No" does not cancel the export; it only produces the variant that is not meant for the
        // client.
        const bool forClient =
            Dialogs::instance().confirm(&document, QStringLiteral("Выгрузка для клиента?"));
        ExportToExcel(sql, ExcelInvoice::forSaleDocument(sql, sale, forClient), &document);
    });
    excel->setEnabled(true);
}

std::function<void(bool)> connectCatalogSync(TFormSync& sync, TFormEditMaterials& editor,
                                             TFormCatalogEditor& catalogEditor) {
    editor.setSyncHandler([&sync] { sync.runMode(2); });
    catalogEditor.setSyncHandler([&sync] { sync.runMode(0); });
    // Returns one switch for the sync buttons of both editors, in the form that connectSync takes
    // as syncButtons.
    return [&editor, &catalogEditor](bool on) {
        editor.syncButton()->setEnabled(on);
        catalogEditor.setSyncEnabled(on);
    };
}

void connectSync(TFormMain& main, TFormSync& sync, TFormAPISettings& settings,
                 std::function<void(bool)> syncButtons) {
    Q_UNUSED(sync);
    settings.setSyncButtonsHook(std::move(syncButtons));
    // Asked anew at each call, since the main window may be shown or hidden after this point.
    settings.setMainWindowShowing([&main] { return main.isVisible(); });
    QObject::connect(main.Ribbon1->dxBarLargeButton26, &QToolButton::clicked, &settings,
                     [&settings] { settings.Execute(); });
    main.Ribbon1->dxBarLargeButton26->setEnabled(true);
    // Comes last, so that both hooks are in place for whatever it does.
    settings.FormCreate();
}

void connectImportExchange(TFormMain& main, TFormImport& import, JsonExchange& json) {
    MainRibbon& ribbon = *main.Ribbon1;
    // The photo comes back only where the settings had it shown.
    auto productPhoto = [&main, wasShown = std::make_shared<bool>(false)](bool visible) {
        // Checked at each call, because the panels may not be built. The remembered state sits
        // behind a shared_ptr, so copies of this function share one value: what the hiding call
        // stores is what the showing call reads.
        if (!main.Catalog())
            return;
        // The photo's own hidden flag is tested, not its visibility, which would also be false
        // whenever a parent is hidden. If the settings had hidden the photo, wasShown becomes
        // false and the later call leaves it hidden.
        PhotoView* photo = main.Catalog()->Image1();
        if (!visible) {
            *wasShown = !photo->isHidden();
            photo->hide();
        } else if (*wasShown) {
            photo->show();
        }
    };
    auto newTempOrder = [&main] {
        // The new number is taken before the tabs are rebuilt, so that they can include the new
        // order.
        main.GetNewTempNum();
        main.BuildOrderTabs();
    };
    import.setMainWindowHooks(productPhoto, newTempOrder);
    // The first steps below reuse this button through click(), which does nothing on a disabled
    // button.
    ribbon.btnLoadWorkbook->setEnabled(true);
    // The first steps of an empty shop offer the same import as the ribbon.
    if (main.Catalog())
        main.Catalog()->setImportWorkbookHandler(
            [button = ribbon.btnLoadWorkbook] { button->click(); });
    connectGuarded(ribbon.btnLoadWorkbook, &QToolButton::clicked, &main, [&main, &import] {
        const QString file = Dialogs::instance().openFileName(
            &main, QString(), QStringLiteral("Файлы Excel|*.xls;*.xlsx"));
        // An empty name means that the file dialog was cancelled, so the import window is not
        // opened.
        if (file.isEmpty())
            return;
        import.FileName = file;
        // The file name has to be set before this call, which returns only when the import window
        // is done.
        Dialogs::instance().execWindow(&import);
    });
    ribbon.btnExportData->setEnabled(true);
    connectGuarded(ribbon.btnExportData, &QToolButton::clicked, &main,
                   [&json] { json.btnExportDataClick(); });
    ribbon.btnImportData->setEnabled(true);
    connectGuarded(ribbon.btnImportData, &QToolButton::clicked, &main,
                   [&json] { json.btnImportDataClick(); });
}

void connectReportExcel(TSQL& sql, TFormReport& report) {
    report.setExportToExcel([&sql, &report](Dataset* lines, const QString& address,
                                            const QString& title, bool forClient) {
        // Address, title and lines come from the report itself, so the checkout dialog plays no
        // part in this export.
        TExcel e;
        e.FromSale = true;
        e.ForClient = forClient;
        e.Address = address;
        e.Title = title;
        e.Lines = lines;
        ExportToExcel(sql, e, &report);
    });
}

namespace {
// The list a grid shows (through a proxy too); nullptr for any other view.
Dataset* listOf(const QAbstractItemView* view) {
    const QAbstractItemModel* model = view->model();
    // Proxies can be stacked, so the loop goes down to the innermost model. A view without a model
    // ends with nullptr, as qobject_cast accepts null.
    while (auto* proxy = qobject_cast<const QAbstractProxyModel*>(model))
        model = proxy->sourceModel();
    auto* rows = qobject_cast<const DatasetModel*>(model);
    return rows ? rows->dataset() : nullptr;
}
} // namespace

void holdFollowingWhileEditing(TSQL& sql) {
    // True holds the given list back, false lets it follow. The tests run from the widest to the
    // narrowest: a modal window, an open popup, then a cell editor in a grid of this very list.
    sql.follower()->setHold([](Dataset* list) {
        // A dialog over the list's window may act on its current record; the window showing
        // the list itself (modal or not) follows.
        if (QWidget* modal = QApplication::activeModalWidget()) {
            bool shown = false;
            // findChildren searches at every depth, so a grid inside a nested panel counts too. If
            // the modal window shows the list, the remaining tests still apply.
            for (const QAbstractItemView* view : modal->findChildren<QAbstractItemView*>())
                shown = shown || listOf(view) == list;
            if (!shown)
                return true;
        }
        // An open menu or drop-down holds every list, since its action may concern the current
        // record.
        if (QApplication::activePopupWidget())
            return true;
        // A cell editor is a widget in the viewport of its grid.
        QWidget* focus = QApplication::focusWidget();
        // Starts at the parent of the focused widget: a grid that has the focus itself is not
        // being edited. Without a focused widget the loop does not run.
        for (QWidget* w = focus ? focus->parentWidget() : nullptr; w; w = w->parentWidget()) {
            auto* view = qobject_cast<QAbstractItemView*>(w);
            if (!view)
                continue;
            // The nearest enclosing view decides. The viewport test leaves out children outside
            // the cell area, and the list test keeps an edit in one grid from holding the others.
            return view->viewport()->isAncestorOf(focus) && listOf(view) == list;
        }
        return false;
    });
}

} // namespace Composition
