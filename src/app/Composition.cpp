#include "app/Composition.h"

#include "app/CatalogBrowser.h"
#include "app/CurrentOrders.h"
#include "app/TFormDBUtils.h"
#include "app/TFormMain.h"

namespace Composition {

void connectMainPanels(CatalogBrowser& catalog, CurrentOrders& orders) {
    catalog.setAddMaterialHandler([&orders] { orders.AddCurrentMaterial(); });
    orders.setMaterialAddedHandler([&catalog] { catalog.focusSearch(); });
}

void connectAdministration(TFormMain& window) {
    window.setAdministrationHooks(
        [] {
            if (FormDBUtils)
                FormDBUtils->exec();
        },
        [] {
            // The window does not wait for the copy of a big shop file.
            if (FormDBUtils)
                FormDBUtils->StartDailyBackup();
        });
}

} // namespace Composition
