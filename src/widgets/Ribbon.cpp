/*
 * Builds a tabbed ribbon of button groups and drives it from the keyboard through letter badges.
 * Tabs come first, then groups on a tab's page, then items in a group, where a column cursor
 * places them in the order of the calls. An event filter on the application watches Alt, typed
 * letters and clicks, and moves between three states: no letters, tab letters, item letters. The
 * badges and the letter lists are rebuilt together at each change of state, so a typed letter is
 * looked up among those on show.
 */
#include "widgets/Ribbon.h"

#include <algorithm>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QSet>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// Items of the small kind (small buttons, check boxes) stack three to a column.
constexpr int kSmallRows = 3;

// The #names here are the object names set further down (ribbonTabs, ribbonPage,
// ribbonGroupCaption, ribbonSeparator, ribbonKeyTip), so a name changed in one place only loses
// its look. The text is read with fromLatin1() and has to stay within Latin-1.
const char* const kStyle = R"(
Ribbon { background: #dfe9f5; }
QTabWidget#ribbonTabs::pane {
    border: 1px solid #a7c0e0; top: -1px;
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #ffffff, stop:0.8 #e8f0fa, stop:1 #d9e5f4);
}
QTabWidget#ribbonTabs > QTabBar::tab {
    background: transparent; color: #15428b; border: 1px solid transparent;
    padding: 3px 14px; margin-right: 1px;
}
QTabWidget#ribbonTabs > QTabBar::tab:selected {
    background: #ffffff; border: 1px solid #a7c0e0; border-bottom-color: #ffffff;
}
QTabWidget#ribbonTabs > QTabBar::tab:hover:!selected { background: #eef4fb; border: 1px solid #c5d7ee; }
QWidget#ribbonPage { background: transparent; }
QLabel#ribbonGroupCaption { color: #3e6aaa; font-size: 11px; background: transparent; }
QFrame#ribbonSeparator { color: #b9cde8; }
QToolButton {
    border: 1px solid transparent; border-radius: 2px; padding: 1px 3px; color: #1e395b;
    background: transparent;
}
QToolButton:hover {
    border: 1px solid #e3c46c;
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #fffbe8, stop:1 #ffe9a8);
}
QToolButton:pressed, QToolButton:checked {
    border: 1px solid #c2a24d;
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #fde0a0, stop:1 #fbc663);
}
QToolButton:disabled { color: #8a9ab2; }
QCheckBox { color: #1e395b; spacing: 4px; }
QCheckBox:disabled { color: #8a9ab2; }
QLabel#ribbonKeyTip {
    background: #fdf7d8; color: #1e395b; border: 1px solid #8a9ab2; border-radius: 2px;
    padding: 0px 3px; font-weight: bold;
}
)";

// Used both for a page's minimum height and for the grid rows of a group, so the two agree. A font
// 18 pixels high gives 26; one of 14 or less gives the floor of 22.
int smallRowHeight(const QFontMetrics& fm) {
    return std::max(22, fm.height() + 8);
}

// Every button of a kind shows its icon at one size: a theme that only has a smaller picture
// of an icon would otherwise leave that button with a tiny icon and its caption out of line.
QIcon sizedIcon(const QIcon& icon, int px) {
    if (icon.isNull())
        return icon;
    // actualSize() may be smaller than the size asked for but not larger. One side reaching px is
    // enough, so a 32x20 picture asked for at 32 is left as it is.
    const QSize best = icon.actualSize(QSize(px, px));
    if (best.width() >= px || best.height() >= px)
        return icon;
    const QPixmap small = icon.pixmap(best);
    if (small.isNull())
        return icon;
    // A 16x16 picture asked for at 32 becomes 32x32. The new icon holds just this picture, so its
    // disabled look is derived from it and not taken from the source icon.
    return QIcon(small.scaled(px, px, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

// A key letter for a caption, unused so far: the first letters of its words, then its other
// letters, then a digit.
QString keyTipFor(const QString& caption, QSet<QString>& used) {
    // Letters may be listed twice, which does no harm as a used one is skipped. For "Save as" with
    // S taken the list starts S, a, and the result is A.
    QList<QChar> candidates;
    bool wordStart = true;
    for (const QChar c : caption) {
        if (c.isLetterOrNumber() && wordStart)
            candidates << c;
        wordStart = !c.isLetterOrNumber();
    }
    for (const QChar c : caption)
        if (c.isLetter())
            candidates << c;
    for (char c = '1'; c <= '9'; ++c)
        candidates << QLatin1Char(c);
    for (const QChar c : std::as_const(candidates)) {
        const QString tip = QString(c).toUpper();
        if (!used.contains(tip)) {
            used.insert(tip);
            return tip;
        }
    }
    // With every candidate taken the result is empty, and the callers then give that tab or button
    // no badge.
    return QString();
}

// The Russian letter on the key that gives `c` in the Latin layout, so the letters can be
// pressed whichever layout is on.
QString russianKey(const QString& typed) {
    // The two strings pair up by position (Q with Й, the full stop with Ю), so they must keep the
    // same length and order. Text that is not exactly one character, or is not in the first
    // string, gives an empty result.
    static const QString latin = QStringLiteral("QWERTYUIOP[]ASDFGHJKL;'ZXCVBNM,.");
    static const QString russian = QStringLiteral("ЙЦУКЕНГШЩЗХЪФЫВАПРОЛДЖЭЯЧСМИТЬБЮ");
    const qsizetype at = typed.size() == 1 ? latin.indexOf(typed.at(0).toUpper()) : -1;
    return at < 0 ? QString() : QString(russian.at(at));
}

} // namespace

// The key letters: Alt (pressed and let go alone) or F10 shows a letter on every tab; a tab's
// letter opens the tab and shows the letters of its buttons and boxes, whose letter presses
// it. Esc goes back a step, any other key or a click leaves.
struct Ribbon::Private : QObject {
    enum class Tips { Off, Tabs, Items };

    Ribbon* q = nullptr;
    QTabWidget* tabs = nullptr;
    Tips tips = Tips::Off;
    bool altAlone = false; // Alt is down and nothing else was pressed since
    // Labels that are children of the ribbon; clearBadges() deletes them before the next set is
    // made.
    QList<QLabel*> badges;
    QList<QPair<QString, int>> tabTips;
    // Guarded pointers, as a button can be deleted while its letter is on show; the pointer then
    // reads as null.
    QList<QPair<QString, QPointer<QAbstractButton>>> itemTips;

    // The filter sees the events of the whole application, so this limits the keys to widgets of
    // the ribbon's own window while that window is active and the ribbon is visible and enabled. A
    // key typed in a separate dialog is therefore left alone. The isWidgetType() test has to come
    // first, since the cast relies on it.
    bool ours(QObject* o) const {
        return o->isWidgetType() && static_cast<QWidget*>(o)->window() == q->window() &&
               q->isVisible() && q->isEnabled() && q->window()->isActiveWindow();
    }

    QLabel* badge(const QString& text, const QPoint& anchor) {
        auto* l = new QLabel(text, q);
        l->setObjectName(QStringLiteral("ribbonKeyTip"));
        l->setAccessibleName(text);
        l->setAlignment(Qt::AlignCenter);
        l->adjustSize();
        // Centred on the anchor, then kept inside the ribbon, which would clip it: in a ribbon 400
        // wide a badge 20 wide anchored at x 395 starts at 385 and is moved to 380. The inner
        // max() keeps the upper bound from falling below 0 when the badge is larger than the
        // ribbon, as std::clamp needs ordered bounds.
        QPoint at = anchor - QPoint(l->width() / 2, l->height() / 2);
        at.setX(std::clamp(at.x(), 0, std::max(0, q->width() - l->width())));
        at.setY(std::clamp(at.y(), 0, std::max(0, q->height() - l->height())));
        l->move(at);
        l->show();
        l->raise();
        badges << l;
        return l;
    }

    // Empties the badges and both letter lists together, so no letter can be answered after its
    // badge is gone. It leaves `tips` alone; each caller sets the new state itself.
    void clearBadges() {
        qDeleteAll(badges);
        badges.clear();
        tabTips.clear();
        itemTips.clear();
    }

    void showTabTips() {
        clearBadges();
        tips = Tips::Tabs;
        // Starts empty for each set, so a letter is unique among the tabs but may come again among
        // a tab's buttons.
        QSet<QString> used;
        QTabBar* bar = tabs->tabBar();
        for (int i = 0; i < tabs->count(); ++i) {
            if (!tabs->isTabEnabled(i) || !tabs->isTabVisible(i))
                continue;
            const QString tip = keyTipFor(tabs->tabText(i), used);
            if (tip.isEmpty())
                continue;
            tabTips << qMakePair(tip, i);
            const QRect r = bar->tabRect(i);
            badge(tip, bar->mapTo(q, QPoint(r.center().x(), r.bottom())));
        }
    }

    void showItemTips(int tab) {
        clearBadges();
        tips = Tips::Items;
        // The tab has to be opened before the loop below, because isVisible() is false for buttons
        // on a page that is not the current one, and they would all be skipped.
        tabs->setCurrentIndex(tab);
        QWidget* page = tabs->widget(tab);
        QSet<QString> used;
        // The search goes down through the groups, and check boxes are found too, being abstract
        // buttons.
        const QList<QAbstractButton*> items = page->findChildren<QAbstractButton*>();
        for (QAbstractButton* b : items) {
            if (!b->isVisible() || !b->isEnabled())
                continue;
            const QString tip = keyTipFor(b->text(), used);
            if (tip.isEmpty())
                continue;
            itemTips << qMakePair(tip, QPointer<QAbstractButton>(b));
            // Under a large button's caption; over a small item's icon (its caption stays
            // readable, and the next row is not covered).
            const QRect r = b->rect();
            const auto* tool = qobject_cast<QToolButton*>(b);
            const bool large = tool && tool->toolButtonStyle() == Qt::ToolButtonTextUnderIcon;
            badge(tip, b->mapTo(q, large ? QPoint(r.center().x(), r.bottom())
                                         : QPoint(r.left() + 8, r.center().y())));
        }
    }

    void leave() {
        clearBadges();
        tips = Tips::Off;
    }

    void toggle() {
        if (tips == Tips::Off)
            showTabTips();
        else
            leave();
    }

    // A letter typed while the letters show.
    void typed(QKeyEvent* ke) {
        const QString text = ke->text().toUpper();
        const QString russian = russianKey(text);
        // A tip matches the typed character or the Russian letter on the same key: "q" answers
        // both Q and Й. If both are on show, the earlier in the list wins.
        const auto is = [&](const QString& tip) {
            return tip == text || (!russian.isEmpty() && tip == russian);
        };
        if (tips == Tips::Tabs) {
            for (const auto& t : std::as_const(tabTips))
                if (is(t.first)) {
                    // This empties tabTips while the loop stands in it, so the return must follow
                    // at once. The index is passed by value and outlives the list.
                    showItemTips(t.second);
                    return;
                }
        } else {
            for (const auto& t : std::as_const(itemTips))
                if (is(t.first)) {
                    // Copied before leave() empties itemTips, after which `t` would refer to a
                    // removed element.
                    QPointer<QAbstractButton> b = t.second;
                    leave();
                    // After the key has gone: the button may open a window of its own.
                    QTimer::singleShot(0, q, [b] {
                        if (b && b->isEnabled())
                            b->click();
                    });
                    return;
                }
        }
        QApplication::beep(); // no such letter: the letters stay
    }

    bool eventFilter(QObject* o, QEvent* e) override {
        switch (e->type()) {
        case QEvent::KeyPress: {
            if (!ours(o))
                break;
            auto* ke = static_cast<QKeyEvent*>(e);
            const bool alt = ke->key() == Qt::Key_Alt;
            // Another key makes Alt part of a shortcut, so letting Alt go later must not bring up
            // the letters. Alt pressed with Ctrl or Shift already held does not count as alone
            // either, and the repeats of a held Alt leave the flag as it was.
            if (!alt)
                altAlone = false;
            else if (!ke->isAutoRepeat())
                altAlone = (ke->modifiers() & ~Qt::AltModifier) == Qt::NoModifier;
            // With no letters on show the key goes on to its widget untouched. Alt goes on as
            // well: its release decides what happens.
            if (tips == Tips::Off || alt)
                return false;
            if (ke->key() == Qt::Key_Escape) {
                if (tips == Tips::Items)
                    showTabTips();
                else
                    leave();
            } else if (!ke->text().isEmpty() && ke->text().at(0).isLetterOrNumber()) {
                typed(ke);
            } else {
                leave(); // another key: its own work, without the letters
                return false;
            }
            // Letters, digits and Esc are used up here, so a text field that has the focus does
            // not receive them.
            return true;
        }
        case QEvent::KeyRelease: {
            auto* ke = static_cast<QKeyEvent*>(e);
            if (ke->key() != Qt::Key_Alt || ke->isAutoRepeat() || !ours(o))
                break;
            // The flag is cleared before toggling, so one press of Alt toggles once. A release
            // after a shortcut finds it false and passes on.
            if (altAlone) {
                altAlone = false;
                toggle();
                return true;
            }
            break;
        }
        // Not limited by ours(): a click in another window of the application hides the letters
        // too. The click itself is not consumed and still does its work.
        case QEvent::MouseButtonPress:
            altAlone = false;
            if (tips != Tips::Off)
                leave();
            break;
        // Letters left in an inactive window could not be answered, since ours() requires the
        // window to be active.
        case QEvent::WindowDeactivate:
            if (o == q->window() && tips != Tips::Off)
                leave();
            break;
        default:
            break;
        }
        return QObject::eventFilter(o, e);
    }
};

// The place of the next item in a group's grid: `column` is the column being filled and smallRow
// the next row in it while smallOpen is true. Two small items, a large one and a small one go to
// column 0 (rows 0 and 1), column 1 (all three rows) and column 2 (row 0).
struct Ribbon::Group::Private {
    QString caption;
    QGridLayout* grid = nullptr;
    int column = 0;
    int smallRow = 0;
    bool smallOpen = false; // a column of small items is being filled

    void placeSmall(QWidget* w) {
        if (!smallOpen) {
            smallOpen = true;
            smallRow = 0;
        }
        grid->addWidget(w, smallRow, column, Qt::AlignLeft | Qt::AlignVCenter);
        // The third item closes the column, and smallRow is set back to 0 when the next small item
        // opens a new one.
        if (++smallRow == kSmallRows) {
            smallOpen = false;
            ++column;
        }
    }
    void placeLarge(QWidget* w) {
        // A half-filled column of small items is closed here and not returned to, so its remaining
        // rows stay empty.
        if (smallOpen) {
            smallOpen = false;
            ++column;
        }
        grid->addWidget(w, 0, column, kSmallRows, 1, Qt::AlignTop);
        ++column;
    }
};

Ribbon::Ribbon(QWidget* parent) : QWidget(parent), d(new Private) {
    d->q = this;
    // Without this attribute a plain QWidget subclass does not paint the background its style
    // sheet gives it.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QString::fromLatin1(kStyle));
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(2, 2, 2, 2);
    lay->setSpacing(0);
    d->tabs = new QTabWidget(this);
    d->tabs->setObjectName(QStringLiteral("ribbonTabs"));
    d->tabs->setDocumentMode(false);
    d->tabs->tabBar()->setDrawBase(false);
    // Fixed upwards: the tabs keep the height of their size hint, however tall the ribbon is made.
    d->tabs->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    lay->addWidget(d->tabs);
    // F10 is a key of the whole window, listed with its other keys; Alt alone is seen by the
    // filter.
    auto* keys = new QAction(QStringLiteral("Буквы ленты (или Alt)"), this);
    keys->setObjectName(QStringLiteral("ribbonKeyTips"));
    keys->setShortcut(QKeySequence(Qt::Key_F10));
    keys->setShortcutContext(Qt::WindowShortcut);
    connect(keys, &QAction::triggered, this, [this] { d->toggle(); });
    addAction(keys);
    // Comes last because events reach d from here on, and its filter reads both q and tabs.
    qApp->installEventFilter(d);
}

// qApp is null when the ribbon outlives the application object, and there is then no filter to
// remove. Private is a QObject without a parent, so it is deleted by hand; badges still on show
// are children of the ribbon and go with it.
Ribbon::~Ribbon() {
    if (qApp)
        qApp->removeEventFilter(d);
    delete d;
}

bool Ribbon::keyTipsShown() const {
    return d->tips != Private::Tips::Off;
}

QStringList Ribbon::keyTips() const {
    QStringList out;
    for (const QLabel* l : std::as_const(d->badges))
        out << l->text();
    return out;
}

int Ribbon::addTab(const QString& caption) {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("ribbonPage"));
    // Every tab is as tall as the tallest one can become (three rows of small items, one of
    // them a two-line caption), so the ribbon never jumps when a tab or a group is shown.
    const QFontMetrics fm(font());
    // With a font height and line spacing of 18 this is 2 * 26 + 2 * 18 + 10 = 98 pixels.
    page->setMinimumHeight(2 * smallRowHeight(fm) + 2 * fm.lineSpacing() + 10);
    auto* h = new QHBoxLayout(page);
    h->setContentsMargins(2, 2, 2, 0);
    h->setSpacing(0);
    // Keeps the groups to the left. It has to stay the last item of the layout, because addGroup()
    // inserts just before it.
    h->addStretch(1);
    return d->tabs->addTab(page, caption);
}

// Returns null when there is no tab with this index, so a caller with an uncertain index must
// check. The page owns the new group.
Ribbon::Group* Ribbon::addGroup(int tab, const QString& caption) {
    QWidget* page = d->tabs->widget(tab);
    if (!page)
        return nullptr;
    // The cast is unchecked and holds because addTab() gives each page a QHBoxLayout.
    auto* h = static_cast<QHBoxLayout*>(page->layout());
    auto* g = new Group(caption, page);
    h->insertWidget(h->count() - 1, g); // before the closing stretch
    return g;
}

void Ribbon::setCurrentTab(int tab) {
    d->tabs->setCurrentIndex(tab);
}
int Ribbon::currentTab() const {
    return d->tabs->currentIndex();
}
// An empty name, or one the theme does not have, falls back to the style's picture. The number is
// cast unchecked, so it must be a value of QStyle::StandardPixmap.
QIcon Ribbon::icon(const QString& themeName, int standardPixmap) {
    const QIcon themed = themeName.isEmpty() ? QIcon() : QIcon::fromTheme(themeName);
    if (!themed.isNull())
        return themed;
    QStyle* s = QApplication::style();
    return s ? s->standardIcon(QStyle::StandardPixmap(standardPixmap)) : QIcon();
}

// The caption sits under the grid, and a vertical line to the right of both closes the group.
Ribbon::Group::Group(const QString& caption, QWidget* parent) : QWidget(parent), d(new Private) {
    d->caption = caption;
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(2);
    auto* col = new QVBoxLayout;
    col->setContentsMargins(4, 0, 4, 1);
    col->setSpacing(0);
    d->grid = new QGridLayout;
    d->grid->setContentsMargins(0, 0, 0, 0);
    d->grid->setHorizontalSpacing(6);
    d->grid->setVerticalSpacing(0);
    // The stretch of 1 gives spare height to the grid and not to the caption.
    col->addLayout(d->grid, 1);
    const int row = smallRowHeight(fontMetrics());
    // All three rows keep their height even when empty, so a group with a single small button
    // lines up with a full one.
    for (int r = 0; r < kSmallRows; ++r)
        d->grid->setRowMinimumHeight(r, row);
    auto* label = new QLabel(caption, this);
    label->setObjectName(QStringLiteral("ribbonGroupCaption"));
    label->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
    label->setVisible(!caption.isEmpty()); // an unnamed group gives its buttons the whole height
    col->addWidget(label);
    outer->addLayout(col);
    auto* sep = new QFrame(this);
    sep->setObjectName(QStringLiteral("ribbonSeparator"));
    sep->setFrameShape(QFrame::VLine);
    sep->setFrameShadow(QFrame::Plain);
    outer->addWidget(sep);
}

Ribbon::Group::~Group() {
    delete d;
}

QString Ribbon::Group::caption() const {
    return d->caption;
}

// The group is the parent and owner of the button; the pointer is returned for the caller to
// connect and adjust.
QToolButton* Ribbon::Group::addLargeButton(const QString& objectName, const QString& caption,
                                           const QIcon& icon) {
    auto* b = new QToolButton(this);
    b->setObjectName(objectName);
    b->setText(caption);
    b->setIcon(sizedIcon(icon, 32));
    b->setIconSize(QSize(32, 32));
    // showItemTips() tells large buttons from small ones by this style when it chooses where the
    // badge goes.
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    b->setAutoRaise(true);
    b->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    b->setMinimumWidth(56);
    d->placeLarge(b);
    return b;
}

QToolButton* Ribbon::Group::addSmallButton(const QString& objectName, const QString& caption,
                                           const QIcon& icon) {
    auto* b = new QToolButton(this);
    b->setObjectName(objectName);
    b->setText(caption);
    b->setIcon(sizedIcon(icon, 16));
    b->setIconSize(QSize(16, 16));
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    b->setAutoRaise(true);
    d->placeSmall(b);
    return b;
}

// Takes a small slot, so check boxes and small buttons share columns in the order they are added.
QCheckBox* Ribbon::Group::addCheckBox(const QString& objectName, const QString& caption) {
    auto* c = new QCheckBox(caption, this);
    c->setObjectName(objectName);
    d->placeSmall(c);
    return c;
}
