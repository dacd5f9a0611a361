#pragma once

#include <QObject>
#include <QString>
#include <functional>

class BoundGrid;
class MainRibbon;
class QCheckBox;
class QWidget;
class TSQL;

// The options of the main window's settings group and the settings dialogs behind them: each
// check box shows or hides its part of the window and is stored in the settings row
// (`Q_settings`) the moment it changes, but only once start-up has chosen the current order
// (CurrentTempId != 0). Start-up applies the row to the window (ApplySettingsAtStart).
class MainSettings : public QObject {
    Q_OBJECT
public:
    // Columns of a grid that the options show, hide and caption, by field name
    // ("_PRICE_OPT_H", "_PRICE_OPT_V", "_PRICE_ROZN", "_COUNT").
    struct GridHook {
        std::function<void(const QString& field, bool visible)> setColumnVisible;
        std::function<void(const QString& field, const QString& caption)> setColumnCaption;
        explicit operator bool() const { return bool(setColumnVisible); }
        static GridHook of(BoundGrid* grid);
    };

    // What the options act on in the main window.
    struct Targets {
        QWidget* window = nullptr; // owner of the boxes; its caption is the shop's name
        std::function<void(bool)> setPhotoVisible; // "Фото"
        std::function<bool()> photoVisible;
        std::function<void(bool)> setDescriptionVisible; // "Описание"
        std::function<void(bool)> setArrivalsVisible;    // "Приходы"
        GridHook catalogGrid;                            // the catalog browser's materials grid
        std::function<void(int)> setPanelWidth;          // width of the middle panel
        QCheckBox* searchYo = nullptr; // "ё = е" of the catalog search, stored in _SearchYo
    };

    MainSettings(TSQL& sql, MainRibbon* ribbon, const Targets& targets, QObject* parent = nullptr);
    ~MainSettings() override;

    // The window's panels are built once the data module exists; they are handed over then.
    void setTargets(const Targets& targets);

    // Hooks of windows that show the same columns: the materials editor's grid follows the
    // wholesale and retail options; the warehouse column "Cклад" of the sales journal and of
    // the client purchases window follows warehouse mode. Each window installs its hook when it
    // is created (before the main window's show handler applies the settings).
    void setMaterialsEditorGrid(const GridHook& hook);
    void setSalesJournalWarehouseColumn(std::function<void(bool)> hook);
    void setClientPurchasesWarehouseColumn(std::function<void(bool)> hook);

    // --- option handlers ---
    void cxBarEditItem1Change(bool value);  // "Фото"
    void cxBarEditItem2Change(bool value);  // "Оптовые цены"
    void cxBarEditItem3Change(bool value);  // "Розница цены"
    void cxBarEditItem4Change(bool value);  // "Описание"
    void cxBarEditItem11Change(bool value); // "Приходы"
    void cxBarEditItem5Change(bool value);  // "Остаток"
    void cxBarEditItem9Change(bool value);  // "Excel ОПТ"
    void cxBarEditItem10Change(bool value); // "Загрузил/Принял"
    void cxBarEditItem8Change(bool value);  // "Склады"
    void cxBarEditItem12Change(bool value); // "QR код на чеке"
    void cxBarEditItem13Change(bool value); // "Сканер: сразу в заказ"

    // --- settings group and dialogs ---
    void _ShowSetClick();     // show (with the password) or hide the settings group
    void dxBarButton3Click(); // change password
    void dxBarButton4Click(); // change shop name
    bool settingsGroupShown() const;

    // Caption of the wholesale column that stands for both prices.
    QString WholesaleCaption() const;
    void ApplyWarehouseMode(bool value);
    // The window caption from the shop name.
    static QString WindowCaption(const QString& shopName);
    void UpdateWindowCaption();

    // Start-up: a "Tools" folder beside the executable switches warehouse mode off; then the
    // settings row is applied to the window.
    void ApplyToolsFolder();
    void ApplySettingsAtStart();

    // The middle panel was resized: its width is kept while the window is showing.
    void Panel1Resize(int width);
    void setWindowShowing(std::function<bool()> showing);

private:
    void store(const QString& field, bool value);
    void storeValue(const QString& field, const QVariant& value);
    void setWholesaleVisible(const QString& field, bool visible);
    void setWholesaleCaption(const QString& field, const QString& caption);
    void setRetailVisible(bool visible);
    QVariant setting(const QString& field) const;

    TSQL& m_sql;
    MainRibbon* m_ribbon;
    Targets m_t;
    GridHook m_editorGrid;
    std::function<void(bool)> m_salesWarehouse;
    std::function<void(bool)> m_clientWarehouse;
    std::function<bool()> m_showing;
};
