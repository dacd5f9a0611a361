#include "app/Composition.h"

#include "app/CatalogBrowser.h"
#include "app/CurrentOrders.h"

namespace Composition {

void connectMainPanels(CatalogBrowser& catalog, CurrentOrders& orders) {
    catalog.setAddMaterialHandler([&orders] { orders.AddCurrentMaterial(); });
    orders.setMaterialAddedHandler([&catalog] { catalog.focusSearch(); });
}

} // namespace Composition
