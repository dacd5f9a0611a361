#pragma once

class CatalogBrowser;
class CurrentOrders;
class TFormMain;

// The one place that knows how the windows call each other. A window never includes a sibling
// window: it offers hooks (std::function setters) or signals, or watches the shared datasets,
// and the calls across windows are installed here.
namespace Composition {

// The main window's two panels: Enter or a double click in the catalog adds the material to the
// current order, which then gives the keyboard back to the search box.
void connectMainPanels(CatalogBrowser& catalog, CurrentOrders& orders);

// The main window reaches the administration window (FormDBUtils, when it exists): the ribbon's
// "Работа с БД" and the daily backup of the show handler.
void connectAdministration(TFormMain& window);

} // namespace Composition
