/*
 * Ties the option check boxes of the ribbon to the views they control and to the single settings
 * row in Q_settings. A toggle runs its handler, which changes the view through a hook and then
 * stores the flag; at start the path is reversed, and ApplySettingsAtStart reads the row and sets
 * both views and boxes. Hooks for windows that may not exist are optional and tested before use.
 * The same row also holds the settings password, the shop name shown in the window title and the
 * panel width.
 */
#include "app/MainSettings.h"

#include "app/MainRibbon.h"
#include "data/AppPaths.h"
#include "data/PasswordHash.h"
#include "data/Schema.h"
#include "data/TSQL.h"
#include "widgets/BoundGrid.h"
#include "widgets/Dialogs.h"
#include "widgets/Guard.h"

#include <QCheckBox>
#include <QDir>
#include <QToolButton>
#include <QWidget>

namespace {

// Column fields in the grids, not fields of the settings row. Take care with case: the column is
// "_PRICE_ROZN", while the option that shows it is stored as "_Price_ROZN".
const QString PriceH = QStringLiteral("_PRICE_OPT_H");
const QString PriceV = QStringLiteral("_PRICE_OPT_V");
const QString PriceRetail = QStringLiteral("_PRICE_ROZN");
const QString Stock = QStringLiteral("_COUNT");

} // namespace

// Wraps a grid in two functions so that the callers need not know its type. A null grid gives a
// hook with both functions empty. The functions keep the bare pointer, so the grid must outlive
// the hook.
MainSettings::GridHook MainSettings::GridHook::of(BoundGrid* grid) {
    GridHook h;
    if (!grid)
        return h;
    h.setColumnVisible = [grid](const QString& field, bool visible) {
        grid->setColumnVisible(field, visible);
    };
    h.setColumnCaption = [grid](const QString& field, const QString& caption) {
        grid->setColumnCaption(field, caption);
    };
    return h;
}

MainSettings::MainSettings(TSQL& sql, MainRibbon* ribbon, const Targets& targets, QObject* parent)
    : QObject(parent), m_sql(sql), m_ribbon(ribbon), m_t(targets) {
    // Reads m_t at each call, so a window given later through setTargets is used without setting
    // this again.
    m_showing = [this] { return m_t.window && m_t.window->isVisible(); };
    connectGuarded(ribbon->cxBarEditItem1, &QCheckBox::toggled, this,
                   &MainSettings::cxBarEditItem1Change);
    connectGuarded(ribbon->cxBarEditItem2, &QCheckBox::toggled, this,
                   &MainSettings::cxBarEditItem2Change);
    connectGuarded(ribbon->cxBarEditItem3, &QCheckBox::toggled, this,
                   &MainSettings::cxBarEditItem3Change);
    connectGuarded(ribbon->cxBarEditItem4, &QCheckBox::toggled, this,
                   &MainSettings::cxBarEditItem4Change);
    connectGuarded(ribbon->cxBarEditItem11, &QCheckBox::toggled, this,
                   &MainSettings::cxBarEditItem11Change);
    connectGuarded(ribbon->cxBarEditItem5, &QCheckBox::toggled, this,
                   &MainSettings::cxBarEditItem5Change);
    connectGuarded(ribbon->cxBarEditItem9, &QCheckBox::toggled, this,
                   &MainSettings::cxBarEditItem9Change);
    connectGuarded(ribbon->cxBarEditItem10, &QCheckBox::toggled, this,
                   &MainSettings::cxBarEditItem10Change);
    connectGuarded(ribbon->cxBarEditItem8, &QCheckBox::toggled, this,
                   &MainSettings::cxBarEditItem8Change);
    connectGuarded(ribbon->cxBarEditItem12, &QCheckBox::toggled, this,
                   &MainSettings::cxBarEditItem12Change);
    connectGuarded(ribbon->cxBarEditItem13, &QCheckBox::toggled, this,
                   &MainSettings::cxBarEditItem13Change);
    connectGuarded(ribbon->_ShowSet, &QToolButton::clicked, this, &MainSettings::_ShowSetClick);
    connectGuarded(ribbon->dxBarButton3, &QToolButton::clicked, this,
                   &MainSettings::dxBarButton3Click);
    connectGuarded(ribbon->dxBarButton4, &QToolButton::clicked, this,
                   &MainSettings::dxBarButton4Click);
}

MainSettings::~MainSettings() = default;

void MainSettings::setTargets(const Targets& targets) {
    // Compares with the old targets, so it must come before the assignment below. Passing the same
    // box again adds no second connection, which would store each toggle twice.
    if (targets.searchYo && targets.searchYo != m_t.searchYo)
        connectGuarded(targets.searchYo, &QCheckBox::toggled, this,
                       [this](bool value) { store(QStringLiteral("_SearchYo"), value); });
    m_t = targets;
}

void MainSettings::setMaterialsEditorGrid(const GridHook& hook) {
    m_editorGrid = hook;
}
void MainSettings::setSalesJournalWarehouseColumn(std::function<void(bool)> hook) {
    m_salesWarehouse = std::move(hook);
}
void MainSettings::setClientPurchasesWarehouseColumn(std::function<void(bool)> hook) {
    m_clientWarehouse = std::move(hook);
}
// Replaces the default visibility test. With an empty function Panel1Resize stores nothing.
void MainSettings::setWindowShowing(std::function<bool()> showing) {
    m_showing = std::move(showing);
}

QVariant MainSettings::setting(const QString& field) const {
    return m_sql.Q_settings->fieldValue(field);
}

// Options are stored only once start-up has chosen the current order: while the settings row
// is being applied the check boxes fire their handlers with what was just read.
void MainSettings::store(const QString& field, bool value) {
    if (m_sql.CurrentTempId == 0)
        return;
    m_sql.SetVisible(m_sql.Q_settings, field, value);
}

// Writes at once, without the start-up check that store makes. ApplyToolsFolder, the password and
// the shop name rely on that. The value has to be set between edit and post.
void MainSettings::storeValue(const QString& field, const QVariant& value) {
    Dataset* s = m_sql.Q_settings;
    s->edit();
    s->setFieldValue(field, value);
    s->post();
}

// Acts on the catalog and, when its hook is installed, on the materials editor too. Despite the
// name it takes any column field; setRetailVisible passes the retail price.
void MainSettings::setWholesaleVisible(const QString& field, bool visible) {
    if (m_t.catalogGrid)
        m_t.catalogGrid.setColumnVisible(field, visible);
    if (m_editorGrid)
        m_editorGrid.setColumnVisible(field, visible);
}

// The caption function is tested on its own because a hook may be able to hide columns without
// being able to rename them.
void MainSettings::setWholesaleCaption(const QString& field, const QString& caption) {
    if (m_t.catalogGrid && m_t.catalogGrid.setColumnCaption)
        m_t.catalogGrid.setColumnCaption(field, caption);
    if (m_editorGrid && m_editorGrid.setColumnCaption)
        m_editorGrid.setColumnCaption(field, caption);
}

void MainSettings::setRetailVisible(bool visible) {
    setWholesaleVisible(PriceRetail, visible);
}

// The view changes first and without condition, so the handler also works during start-up, when
// store refuses to write. The other view options follow the same pattern.
void MainSettings::cxBarEditItem1Change(bool value) {
    if (m_t.setPhotoVisible)
        m_t.setPhotoVisible(value);
    store(QStringLiteral("_Pictures"), value);
}

// With box 8 unticked, a tick leaves one wholesale column: both are shown, then PriceV is hidden
// and PriceH is headed "Опт". With box 8 ticked both stay visible. Clearing the option hides both.
void MainSettings::cxBarEditItem2Change(bool value) {
    setWholesaleVisible(PriceH, value);
    setWholesaleVisible(PriceV, value);
    if (!m_ribbon->cxBarEditItem8->isChecked() && value) {
        setWholesaleVisible(PriceV, false);
        setWholesaleCaption(PriceH, WholesaleCaption());
        setWholesaleVisible(PriceH, true);
    }
    store(QStringLiteral("_Price_Opt"), value);
}

void MainSettings::cxBarEditItem3Change(bool value) {
    // By hand the option acts on the catalog's column; start-up sets the editor's one as well.
    if (m_t.catalogGrid)
        m_t.catalogGrid.setColumnVisible(PriceRetail, value);
    store(QStringLiteral("_Price_ROZN"), value);
}

void MainSettings::cxBarEditItem4Change(bool value) {
    if (m_t.setDescriptionVisible)
        m_t.setDescriptionVisible(value);
    store(QStringLiteral("_Description"), value);
}

void MainSettings::cxBarEditItem11Change(bool value) {
    if (m_t.setArrivalsVisible)
        m_t.setArrivalsVisible(value);
    store(QStringLiteral("_arrival"), value);
}

void MainSettings::cxBarEditItem5Change(bool value) {
    if (m_t.catalogGrid)
        m_t.catalogGrid.setColumnVisible(Stock, value);
    store(QStringLiteral("_Balance"), value);
}

// This option and the next three are only stored; no view changes here.
void MainSettings::cxBarEditItem9Change(bool value) {
    store(QStringLiteral("_ExcelOpt"), value);
}
void MainSettings::cxBarEditItem10Change(bool value) {
    store(QStringLiteral("_LoadReceive"), value);
}
void MainSettings::cxBarEditItem12Change(bool value) {
    store(QStringLiteral("_qr"), value);
}
void MainSettings::cxBarEditItem13Change(bool value) {
    store(QStringLiteral("_ScanAdd"), value);
}

void MainSettings::cxBarEditItem8Change(bool value) {
    store(QStringLiteral("_Sklad"), value);
    ApplyWarehouseMode(value);
}

QString MainSettings::WholesaleCaption() const {
    return m_ribbon->cxBarEditItem8->isChecked() ? QStringLiteral("Опт (В)")
                                                 : QStringLiteral("Опт");
}

// The caption comes from box 8 and not from the argument, so the box must already hold the new
// state when this is called. With true, PriceH is shown and PriceV is headed "Опт (В)"; with
// false, PriceH is hidden and PriceV is headed "Опт".
void MainSettings::ApplyWarehouseMode(bool value) {
    setWholesaleVisible(PriceH, value);
    setWholesaleCaption(PriceV, WholesaleCaption());
    if (m_salesWarehouse)
        m_salesWarehouse(value);
    if (m_clientWarehouse)
        m_clientWarehouse(value);
    // The wholesale option has the last word: while it is off, both price columns stay hidden in
    // either mode.
    if (!m_ribbon->cxBarEditItem2->isChecked()) {
        setWholesaleVisible(PriceH, false);
        setWholesaleVisible(PriceV, false);
    }
}

// Uses isHidden and not isVisible: the latter is also false when the group merely sits on a tab
// that is not shown, and a click would then be misread.
bool MainSettings::settingsGroupShown() const {
    return !m_ribbon->settingsGroup->isHidden();
}

// Works as a switch. Hiding needs no password; showing asks for it, and a wrong one leaves the
// group and the button text as they were.
void MainSettings::_ShowSetClick() {
    if (settingsGroupShown()) {
        m_ribbon->settingsGroup->setVisible(false);
        m_ribbon->_ShowSet->setText(QStringLiteral("Показать настройки"));
        return;
    }
    const QString answer =
        Dialogs::instance().inputText(m_t.window, QStringLiteral("Пароль для показа настроек"),
                                      QStringLiteral("Пароль:"), QString());
    const QString stored = setting(QStringLiteral("_Password")).toString();
    if (!PasswordHash::matches(stored, answer)) {
        Dialogs::instance().error(m_t.window, QStringLiteral("Пароль не верный!"));
        return;
    }
    // A password kept in the clear by an older copy of the program is replaced by its digest
    // the first time it is given.
    if (!stored.isEmpty() && !PasswordHash::isHashed(stored))
        storeValue(QStringLiteral("_Password"), PasswordHash::forStorage(stored));
    m_ribbon->settingsGroup->setVisible(true);
    m_ribbon->_ShowSet->setText(QStringLiteral("Скрыть настройки"));
}

void MainSettings::dxBarButton3Click() {
    const QString answer =
        Dialogs::instance().inputText(m_t.window, QStringLiteral("Изменить пароль для настроек"),
                                      QStringLiteral("Пароль:"), QString());
    // Writes the storage form, which _ShowSetClick later checks with PasswordHash::matches.
    storeValue(QStringLiteral("_Password"), PasswordHash::forStorage(answer));
    Dialogs::instance().info(m_t.window, QStringLiteral("Пароль успешно изменен!"));
}

void MainSettings::dxBarButton4Click() {
    bool ok = false;
    const QString answer =
        Dialogs::instance().inputText(m_t.window, QStringLiteral("Изменить магазин"),
                                      QStringLiteral("Новое имя:"), QString(), &ok);
    // The shop's name heads the window and every printed document: a cancelled box or an
    // empty answer keeps the old one.
    if (!ok)
        return;
    // Trimming serves only this test, so a name of blanks is refused but an accepted name is
    // stored exactly as typed.
    if (answer.trimmed().isEmpty()) {
        Dialogs::instance().error(m_t.window,
                                  QStringLiteral("Название магазина не может быть пустым!"));
        return;
    }
    // An empty result means that the name fits the field; otherwise it is the message to show.
    const QString tooLong =
        Schema::textTooLong(QStringLiteral("_settings"), QStringLiteral("_NAME"), answer,
                            QStringLiteral("Название магазина"));
    if (!tooLong.isEmpty()) {
        Dialogs::instance().error(m_t.window, tooLong);
        return;
    }
    storeValue(QStringLiteral("_NAME"), answer);
    // Must follow the write, since the title is built from the stored name.
    UpdateWindowCaption();
    Dialogs::instance().info(m_t.window, QStringLiteral("Магазин успешно изменен!"));
}

QString MainSettings::WindowCaption(const QString& shopName) {
    return shopName + QStringLiteral(". Версия 1.57. Есть вопросы? Пишите на ") +
           QString::fromUtf8(QV_SUPPORT_EMAIL) + QStringLiteral(".");
}

void MainSettings::UpdateWindowCaption() {
    if (m_t.window)
        m_t.window->setWindowTitle(WindowCaption(setting(QStringLiteral("_NAME")).toString()));
}

void MainSettings::ApplyToolsFolder() {
    if (!QDir(AppPaths::toolsDir()).exists())
        return;
    // Only the row changes here, not the tick of box 8. ApplySettingsAtStart has to run afterwards
    // for the box and the columns to follow.
    storeValue(QStringLiteral("_Sklad"), false);
    m_ribbon->cxBarEditItem8->setVisible(false);
}

// Sets each view directly as well as ticking its box, because toggled fires only when the state
// changes: a box already unticked would leave its column as it was. Call it while CurrentTempId is
// still 0, or the handlers write to the row being read.
void MainSettings::ApplySettingsAtStart() {
    MainRibbon* r = m_ribbon;
    // A null or absent value counts as off, in contrast to flagOn below.
    auto flag = [this](const char* field) { return setting(QString::fromLatin1(field)).toBool(); };

    if (m_t.setPhotoVisible)
        m_t.setPhotoVisible(flag("_Pictures"));
    // When the window can report the photo's real state, the box follows that and not the stored
    // wish.
    r->cxBarEditItem1->setChecked(m_t.photoVisible ? m_t.photoVisible() : flag("_Pictures"));

    if (m_t.setDescriptionVisible)
        m_t.setDescriptionVisible(flag("_Description"));
    r->cxBarEditItem4->setChecked(flag("_Description"));

    if (m_t.catalogGrid)
        m_t.catalogGrid.setColumnVisible(Stock, flag("_Balance"));
    r->cxBarEditItem5->setChecked(flag("_Balance"));

    const bool wholesale = flag("_Price_Opt");
    r->cxBarEditItem2->setChecked(wholesale);
    setWholesaleVisible(PriceH, wholesale);
    setWholesaleVisible(PriceV, wholesale);

    const bool retail = flag("_Price_ROZN");
    r->cxBarEditItem3->setChecked(retail);
    setRetailVisible(retail);

    // Comes after the wholesale part because ApplyWarehouseMode reads box 2 and adjusts the
    // columns set above. For example, with _Price_Opt on and _Sklad off, PriceH ends hidden and
    // PriceV stays, headed "Опт".
    const bool warehouse = flag("_Sklad");
    r->cxBarEditItem8->setChecked(warehouse);
    ApplyWarehouseMode(warehouse);

    r->cxBarEditItem9->setChecked(flag("_ExcelOpt"));
    r->cxBarEditItem10->setChecked(flag("_LoadReceive"));

    const bool arrivals = flag("_arrival");
    r->cxBarEditItem11->setChecked(arrivals);
    if (m_t.setArrivalsVisible)
        m_t.setArrivalsVisible(arrivals);

    // A null, zero or negative width leaves the panel as the layout made it.
    const QVariant panel = setting(QStringLiteral("_PanelSize"));
    if (!panel.isNull() && panel.toInt() > 0 && m_t.setPanelWidth)
        m_t.setPanelWidth(panel.toInt());

    UpdateWindowCaption();

    r->cxBarEditItem12->setChecked(flag("_qr"));

    // On unless the row says otherwise.
    auto flagOn = [this](const char* field) {
        // Null gives on and a stored 0 gives off, so a row that has never held these options
        // starts with both enabled.
        const QVariant v = setting(QString::fromLatin1(field));
        return !v.isValid() || v.isNull() || v.toBool();
    };
    r->cxBarEditItem13->setChecked(flagOn("_ScanAdd"));
    if (m_t.searchYo)
        m_t.searchYo->setChecked(flagOn("_SearchYo"));
}

// Sizes that arrive before the window is showing come from layout, not from the user, and must not
// replace the stored width.
void MainSettings::Panel1Resize(int width) {
    if (!m_showing || !m_showing())
        return;
    // Avoids a write when nothing changed: with 300 stored, a call with 300 ends here and one with
    // 320 is saved.
    if (setting(QStringLiteral("_PanelSize")).toInt() == width)
        return;
    storeValue(QStringLiteral("_PanelSize"), width);
}
