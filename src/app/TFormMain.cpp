#include "app/TFormMain.h"

#include "app/CatalogBrowser.h"
#include "app/Composition.h"
#include "app/CurrentOrders.h"
#include "app/MainRibbon.h"
#include "app/MainSettings.h"
#include "base/Clock.h"
#include "data/AppPaths.h"
#include "data/Schema.h"
#include "data/TSQL.h"
#include "widgets/BoundGrid.h"
#include "widgets/Dialogs.h"
#include "widgets/Guard.h"
#include "widgets/KeyHelp.h"
#include "widgets/OrderTabs.h"

#include <QCheckBox>
#include <QFile>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QScreen>
#include <QShowEvent>
#include <QSplitter>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

QString TFormMain::FirstArg;

TFormMain::TFormMain(TSQL& sql, QWidget* parent)
    : QMainWindow(parent), Timer1(new QTimer(this)), Ribbon1(nullptr), Settings(nullptr),
      m_sql(sql) {
    setObjectName(QStringLiteral("FormMain"));
    // Qt paints every widget through a back buffer already, so the window is double-buffered
    // without further setup.
    // Maximised; a desktop without a window manager ignores the hint, so the normal geometry
    // is the screen's working area as well (the window never comes up at its minimum size).
    if (QScreen* screen = QGuiApplication::primaryScreen())
        setGeometry(screen->availableGeometry());
    setWindowState(windowState() | Qt::WindowMaximized);
    setWindowOpacity(0.0);
    Timer1->setInterval(500);
    connectGuarded(Timer1, &QTimer::timeout, this, &TFormMain::Timer1Timer);
    Timer1->start();

    auto* central = new QWidget(this);
    auto* lay = new QVBoxLayout(central);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    Ribbon1 = new MainRibbon(central);
    lay->addWidget(Ribbon1);
    m_body = new QWidget(central);
    m_body->setObjectName(QStringLiteral("body"));
    auto* bodyLay = new QHBoxLayout(m_body);
    bodyLay->setContentsMargins(0, 0, 0, 0);
    bodyLay->setSpacing(0);
    lay->addWidget(m_body, 1);
    // The counter's keys in sight without hovering over a button, in a line of their own under
    // the panels (the status bar is the exchange's progress): read from the window's own keys
    // once the panels have them (F1 lists every one).
    m_keyHints = new QLabel(central);
    m_keyHints->setObjectName(QStringLiteral("keyHints"));
    m_keyHints->setAccessibleName(QStringLiteral("Клавиши"));
    m_keyHints->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred); // never widens
    m_keyHints->setContentsMargins(6, 2, 6, 2);
    m_keyHints->setStyleSheet(QStringLiteral("color: #1e395b; background: #dfe9f5;"));
    lay->addWidget(m_keyHints);
    setCentralWidget(central);

    Settings = new MainSettings(m_sql, Ribbon1, MainSettings::Targets{}, this);
    connectGuarded(Ribbon1->dxBarLargeButton19, &QToolButton::clicked, this,
                   &TFormMain::dxBarLargeButton19Click);
    connectGuarded(Ribbon1->dxBarLargeButton20, &QToolButton::clicked, this,
                   &TFormMain::dxBarLargeButton20Click);
    connectGuarded(Ribbon1->dxBarLargeButton25, &QToolButton::clicked, this,
                   &TFormMain::dxBarLargeButton25Click);

    // Created after the data module is ready (tests): the panels come at once; at start-up the
    // show handler builds them.
    if (m_sql.DatabaseReady)
        BuildPanels();
}

TFormMain::~TFormMain() = default;

CatalogBrowser* TFormMain::Catalog() const {
    return m_catalog;
}
CurrentOrders* TFormMain::Orders() const {
    return m_orders;
}
void TFormMain::BuildPanels() {
    if (m_catalog)
        return;
    m_catalog = new CatalogBrowser(m_sql, this);
    m_orders = new CurrentOrders(m_sql, this);
    Composition::connectMainPanels(*m_catalog, *m_orders);

    auto* bodyLay = static_cast<QHBoxLayout*>(m_body->layout());
    bodyLay->addWidget(m_catalog->leftPanel());
    m_splitter = new QSplitter(Qt::Horizontal, m_body);
    m_splitter->setObjectName(QStringLiteral("cxSplitter1"));
    m_splitter->setChildrenCollapsible(false);
    m_splitter->setHandleWidth(6); // wide enough to find and drag
    m_splitter->addWidget(m_catalog->middlePanel());
    m_splitter->addWidget(m_orders->orderArea());
    // The middle panel keeps its width when the window grows; the order area takes the rest.
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);
    m_splitter->setSizes({498, qMax(1, width() - 254 - 498)});
    bodyLay->addWidget(m_splitter, 1);

    MainSettings::Targets t;
    t.window = this;
    t.setPhotoVisible = [this](bool on) { m_catalog->setPhotoVisible(on); };
    t.photoVisible = [this] { return m_catalog->photoVisible(); };
    t.setDescriptionVisible = [this](bool on) { m_catalog->setDescriptionVisible(on); };
    t.setArrivalsVisible = [this](bool on) { m_catalog->setArrivalsVisible(on); };
    t.catalogGrid = MainSettings::GridHook::of(m_catalog->materialsGrid());
    t.setPanelWidth = [this](int w) { m_catalog->setMiddlePanelWidth(w); };
    t.searchYo = m_catalog->searchYoBox();
    Settings->setTargets(t);
    connectGuarded(m_catalog, &CatalogBrowser::Panel1Resize, Settings, &MainSettings::Panel1Resize);
    // The widths the panel passes through while the window is first laid out are not the
    // user's: only resizes after the show handler are kept.
    Settings->setWindowShowing([this] { return isVisible() && m_started; });
    updateKeyHints();
}

void TFormMain::updateKeyHints() {
    m_keyHints->setText(KeyHelp::line(KeyHelp::collect(this)));
    m_keyHints->setToolTip(m_keyHints->text());
}

void TFormMain::setAdministrationHooks(std::function<void()> open,
                                       std::function<void()> dailyBackup) {
    m_openAdministration = std::move(open);
    m_dailyBackup = std::move(dailyBackup);
}

void TFormMain::setCheckoutAddressHandler(std::function<void(const QString&)> f) {
    m_checkoutAddress = std::move(f);
}

void TFormMain::setSplashHooks(std::function<void()> show, std::function<void()> dismiss) {
    m_showSplash = std::move(show);
    m_dismissSplash = std::move(dismiss);
}

void TFormMain::FormCreate() {
    if (m_showSplash)
        m_showSplash();
}

void TFormMain::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (m_shownOnce)
        return;
    m_shownOnce = true;
    guard(this, [this] { FormShow(); });
}

void TFormMain::FormShow() {
    BuildPanels();
    ApplyToolsFolder();
    ApplySettingsAtStart();
    SelectCurrentTempOrder();
    BuildOrderTabs();
    SelectDefaultCategory();
    MakeDailyBackup();
    m_started = true;
}

void TFormMain::ApplyToolsFolder() {
    Settings->ApplyToolsFolder();
}

void TFormMain::ApplySettingsAtStart() {
    Settings->ApplySettingsAtStart();
}

void TFormMain::SelectCurrentTempOrder() {
    Dataset* list = m_sql.Q_OrderList;
    if (!list->isEmpty())
        m_sql.CurrentTempId = list->fieldValue(QStringLiteral("_id")).toInt();
    else
        GetNewTempNum();
}

void TFormMain::BuildOrderTabs() {
    if (m_orders)
        m_orders->BuildOrderTabs();
}

void TFormMain::SelectDefaultCategory() {
    const QVariant def = m_sql.Q_settings->fieldValue(QStringLiteral("_defparent"));
    // No active category with that id: the tree keeps its first row.
    m_sql.Q_Catalog->locate(QStringLiteral("_ID"), def.toInt());
}

void TFormMain::MakeDailyBackup() {
    if (m_dailyBackup)
        m_dailyBackup();
}

void TFormMain::GetNewTempNum() {
    if (m_orders)
        m_orders->GetNewTempNum();
}

void TFormMain::dxBarLargeButton20Click() {
    if (m_sql.Q_Order_Materials->isEmpty())
        return;
    const QString file = Dialogs::instance().saveFileName(
        this, QString(), QStringLiteral("Заказы|*.idb"), QStringLiteral("idb"), false);
    if (file.isEmpty())
        return;
    m_sql.SaveOrderToFile(file);
}

void TFormMain::dxBarLargeButton19Click() {
    const QString file =
        Dialogs::instance().openFileName(this, QString(), QStringLiteral("Заказы|*.idb;*.json"));
    if (file.isEmpty())
        return;
    // The current order is offered for clearing; the file is loaded into a new order anyway.
    m_orders->cxButton7Click();
    // The loaded order is a new temporary order with a tab of its own, so that both it and the
    // previous order stay reachable without a restart.
    const int previousTab = m_orders->currentTab();
    m_orders->cxPageControl1TcxPageControlPropertiesTcxPCCustomButtonsButtons0Click();
    // The lines are read once, after the whole file; the grid stays detached meanwhile.
    BoundGrid* grid = m_orders->orderGrid();
    grid->setDataset(nullptr);
    TSQL::OrderFileResult result;
    auto attach = [&] {
        grid->setDataset(m_sql.Q_Order_Materials);
        m_sql.QueryCloseOpen(m_sql.Q_Order_Materials);
        // A file that added nothing leaves no empty order behind.
        if (result.linesAdded == 0) {
            m_orders->RemoveList();
            m_orders->cxPageControl1()->setCurrentIndex(previousTab);
        }
    };
    try {
        result = m_sql.LoadOrderFromFile(file);
    } catch (...) {
        attach();
        throw;
    }
    attach();
    for (const TSQL::OrderFileResult::Message& m : std::as_const(result.messages)) {
        if (m.error)
            Dialogs::instance().message(this, m.text, m.caption, Dialogs::Icon::Error,
                                        QMessageBox::Ok);
        else
            Dialogs::instance().plain(this, m.text);
    }
    if (result.hasAddress && m_checkoutAddress)
        m_checkoutAddress(result.address);
}

void TFormMain::dxBarLargeButton25Click() {
    if (m_openAdministration)
        m_openAdministration();
}

void TFormMain::Timer1Timer() {
    if (!isVisible())
        return;
    setWindowOpacity(1.0);
    Timer1->stop();
    // The counter works from the keyboard: the window takes the keyboard (also where no window
    // manager activates it) and the assistant starts typing into the search box.
    raise();
    activateWindow();
    if (m_catalog)
        m_catalog->focusSearch();
    if (m_dismissSplash)
        m_dismissSplash();

    if (FirstArg == QLatin1String("-del") && QFile::remove(AppPaths::updateCopy()))
        Dialogs::instance().info(nullptr, QStringLiteral("Обновление завершено!"));

    if (m_sql.Q_settings->isActive() &&
        m_sql.Q_settings->fieldValue(QStringLiteral("_Ver")).toInt() != Schema::CurrentVersion)
        Dialogs::instance().error(
            this,
            QStringLiteral(
                "Текущая версия бд отличается от требуемой! Возможны ошибки в работе программы!"));

    emit revealed();
}
