#include "app/Composition.h"

#include "app/CatalogBrowser.h"
#include "app/CurrentOrders.h"
#include "sales/TFormEditOrder.h"
#include "sales/TFormEditSale.h"

#include <QCloseEvent>
#include <QObject>
#include <QWidget>

namespace {

// Closes the order editor before the main window goes; a failed write-back keeps both open.
class MainCloseFilter : public QObject {
public:
    MainCloseFilter(QWidget& main, TFormEditOrder& editor) : QObject(&main), m_editor(editor) {
        main.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Close && watched == parent() && !m_editor.closeIfOpen()) {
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
    catalog.setAddMaterialHandler([&orders] { orders.AddCurrentMaterial(); });
    orders.setMaterialAddedHandler([&catalog] { catalog.focusSearch(); });
}

void connectEditors(QWidget& mainWindow, CatalogBrowser& catalog, TFormEditOrder& orderEditor,
                    TFormEditSale& saleEditor) {
    catalog.setSaleEditorKeyHook([&saleEditor](QObject* receiver, QKeyEvent* key) {
        return saleEditor.handleKey(receiver, key);
    });
    orderEditor.setKeyboardBack([&mainWindow, &catalog] {
        mainWindow.activateWindow();
        catalog.focusSearch();
    });
    orderEditor.setEditSale([&saleEditor](int saleId) { saleEditor.EditSale(saleId, true); });
    saleEditor.setBeforeBufferRefill(
        [&orderEditor] { return closeOrderEditorBeforeRefill(orderEditor); });
    new MainCloseFilter(mainWindow, orderEditor);
}

bool closeOrderEditorBeforeRefill(TFormEditOrder& orderEditor) {
    return orderEditor.closeIfOpen();
}

} // namespace Composition
