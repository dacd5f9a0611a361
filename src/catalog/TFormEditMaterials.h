#pragma once

#include <QWidget>
#include <functional>

#include "widgets/GridColumns.h"

class BoundGrid;
class BoundTree;
class PhotoView;
class QAction;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QToolButton;
class TSQL;

// The materials editor: the catalog's materials by category or by a search over the whole
// catalog, prices edited in place, name, category, unit and stock after a double-click, stock
// added, materials taken off sale, one photo and a description per material. Every edit is
// written at once; a material that is a line of the current order has that line repriced. It
// opens the new-product dialog and the catalog synchronisation through hooks the composition
// root installs (their buttons stay disabled until then). Closing it re-runs the main window's
// catalog, materials and current order, so that they show the edits.
class TFormEditMaterials : public QWidget {
    Q_OBJECT
public:
    explicit TFormEditMaterials(TSQL& sql, QWidget* parent = nullptr);
    ~TFormEditMaterials() override;

    // Shows the window maximised (modeless); when it is showing already it is only maximised.
    void showEditor();

    // The new-product dialog (shown modally); the button is disabled while none is set.
    void setNewProductHandler(std::function<void()> handler);
    // The catalog synchronisation (full mode, shown modally); the button is disabled while none
    // is set. The API settings switch it on and off with syncButton()->setEnabled.
    void setSyncHandler(std::function<void()> handler);

    static GridColumns columns(TSQL& sql);
    // Columns open to editing only between a double-click and the next change of row.
    static const QStringList& doubleClickFields();

    // --- widgets ---
    BoundGrid* grid() const;
    QToolButton* syncButton() const;

    // --- handlers ---
    void FormShow();
    void treeClick();
    void searchChange();
    // A double-click on a cell: the identity columns open (the stock is re-read first) and the
    // clicked one, if it is one of them, starts editing.
    void gridDblClick(const QModelIndex& index);
    void gridRowChanged();
    void cellEdited(int row, const QString& field);
    void removeClick();
    void addStockClick();
    void syncClick();
    void newProductClick();
    void loadPhotoClick();
    void deletePhotoClick();
    // Stores the description typed for the current material.
    void saveDescription();

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showCurrentMaterial();
    int currentId() const;
    // The rows in sight show the stock the database holds (sales and returns elsewhere).
    void followStock();

    TSQL& m_sql;
    QLineEdit* m_search = nullptr;
    QToolButton* m_newProduct = nullptr;
    QToolButton* m_remove = nullptr;
    QToolButton* m_addStock = nullptr;
    QToolButton* m_sync = nullptr;
    BoundTree* m_tree = nullptr;
    BoundGrid* m_grid = nullptr;
    PhotoView* m_photo = nullptr;
    QPlainTextEdit* m_description = nullptr;
    QMenu* m_photoMenu = nullptr;
    QAction* m_loadPhoto = nullptr;
    QAction* m_deletePhoto = nullptr;
    std::function<void()> m_newProductHandler;
    std::function<void()> m_syncHandler;
    int m_descriptionOf = 0; // material whose description the memo shows
    bool m_followPending = false;
};
