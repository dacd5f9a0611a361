#include "app/TFormMain.h"

#include "app/AppHost.h"
#include "app/CatalogBrowser.h"
#include "app/CurrentOrders.h"
#include "app/MainRibbon.h"
#include "app/MainSettings.h"
#include "app/TFormDBUtils.h"
#include "app/TFormFlash.h"
#include "data/AppPaths.h"
#include "data/Clock.h"
#include "data/TSQL.h"
#include "widgets/BoundGrid.h"
#include "widgets/Dialogs.h"

#include <QCheckBox>
#include <QFile>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QScreen>
#include <QShowEvent>
#include <QSplitter>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

TFormMain* FormMain = nullptr;
QString TFormMain::FirstArg;

TFormMain::TFormMain(QWidget* parent)
    : QMainWindow(parent), Timer1(new QTimer(this)), Ribbon1(nullptr), Settings(nullptr) {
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
    connect(Timer1, &QTimer::timeout, this, &TFormMain::Timer1Timer);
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
    setCentralWidget(central);

    Settings = new MainSettings(Ribbon1, MainSettings::Targets{}, this);
    connect(Ribbon1->dxBarLargeButton19, &QToolButton::clicked, this,
            &TFormMain::dxBarLargeButton19Click);
    connect(Ribbon1->dxBarLargeButton20, &QToolButton::clicked, this,
            &TFormMain::dxBarLargeButton20Click);
    connect(Ribbon1->dxBarLargeButton25, &QToolButton::clicked, this,
            &TFormMain::dxBarLargeButton25Click);

    if (SQL)
        BuildPanels();
}

TFormMain::~TFormMain() = default;

CatalogBrowser* TFormMain::Catalog() const {
    return m_catalog;
}
CurrentOrders* TFormMain::Orders() const {
    return m_orders;
}
QSplitter* TFormMain::Splitter() const {
    return m_splitter;
}

void TFormMain::BuildPanels() {
    if (m_catalog || !SQL)
        return;
    m_catalog = new CatalogBrowser(SQL, this);
    m_orders = new CurrentOrders(SQL, this);
    m_catalog->setCurrentOrders(m_orders);
    m_orders->setCatalogBrowser(m_catalog);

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
    Settings->setTargets(t);
    connect(m_catalog, &CatalogBrowser::Panel1Resize, Settings, &MainSettings::Panel1Resize);
    // The widths the panel passes through while the window is first laid out are not the
    // user's: only resizes after the show handler are kept.
    Settings->setWindowShowing([this] { return isVisible() && m_started; });

    AppHost::instance().setSearchAllTicked(
        [this] { return m_catalog && m_catalog->searchAllTicked(); });
}

void TFormMain::FormCreate() {
    if (FormFlash) {
        FormFlash->show();
        FormFlash->repaint();
    }
}

void TFormMain::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (m_shownOnce)
        return;
    m_shownOnce = true;
    FormShow();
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
    if (SQL)
        Settings->ApplyToolsFolder();
}

void TFormMain::ApplySettingsAtStart() {
    if (SQL)
        Settings->ApplySettingsAtStart();
}

void TFormMain::SelectCurrentTempOrder() {
    if (!SQL)
        return;
    Dataset* list = SQL->Q_OrderList;
    if (!list->isEmpty())
        CurrentTempId = list->fieldValue(QStringLiteral("_id")).toInt();
    else
        GetNewTempNum();
}

void TFormMain::BuildOrderTabs() {
    if (m_orders)
        m_orders->BuildOrderTabs();
}

void TFormMain::SelectDefaultCategory() {
    if (!SQL)
        return;
    const QVariant def = SQL->Q_settings->fieldValue(QStringLiteral("_defparent"));
    // No active category with that id: the tree keeps its first row.
    SQL->Q_Catalog->locate(QStringLiteral("_ID"), def.toInt());
}

void TFormMain::MakeDailyBackup() {
    // The window does not wait for the copy of a big shop file.
    if (FormDBUtils)
        FormDBUtils->StartDailyBackup();
}

void TFormMain::GetNewTempNum() {
    if (m_orders)
        m_orders->GetNewTempNum();
}

void TFormMain::dxBarLargeButton20Click() {
    if (!SQL || SQL->Q_Order_Materials->isEmpty())
        return;
    const QString file = Dialogs::instance().saveFileName(
        this, QString(), QStringLiteral("Заказы|*.idb"), QStringLiteral("idb"), false);
    if (file.isEmpty())
        return;
    SQL->SaveOrderToFile(file);
}

void TFormMain::dxBarLargeButton19Click() {
    if (!SQL)
        return;
    const QString file =
        Dialogs::instance().openFileName(this, QString(), QStringLiteral("Заказы|*.idb;*.json"));
    if (file.isEmpty())
        return;
    // The current order is offered for clearing; the file is loaded into a new order anyway.
    m_orders->cxButton7Click();
    // The loaded order is a new temporary order with a tab of its own, so that both it and the
    // previous order stay reachable without a restart.
    m_orders->cxPageControl1TcxPageControlPropertiesTcxPCCustomButtonsButtons0Click();
    // Every added line refreshes the lines; the grid stays detached meanwhile.
    BoundGrid* grid = m_orders->orderGrid();
    grid->setDataset(nullptr);
    try {
        SQL->LoadOrderFromFile(file);
    } catch (...) {
        grid->setDataset(SQL->Q_Order_Materials);
        SQL->QueryCloseOpen(SQL->Q_Order_Materials);
        throw;
    }
    grid->setDataset(SQL->Q_Order_Materials);
    SQL->QueryCloseOpen(SQL->Q_Order_Materials);
}

void TFormMain::dxBarLargeButton25Click() {
    if (FormDBUtils)
        FormDBUtils->exec();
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
    delete FormFlash;
    FormFlash = nullptr;

    if (FirstArg == QLatin1String("-del") && QFile::remove(AppPaths::updateCopy()))
        Dialogs::instance().info(nullptr, QStringLiteral("Обновление завершено!"));

    if (SQL && SQL->Q_settings->isActive() &&
        SQL->Q_settings->fieldValue(QStringLiteral("_Ver")).toInt() != 7)
        Dialogs::instance().error(
            this,
            QStringLiteral(
                "Текущая версия бд отличается от требуемой! Возможны ошибки в работе программы!"));

    emit revealed();
}
