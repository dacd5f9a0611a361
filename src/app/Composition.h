#pragma once

class CatalogBrowser;
class CurrentOrders;
class QWidget;
class TFormEditOrder;
class TFormEditSale;

// The one place that knows how the windows call each other. A window never includes a sibling
// window: it offers hooks (std::function setters) or signals, or watches the shared datasets,
// and the calls across windows are installed here.
namespace Composition {

// The main window's two panels: Enter or a double click in the catalog adds the material to the
// current order, which then gives the keyboard back to the search box.
void connectMainPanels(CatalogBrowser& catalog, CurrentOrders& orders);

// The two editors of the edit buffer. The order editor's "Изменить" opens the sale editor; the
// sale editor's share of the keyboard hook is the catalog browser's; closing the order editor
// gives the keyboard back to the catalog search. The buffer holds one sale, so the open order
// editor is closed (its edits written back) before the sale editor refills the buffer and
// before the main window closes.
void connectEditors(QWidget& mainWindow, CatalogBrowser& catalog, TFormEditOrder& orderEditor,
                    TFormEditSale& saleEditor);

// What must run before anything refills the edit buffer (the checkout's SaveOrder): the open
// order editor is closed the normal way. False when it could not write its sale back.
bool closeOrderEditorBeforeRefill(TFormEditOrder& orderEditor);

} // namespace Composition
