#pragma once

class CatalogBrowser;
class CurrentOrders;
class TFormAddClient;
class TFormMain;
class TFormSaveOrder;

// The one place that knows how the windows call each other. A window never includes a sibling
// window: it offers hooks (std::function setters) or signals, or watches the shared datasets,
// and the calls across windows are installed here.
namespace Composition {

// The main window's two panels: Enter or a double click in the catalog adds the material to the
// current order, which then gives the keyboard back to the search box.
void connectMainPanels(CatalogBrowser& catalog, CurrentOrders& orders);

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

// The main window reaches the administration window (FormDBUtils, when it exists): the ribbon's
// "Работа с БД" and the daily backup of the show handler.
void connectAdministration(TFormMain& window);

} // namespace Composition
