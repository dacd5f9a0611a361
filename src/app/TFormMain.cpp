#include "TFormMain.h"

#include "AppPaths.h"
#include "Clock.h"
#include "Dialogs.h"
#include "TFormDBUtils.h"
#include "TFormFlash.h"
#include "TSQL.h"

#include <QFile>
#include <QShowEvent>
#include <QTimer>

TFormMain* FormMain = nullptr;
QString TFormMain::FirstArg;

TFormMain::TFormMain(QWidget* parent) : QMainWindow(parent), Timer1(new QTimer(this)) {
    // Qt paints every widget through a back buffer already, so the window is double-buffered
    // without further setup.
    setWindowState(windowState() | Qt::WindowMaximized);
    setWindowOpacity(0.0);
    Timer1->setInterval(500);
    connect(Timer1, &QTimer::timeout, this, &TFormMain::Timer1Timer);
    Timer1->start();
}

TFormMain::~TFormMain() = default;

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
    ApplyToolsFolder();
    ApplySettingsAtStart();
    SelectCurrentTempOrder();
    BuildOrderTabs();
    SelectDefaultCategory();
    MakeDailyBackup();
}

void TFormMain::ApplyToolsFolder() {}

void TFormMain::ApplySettingsAtStart() {}

void TFormMain::SelectCurrentTempOrder() {
    if (!SQL)
        return;
    Dataset* list = SQL->Q_OrderList;
    if (!list->isEmpty())
        CurrentTempId = list->fieldValue(QStringLiteral("_id")).toInt();
    else
        GetNewTempNum();
}

void TFormMain::BuildOrderTabs() {}

void TFormMain::SelectDefaultCategory() {}

void TFormMain::MakeDailyBackup() {
    if (FormDBUtils)
        FormDBUtils->Button3Click();
}

void TFormMain::GetNewTempNum() {
    Dataset* list = SQL->Q_OrderList;
    list->append();
    list->setFieldValue(QStringLiteral("_DATE"), Clock::now());
    list->post();
    list->refresh();
    CurrentTempId = list->fieldValue(QStringLiteral("_id")).toInt();
}

void TFormMain::Timer1Timer() {
    if (!isVisible())
        return;
    setWindowOpacity(1.0);
    Timer1->stop();
    delete FormFlash;
    FormFlash = nullptr;

    if (FirstArg == QLatin1String("-del") && QFile::remove(AppPaths::updateCopy()))
        Dialogs::instance().info(nullptr, QStringLiteral("Обновление завершено!"));

    if (SQL && SQL->Q_settings->isActive() &&
        SQL->Q_settings->fieldValue(QStringLiteral("_Ver")).toInt() != 7)
        Dialogs::instance().error(
            this, QStringLiteral("Текущая версия бд отличается от требуемой! Возможны ошибки в работе программы!"));

    emit revealed();
}
