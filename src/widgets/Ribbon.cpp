#include "widgets/Ribbon.h"

#include <algorithm>

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// Items of the small kind (small buttons, check boxes) stack three to a column.
constexpr int kSmallRows = 3;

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
)";

int smallRowHeight(const QFontMetrics& fm) {
    return std::max(22, fm.height() + 8);
}

// Every button of a kind shows its icon at one size: a theme that only has a smaller picture
// of an icon would otherwise leave that button with a tiny icon and its caption out of line.
QIcon sizedIcon(const QIcon& icon, int px) {
    if (icon.isNull())
        return icon;
    const QSize best = icon.actualSize(QSize(px, px));
    if (best.width() >= px || best.height() >= px)
        return icon;
    const QPixmap small = icon.pixmap(best);
    if (small.isNull())
        return icon;
    return QIcon(small.scaled(px, px, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}
} // namespace

struct Ribbon::Private {
    QTabWidget* tabs = nullptr;
};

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
        if (++smallRow == kSmallRows) {
            smallOpen = false;
            ++column;
        }
    }
    void placeLarge(QWidget* w) {
        if (smallOpen) {
            smallOpen = false;
            ++column;
        }
        grid->addWidget(w, 0, column, kSmallRows, 1, Qt::AlignTop);
        ++column;
    }
};

Ribbon::Ribbon(QWidget* parent) : QWidget(parent), d(new Private) {
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QString::fromLatin1(kStyle));
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(2, 2, 2, 2);
    lay->setSpacing(0);
    d->tabs = new QTabWidget(this);
    d->tabs->setObjectName(QStringLiteral("ribbonTabs"));
    d->tabs->setDocumentMode(false);
    d->tabs->tabBar()->setDrawBase(false);
    d->tabs->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    lay->addWidget(d->tabs);
}

Ribbon::~Ribbon() {
    delete d;
}

int Ribbon::addTab(const QString& caption) {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("ribbonPage"));
    // Every tab is as tall as the tallest one can become (three rows of small items, one of
    // them a two-line caption), so the ribbon never jumps when a tab or a group is shown.
    const QFontMetrics fm(font());
    page->setMinimumHeight(2 * smallRowHeight(fm) + 2 * fm.lineSpacing() + 10);
    auto* h = new QHBoxLayout(page);
    h->setContentsMargins(2, 2, 2, 0);
    h->setSpacing(0);
    h->addStretch(1);
    return d->tabs->addTab(page, caption);
}

Ribbon::Group* Ribbon::addGroup(int tab, const QString& caption) {
    QWidget* page = d->tabs->widget(tab);
    if (!page)
        return nullptr;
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
QIcon Ribbon::icon(const QString& themeName, int standardPixmap) {
    const QIcon themed = themeName.isEmpty() ? QIcon() : QIcon::fromTheme(themeName);
    if (!themed.isNull())
        return themed;
    QStyle* s = QApplication::style();
    return s ? s->standardIcon(QStyle::StandardPixmap(standardPixmap)) : QIcon();
}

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
    col->addLayout(d->grid, 1);
    const int row = smallRowHeight(fontMetrics());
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

QToolButton* Ribbon::Group::addLargeButton(const QString& objectName, const QString& caption,
                                           const QIcon& icon) {
    auto* b = new QToolButton(this);
    b->setObjectName(objectName);
    b->setText(caption);
    b->setIcon(sizedIcon(icon, 32));
    b->setIconSize(QSize(32, 32));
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

QCheckBox* Ribbon::Group::addCheckBox(const QString& objectName, const QString& caption) {
    auto* c = new QCheckBox(caption, this);
    c->setObjectName(objectName);
    d->placeSmall(c);
    return c;
}
