#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <functional>

// Complete types of the widgets handed out below, so that users can pass them on as QWidget*.
#include "widgets/BoundGrid.h"
#include "widgets/GridColumns.h"
#include "widgets/PhotoView.h"

class BoundGrid;
class BoundTree;
class QAction;
class QCheckBox;
class QKeyEvent;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QLabel;
class QToolButton;
class QWidget;
class ScannerInput;
class TSQL;

// The catalog browser of the main window: the category tree with the photo (left panel) and the
// search bar, materials grid, description and arrivals (middle panel). Everything shown comes
// from the data module's datasets; the browser keeps no state of its own beyond the search text.
//
// Placing it in TFormMain (below the ribbon, left to right):
//   leftPanel()   - fixed 254 px wide, full height;
//   middlePanel() - the "Panel1" of the window: 498 px at first, then _settings._PanelSize
//                   (setMiddlePanelWidth); a splitter between it and the order area resizes it,
//                   and every resize is reported by Panel1Resize(width) (store it while the
//                   window is showing);
//   then the splitter and the order area.
// Enter and a double click on a material run the handler installed with setAddMaterialHandler
// (the composition root gives it the order area's AddCurrentMaterial). The browser installs its
// keyboard hook on qApp when it is created and removes it when it is destroyed. The options of
// the settings ribbon act through setPhotoVisible, setDescriptionVisible, setArrivalsVisible and
// materialsGrid() (its columns "_PRICE_OPT_H", "_PRICE_OPT_V", "_PRICE_ROZN", "_COUNT"). "Поиск
// по всем" is handed to the data module (TSQL::setSearchAll), and so is "ё = е" beside it
// (TSQL::setSearchYo; the settings keep it in _SearchYo). Once the new-product dialog exists,
// setNewProductHandler enables the image button of the search bar.
//
// The search box also takes the barcode scanner (ScannerInput): a code that names a material
// exactly goes to the handler installed with setScanHandler; a scanned code that names nothing
// and a search answered for the other keyboard layout are told in a line above the grid.
class CatalogBrowser : public QObject {
    Q_OBJECT
public:
    explicit CatalogBrowser(TSQL& sql, QObject* parent = nullptr);
    ~CatalogBrowser() override;

    QWidget* leftPanel() const;
    QWidget* middlePanel() const; // Panel1

    // Adds the current material to the current order (Enter, double click).
    void setAddMaterialHandler(std::function<void()> handler);
    // Adds a material named by a scanned or typed code to the current order, with quantity 1 or
    // after the quantity box (`askQuantity`, from the scanner setting).
    void setScanHandler(std::function<void(int material, bool askQuantity)> handler);
    // The photo viewer shown while the pointer rests on the photo: `show` gets the picture,
    // `hide` closes the viewer when it shows. Without them the photo opens nothing.
    void setPhotoViewer(std::function<void(const QPixmap&)> show, std::function<void()> hide);
    // The new-product dialog, shown modally by the image button of the search bar; the button is
    // disabled while no handler is set.
    void setNewProductHandler(std::function<void()> handler);
    // The workbook import ("Загрузить" of the ribbon), offered by the first steps of an empty
    // shop; their button is disabled while no handler is set.
    void setImportWorkbookHandler(std::function<void()> handler);
    // The sale editor's share of the keyboard hook: called first for every key press the
    // application receives; when it returns true (the sale editor exists, shows and took the
    // key), the main window's rules are skipped. The key is never consumed either way.
    void setSaleEditorKeyHook(std::function<bool(QObject* receiver, QKeyEvent* key)> hook);

    // --- widgets ---
    PhotoView* Image1() const;        // photo
    BoundGrid* materialsGrid() const; // cxGrid1 on Q_Materials

    // --- options of the settings ribbon ---
    void setPhotoVisible(bool on);
    bool photoVisible() const;
    void setDescriptionVisible(bool on);
    bool descriptionVisible() const;
    void setArrivalsVisible(bool on);
    bool arrivalsVisible() const;
    void setMiddlePanelWidth(int width);
    int middlePanelWidth() const;

    // "Поиск по всем" ticked.
    bool searchAllTicked() const;
    // "ё = е": the settings apply and store it.
    QCheckBox* searchYoBox() const;
    // The line above the grid ("Показаны результаты для «…»", an unknown code); empty: hidden.
    QString searchNote() const;

    // Puts the focus into the search box and selects its text (after an order line was added).
    void focusSearch();

    // --- handlers ---
    void cxDBTreeList1Click();
    void cxTextEdit1PropertiesChange();
    void cxCheckBox1PropertiesChange();
    void searchYoChange();
    // Enter in the search box; returns true when the key was consumed.
    bool cxTextEdit1KeyPress(QKeyEvent* key);
    void cxGridDBTableView1KeyPress(); // Enter in the materials grid
    void cxGridDBTableView1DblClick();
    void cxGridDBTableView1CanSelectRecord();
    // The application-wide keyboard hook; never consumes the message.
    void ApplicationEvents1Message(QObject* receiver, QKeyEvent* key);
    void Image1MouseEnter();
    void Image1MouseLeave();
    void N2Click();
    void cxButton1Click();

    // --- rules, public for the grid and for checks ---
    // The columns of the materials and arrivals grids.
    static const GridColumns& materialColumns();
    static const GridColumns& arrivalColumns();
    // Background of the "Кол-во" cell for a stock value (invalid = the grid's own).
    static QColor stockColor(const QVariant& stock);
    // Size of the image viewer for a picture: at most 500 px wide, proportions kept, whole pixels;
    // with a valid `screen` (the desktop's available size) it also fits on that screen.
    static QSize viewerSize(const QSize& picture, const QSize& screen = QSize());

signals:
    // The middle panel changed its width (store it in _PanelSize while the window is showing).
    void Panel1Resize(int width);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* e) override;

private:
    void buildLeftPanel();
    void buildMiddlePanel();
    void showCurrentMaterial();     // photo and description of Q_Materials' current record
    void scheduleCurrentMaterial(); // the same, once the events in hand are done
    void buildFirstSteps();
    void updateFirstSteps(); // shown while the shop has no material on sale
    void placeFirstSteps();
    void showSearchNote(const QString& text, bool warning);

    TSQL& m_sql;
    QPointer<QWidget> m_left;
    QPointer<QWidget> m_middle;
    BoundTree* m_tree = nullptr;
    PhotoView* m_photo = nullptr;
    QWidget* m_searchBar = nullptr;
    QCheckBox* m_searchAll = nullptr;
    QCheckBox* m_searchYo = nullptr;
    QLineEdit* m_search = nullptr;
    QLabel* m_searchNote = nullptr;
    ScannerInput* m_scanner = nullptr;
    QToolButton* m_newProduct = nullptr;
    BoundGrid* m_materials = nullptr;
    QPlainTextEdit* m_description = nullptr;
    BoundGrid* m_arrivals = nullptr;
    QMenu* m_treeMenu = nullptr;
    QAction* m_defaultAction = nullptr;
    QWidget* m_firstSteps = nullptr;
    QPushButton* m_firstImport = nullptr;
    QPushButton* m_firstProduct = nullptr;

    std::function<void()> m_addMaterial;
    std::function<void(int, bool)> m_scanAdd;
    std::function<void(const QPixmap&)> m_showPhoto;
    std::function<void()> m_hidePhoto;
    std::function<void()> m_newProductHandler;
    std::function<void()> m_importWorkbookHandler;
    std::function<bool(QObject*, QKeyEvent*)> m_saleEditorHook;
    bool m_showingMaterial = false;
    bool m_currentPending = false;
};
