#pragma once

#include "widgets/Ribbon.h"

class QCheckBox;
class QToolButton;

// The ribbon of the main window: tabs "Товар", "Клиенты", "Импорт и экспорт" and "Настройки"
// with their groups, buttons and the option check boxes. It only lays the items out; the main
// window connects them to its handlers. Buttons of windows this build does not have yet are
// shown disabled.
class MainRibbon : public Ribbon {
    Q_OBJECT
public:
    explicit MainRibbon(QWidget* parent = nullptr);
    ~MainRibbon() override;

    // Tab indexes.
    int tabGoods = -1;    // "Товар"
    int tabClients = -1;  // "Клиенты"
    int tabExchange = -1; // "Импорт и экспорт"
    int tabSettings = -1; // "Настройки"

    // "Товар"
    QToolButton* btnMaterialsEditor; // "Редактор материалов"
    QToolButton* btnSales;           // "Продажи"
    QToolButton* btnDayTotals;       // "Итоги дня"
    QToolButton* btnArrivals;        // "Приходы"
    QToolButton* dxBarLargeButton19; // "Открыть заказ"
    QToolButton* dxBarLargeButton20; // "Сохранить в файл"
    QToolButton* btnSaveExcel;       // "Сохранить в Excel"
    QToolButton* btnCalculator;      // "Калькулятор"
    // "Клиенты"
    QToolButton* btnClients; // "Просмотр"
    QToolButton* btnDebtors; // "Задолженности"
    // "Импорт и экспорт"
    QToolButton* btnLoadWorkbook; // "Загрузить"
    QToolButton* btnPriceList;    // "Прайс лист"
    QToolButton* btnStockList;    // "Остатки"
    QToolButton* btnExportData;   // "Экспорт данных"
    QToolButton* btnImportData;   // "Импорт данных"
    // "Настройки": the settings group (hidden until the password is given)
    Ribbon::Group* settingsGroup;
    QCheckBox* cxBarEditItem1;       // "Фото"
    QCheckBox* cxBarEditItem2;       // "Оптовые цены"
    QCheckBox* cxBarEditItem3;       // "Розница цены"
    QCheckBox* cxBarEditItem4;       // "Описание"
    QCheckBox* cxBarEditItem11;      // "Приходы"
    QCheckBox* cxBarEditItem5;       // "Остаток"
    QCheckBox* cxBarEditItem9;       // "Excel ОПТ"
    QCheckBox* cxBarEditItem10;      // "Загрузил/Принял"
    QCheckBox* cxBarEditItem8;       // "Склады" (never visible)
    QCheckBox* cxBarEditItem12;      // "QR код на чеке"
    QCheckBox* cxBarEditItem13;      // "Сканер: сразу в заказ"
    QToolButton* dxBarButton3;       // "Изменить пароль"
    QToolButton* dxBarButton4;       // "Изменить название\nмагазина"
    QToolButton* dxBarButton5;       // "Настройка принтеров"
    QToolButton* dxBarLargeButton25; // "Работа с БД"
    QToolButton* dxBarLargeButton26; // "Сервер API"
    QToolButton* _ShowSet; // "Показать настройки" / "Скрыть настройки"
};
