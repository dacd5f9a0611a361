#pragma once

#include <QMainWindow>
#include <QString>
#include <functional>

class CatalogBrowser;
class CurrentOrders;
class MainRibbon;
class MainSettings;
class QLabel;
class QShowEvent;
class QSplitter;
class QTimer;
class TSQL;

// The main window: the ribbon on top; below it, left to right, the category tree with the
// photo (254 px), the catalog's middle panel, a splitter and the current orders. It is created
// transparent while the splash shows and the rest of the program is built; Timer1 reveals it
// once it is on screen. The panels work on the data module's datasets and are therefore built
// once the data module exists (BuildPanels, at the latest by the show handler).
class TFormMain : public QMainWindow {
    Q_OBJECT
public:
    explicit TFormMain(TSQL& sql, QWidget* parent = nullptr);
    ~TFormMain() override;

    // First command-line argument of the process ("-update", "-del" or anything else),
    // set by start-up before the window is created.
    static QString FirstArg;

    QTimer* Timer1; // 500 ms, enabled from creation
    MainRibbon* Ribbon1;
    MainSettings* Settings;

    // Builds the catalog browser and the order area (needs the data module); idempotent.
    void BuildPanels();
    CatalogBrowser* Catalog() const;
    CurrentOrders* Orders() const;

    // Creation handler: shows the splash and paints it at once.
    void FormCreate();
    // Show handler; runs once, on the first show, the steps below in this order.
    void FormShow();
    void ApplyToolsFolder();       // "Tools" folder beside the executable: no warehouse mode
    void ApplySettingsAtStart();   // the settings row applied to the window
    void SelectCurrentTempOrder(); // CurrentTempId from Q_OrderList, or a new order
    void BuildOrderTabs();         // one tab per row of Q_OrderList
    void SelectDefaultCategory();  // Q_Catalog on _settings._defparent
    void MakeDailyBackup();        // the administration window's "Создать копию"

    // The administration window is reached through hooks the composition root installs: `open`
    // shows it modally ("Работа с БД"), `dailyBackup` makes the day's backup (show handler).
    void setAdministrationHooks(std::function<void()> open, std::function<void()> dailyBackup);

    // A JSON order carries the customer's phone and address: the checkout dialog takes them.
    void setCheckoutAddressHandler(std::function<void(const QString&)> f);
    // The splash: `show` when the window is created (FormCreate), `dismiss` once it is on screen.
    void setSplashHooks(std::function<void()> show, std::function<void()> dismiss);

    // The status line of the window's keys, read again from the keys it has now.
    void updateKeyHints();

    // Appends a new temporary order to Q_OrderList and makes it current (CurrentTempId).
    void GetNewTempNum();

    // --- ribbon handlers ---
    void dxBarLargeButton19Click(); // "Открыть заказ"
    void dxBarLargeButton20Click(); // "Сохранить в файл"
    void dxBarLargeButton25Click(); // "Работа с БД"

    // Reveal: when showing, makes the window opaque, stops the timer, frees the splash,
    // finishes a pending update and warns about a schema version other than 7.
    void Timer1Timer();

signals:
    // Emitted once, at the end of the reveal.
    void revealed();

protected:
    void showEvent(QShowEvent* event) override;

private:
    TSQL& m_sql;
    std::function<void(const QString&)> m_checkoutAddress;
    std::function<void()> m_openAdministration;
    std::function<void()> m_dailyBackup;
    std::function<void()> m_showSplash;
    std::function<void()> m_dismissSplash;
    bool m_shownOnce = false;
    bool m_started = false; // the show handler has run
    CatalogBrowser* m_catalog = nullptr;
    CurrentOrders* m_orders = nullptr;
    QWidget* m_body = nullptr;
    QSplitter* m_splitter = nullptr;
    QLabel* m_keyHints = nullptr;
};
