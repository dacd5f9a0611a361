/*
 * Builds the main window's ribbon in one pass of the constructor: a tab is added, its groups are
 * added to that tab, and the items are added to the groups. Each item's pointer goes into a public
 * member, through which MainSettings reaches the option check boxes and a few buttons. The members
 * have no default values, so an item must be created before anything reads it, as the list of
 * disabled buttons near the end does. The settings group starts hidden and is opened from outside
 * by MainSettings::_ShowSetClick.
 */
#include "app/MainRibbon.h"

#include <QCheckBox>
#include <QStyle>
#include <QToolButton>

namespace {

// Pairs an icon theme name with a standard style picture as its fallback. The name must be plain
// Latin-1, and the enum is cast because the picture is handed on as an int.
QIcon themed(const char* name, QStyle::StandardPixmap fallback) {
    return Ribbon::icon(QString::fromLatin1(name), int(fallback));
}

} // namespace

MainRibbon::MainRibbon(QWidget* parent) : Ribbon(parent) {
    setObjectName(QStringLiteral("MainRibbon"));

    // The returned index is kept because addGroup needs it, so a tab has to exist before its
    // groups.
    tabGoods = addTab(QStringLiteral("Товар"));
    // One local pointer serves group after group. Each addGroup call redirects it, so an item
    // lands in the group added last; moving a button past such a call moves it to another group.
    Group* g = addGroup(tabGoods);
    btnMaterialsEditor = g->addLargeButton(
        QStringLiteral("btnMaterialsEditor"), QStringLiteral("Редактор материалов"),
        themed("document-properties", QStyle::SP_FileDialogDetailedView));
    btnSales = g->addLargeButton(QStringLiteral("btnSales"), QStringLiteral("Продажи"),
                                 themed("view-list-details", QStyle::SP_FileDialogListView));
    btnDayTotals = g->addLargeButton(QStringLiteral("btnDayTotals"), QStringLiteral("Итоги дня"),
                                     themed("x-office-calendar", QStyle::SP_FileDialogInfoView));
    btnArrivals = g->addLargeButton(QStringLiteral("btnArrivals"), QStringLiteral("Приходы"),
                                    themed("go-down", QStyle::SP_ArrowDown));
    g = addGroup(tabGoods);
    // These two buttons are not in the disabled list at the end, so they can be clicked as soon as
    // the ribbon exists.
    dxBarLargeButton19 =
        g->addLargeButton(QStringLiteral("dxBarLargeButton19"), QStringLiteral("Открыть заказ"),
                          themed("document-open", QStyle::SP_DialogOpenButton));
    dxBarLargeButton20 =
        g->addLargeButton(QStringLiteral("dxBarLargeButton20"), QStringLiteral("Сохранить в файл"),
                          themed("document-save", QStyle::SP_DialogSaveButton));
    btnSaveExcel =
        g->addLargeButton(QStringLiteral("btnSaveExcel"), QStringLiteral("Сохранить в Excel"),
                          themed("x-office-spreadsheet", QStyle::SP_FileIcon));
    g = addGroup(tabGoods);
    btnCalculator =
        g->addLargeButton(QStringLiteral("btnCalculator"), QStringLiteral("Калькулятор"),
                          themed("accessories-calculator", QStyle::SP_ComputerIcon));

    tabClients = addTab(QStringLiteral("Клиенты"));
    g = addGroup(tabClients);
    btnClients = g->addLargeButton(QStringLiteral("btnClients"), QStringLiteral("Просмотр"),
                                   themed("system-users", QStyle::SP_DirHomeIcon));
    btnDebtors = g->addLargeButton(QStringLiteral("btnDebtors"), QStringLiteral("Задолженности"),
                                   themed("dialog-warning", QStyle::SP_MessageBoxWarning));

    tabExchange = addTab(QStringLiteral("Импорт и экспорт"));
    g = addGroup(tabExchange);
    // Shares its theme name with btnImportData but has a different fallback, so the two differ in
    // picture only where the fallback is used.
    btnLoadWorkbook =
        g->addLargeButton(QStringLiteral("btnLoadWorkbook"), QStringLiteral("Загрузить"),
                          themed("document-import", QStyle::SP_ArrowUp));
    g = addGroup(tabExchange);
    btnPriceList = g->addLargeButton(QStringLiteral("btnPriceList"), QStringLiteral("Прайс лист"),
                                     themed("x-office-spreadsheet", QStyle::SP_FileIcon));
    btnStockList = g->addLargeButton(QStringLiteral("btnStockList"), QStringLiteral("Остатки"),
                                     themed("x-office-spreadsheet", QStyle::SP_FileIcon));
    g = addGroup(tabExchange);
    btnExportData =
        g->addLargeButton(QStringLiteral("btnExportData"), QStringLiteral("Экспорт данных"),
                          themed("document-export", QStyle::SP_DriveNetIcon));
    btnImportData =
        g->addLargeButton(QStringLiteral("btnImportData"), QStringLiteral("Импорт данных"),
                          themed("document-import", QStyle::SP_DriveNetIcon));

    tabSettings = addTab(QStringLiteral("Настройки"));
    // Kept in a member, unlike the other groups, because MainSettings shows and hides it as a
    // whole.
    settingsGroup = addGroup(tabSettings);
    settingsGroup->setObjectName(QStringLiteral("settingsGroup"));
    // The boxes get no stored state here. MainSettings::ApplySettingsAtStart ticks them from the
    // settings row later, and their toggled signals drive its handlers.
    cxBarEditItem1 =
        settingsGroup->addCheckBox(QStringLiteral("cxBarEditItem1"), QStringLiteral("Фото"));
    cxBarEditItem2 = settingsGroup->addCheckBox(QStringLiteral("cxBarEditItem2"),
                                                QStringLiteral("Оптовые цены"));
    cxBarEditItem3 = settingsGroup->addCheckBox(QStringLiteral("cxBarEditItem3"),
                                                QStringLiteral("Розница цены"));
    cxBarEditItem4 =
        settingsGroup->addCheckBox(QStringLiteral("cxBarEditItem4"), QStringLiteral("Описание"));
    cxBarEditItem11 =
        settingsGroup->addCheckBox(QStringLiteral("cxBarEditItem11"), QStringLiteral("Приходы"));
    cxBarEditItem5 =
        settingsGroup->addCheckBox(QStringLiteral("cxBarEditItem5"), QStringLiteral("Остаток"));
    cxBarEditItem9 =
        settingsGroup->addCheckBox(QStringLiteral("cxBarEditItem9"), QStringLiteral("Excel ОПТ"));
    cxBarEditItem10 = settingsGroup->addCheckBox(QStringLiteral("cxBarEditItem10"),
                                                 QStringLiteral("Загрузил/Принял"));
    cxBarEditItem8 =
        settingsGroup->addCheckBox(QStringLiteral("cxBarEditItem8"), QStringLiteral("Склады"));
    // Hidden, yet still needed: MainSettings reads its checked state to choose the wholesale
    // caption and columns. Showing the whole group does not bring it back, since Qt keeps an
    // explicitly hidden child hidden.
    cxBarEditItem8->setVisible(false);
    cxBarEditItem12 = settingsGroup->addCheckBox(QStringLiteral("cxBarEditItem12"),
                                                 QStringLiteral("QR код на чеке"));
    cxBarEditItem13 = settingsGroup->addCheckBox(QStringLiteral("cxBarEditItem13"),
                                                 QStringLiteral("Сканер: сразу в заказ"));
    cxBarEditItem13->setToolTip(
        QStringLiteral("Отсканированный товар добавляется с количеством 1 без вопроса"));
    dxBarButton3 = settingsGroup->addSmallButton(
        QStringLiteral("dxBarButton3"), QStringLiteral("Изменить пароль"),
        themed("dialog-password", QStyle::SP_DialogResetButton));
    // The line break belongs to the caption and spreads the long text over two lines.
    dxBarButton4 = settingsGroup->addSmallButton(
        QStringLiteral("dxBarButton4"), QStringLiteral("Изменить название\nмагазина"),
        themed("edit-rename", QStyle::SP_FileDialogContentsView));
    dxBarButton5 = settingsGroup->addSmallButton(QStringLiteral("dxBarButton5"),
                                                 QStringLiteral("Настройка принтеров"),
                                                 themed("printer", QStyle::SP_DesktopIcon));
    dxBarLargeButton25 = settingsGroup->addLargeButton(
        QStringLiteral("dxBarLargeButton25"), QStringLiteral("Работа с БД"),
        themed("drive-harddisk", QStyle::SP_DriveHDIcon));
    dxBarLargeButton26 = settingsGroup->addLargeButton(
        QStringLiteral("dxBarLargeButton26"), QStringLiteral("Сервер API"),
        themed("network-server", QStyle::SP_DriveNetIcon));
    // Hidden only after its items are in place. The "_ShowSet" caption set below matches this
    // state, so the two must be changed together.
    settingsGroup->setVisible(false);

    // A separate group on the same tab: inside settingsGroup the button would vanish with it, and
    // nothing would be left to open the settings.
    g = addGroup(tabSettings);
    _ShowSet = g->addLargeButton(QStringLiteral("_ShowSet"), QStringLiteral("Показать настройки"),
                                 themed("preferences-system", QStyle::SP_FileDialogInfoView));

    // Windows that arrive with later work: visible in their places, not yet usable.
    QToolButton* const later[] = {
        btnMaterialsEditor, btnSales,      btnDayTotals,  btnArrivals,     btnSaveExcel,
        btnCalculator,      btnClients,    btnDebtors,    btnLoadWorkbook, btnPriceList,
        btnStockList,       btnExportData, btnImportData, dxBarButton5,    dxBarLargeButton26,
    };
    // Runs after all the buttons are created, because the array copies the pointer values at that
    // moment. To bring a button to life, take it out of the array; the tool buttons left out of
    // it, such as dxBarLargeButton25 and _ShowSet, are not touched here.
    for (QToolButton* b : later)
        b->setEnabled(false);

    // Selects the start tab explicitly, so it does not depend on which tab was added first or
    // last.
    setCurrentTab(tabGoods);
}

MainRibbon::~MainRibbon() = default;
