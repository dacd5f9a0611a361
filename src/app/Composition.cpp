#include "app/Composition.h"

#include "app/CatalogBrowser.h"
#include "app/CurrentOrders.h"
#include "app/TFormDBUtils.h"
#include "app/TFormMain.h"
#include "sales/TFormAddClient.h"
#include "sales/TFormSaveOrder.h"
#include "widgets/Dialogs.h"

namespace Composition {

void connectMainPanels(CatalogBrowser& catalog, CurrentOrders& orders) {
    catalog.setAddMaterialHandler([&orders] { orders.AddCurrentMaterial(); });
    orders.setMaterialAddedHandler([&catalog] { catalog.focusSearch(); });
}

void connectCheckout(CatalogBrowser& catalog, CurrentOrders& orders, TFormSaveOrder& checkout,
                     TFormAddClient& addClient) {
    orders.setCheckoutHandler([&catalog, &checkout] {
        checkout.prepareCheckout();
        if (Dialogs::instance().execWindow(&checkout) != QDialog::Accepted)
            keyboardBackToCatalog(catalog);
    });
    checkout.setRemoveListHandler([&orders] { orders.RemoveList(); });
    checkout.setAddClientHandler([&addClient](Clients::Fields* out) {
        addClient.setWindowTitle(QStringLiteral("Добавить клиента"));
        addClient.clearFields();
        if (Dialogs::instance().execWindow(&addClient) != QDialog::Accepted)
            return false;
        *out = addClient.fields();
        return true;
    });
}

void connectCheckout(TFormMain& main, TFormSaveOrder& checkout, TFormAddClient& addClient) {
    main.BuildPanels();
    connectCheckout(*main.Catalog(), *main.Orders(), checkout, addClient);
    main.setCheckoutAddressHandler([&checkout](const QString& text) { checkout.setAddress(text); });
}

void keyboardBackToCatalog(CatalogBrowser& catalog) {
    catalog.focusSearch();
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
