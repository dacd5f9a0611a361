/*
 * Finds the keys that work in a window and shows them in a modal table when F1 is pressed. An
 * application-wide filter catches the key and calls show(), which gets its rows from collect().
 * That walks the window's actions, shortcuts and buttons in turn and passes each through add(),
 * where keys with the same description merge and entries without a key or description drop out.
 * line() makes a short one-line form of the same entries.
 */
#include "widgets/KeyHelp.h"

#include "widgets/Dialogs.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QTableWidget>
#include <QVBoxLayout>

namespace KeyHelp {

namespace {

// Dynamic property that show() sets on its dialog and F1Filter reads, so that F1 inside the key
// list does not open another list.
const char* const kHelpWindow = "KeyHelpWindow";

QString plain(QString caption) {
    // "&Да" shows as "Да"; "&&" is a shown ampersand.
    caption.replace(QLatin1String("&&"), QStringLiteral("\x01"));
    // Doubled ampersands are parked as \x01 by now, so only the mnemonic marks go: "A && &B" ends
    // as "A & B".
    caption.remove(QLatin1Char('&'));
    caption.replace(QStringLiteral("\x01"), QStringLiteral("&"));
    return caption.replace(QLatin1Char('\n'), QLatin1Char(' ')).simplified();
}

QString text(const QList<QKeySequence>& keys) {
    QStringList out;
    for (const QKeySequence& k : keys)
        if (!k.isEmpty())
            out << k.toString(QKeySequence::NativeText);
    return out.join(QStringLiteral(", "));
}

// The Alt letter a caption's ampersand gives its button.
QKeySequence mnemonic(const QString& caption) {
    for (qsizetype i = 0; i + 1 < caption.size(); ++i) {
        if (caption.at(i) != QLatin1Char('&'))
            continue;
        // A doubled ampersand is skipped as a pair, so its second half is not taken for a mark: "A
        // && &B" gives Alt+B.
        if (caption.at(i + 1) == QLatin1Char('&')) {
            ++i;
            continue;
        }
        return QKeySequence(QStringLiteral("Alt+") + caption.at(i + 1).toUpper());
    }
    return QKeySequence();
}

// Widgets of this window only: a dialog parented to the window has keys of its own.
bool inWindow(const QWidget* w, const QWidget* window) {
    return w && w->window() == window && w->isVisibleTo(window);
}

// Entries keep the order in which their descriptions first came. A later key for a known
// description is appended: "Ctrl+S" and then "F2" become "Ctrl+S, F2".
void add(QList<Entry>& list, const QString& keys, const QString& what) {
    if (keys.isEmpty() || what.isEmpty())
        return;
    for (Entry& e : list)
        if (e.what == what) {
            // Compared key by key, not as a substring: "F1" would otherwise count as present in
            // "F10".
            if (!e.keys.split(QStringLiteral(", ")).contains(keys))
                e.keys += QStringLiteral(", ") + keys;
            return;
        }
    list << Entry{keys, what};
}

// Popups such as menus are left out, so F1 pressed in one goes on to it as usual.
bool isOwnWindow(const QWidget* w) {
    const Qt::WindowType t = w->windowType();
    return t == Qt::Window || t == Qt::Dialog || t == Qt::Sheet || t == Qt::Tool;
}

class F1Filter : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        // A filter on the application also sees events of objects that are not widgets, so the
        // type is checked before the cast below.
        if (event->type() == QEvent::KeyPress && watched->isWidgetType()) {
            auto* ke = static_cast<QKeyEvent*>(event);
            if (ke->key() == Qt::Key_F1 && ke->modifiers() == Qt::NoModifier) {
                QWidget* window = static_cast<QWidget*>(watched)->window();
                if (isOwnWindow(window) && !window->property(kHelpWindow).toBool()) {
                    KeyHelp::show(window);
                    // The key is used up here; the control that has the focus does not get it.
                    return true;
                }
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

void install(QCoreApplication* app) {
    app->installEventFilter(new F1Filter(app));
}

QList<Entry> collect(const QWidget* window) {
    QList<Entry> list;
    add(list, QKeySequence(Qt::Key_F1).toString(QKeySequence::NativeText),
        QStringLiteral("Клавиши этого окна"));
    // findChildren() goes down into dialogs parented to this window as well, which is why
    // inWindow() checks the owner. An action whose parent is not a widget has no window to compare
    // and is accepted.
    for (const QAction* a : window->findChildren<QAction*>()) {
        const auto* owner = qobject_cast<const QWidget*>(a->parent());
        if (!a->isEnabled() || (owner && !inWindow(owner, window)))
            continue;
        add(list, text(a->shortcuts()), plain(a->text()));
    }
    for (const QShortcut* s : window->findChildren<QShortcut*>()) {
        // Unlike an action, a shortcut without a widget parent is skipped, since inWindow() is
        // false for null. One without a "what's this" text is dropped in add().
        if (!s->isEnabled() || !inWindow(qobject_cast<const QWidget*>(s->parent()), window))
            continue;
        add(list, text(s->keys()), s->whatsThis());
    }
    for (const QAbstractButton* b : window->findChildren<QAbstractButton*>()) {
        if (!inWindow(b, window) || !b->isEnabled())
            continue;
        // A button with only an icon is described by its accessible name.
        const QString what = plain(b->text()).isEmpty() ? b->accessibleName() : plain(b->text());
        // Qt sets a button's shortcut from the ampersand in its text, so both calls can bring the
        // same key; add() keeps it once.
        add(list, text({b->shortcut()}), what);
        add(list, text({mnemonic(b->text())}), what);
    }
    return list;
}

QString line(const QList<Entry>& entries) {
    QStringList parts;
    // One key an action: the others are in the F1 list.
    for (const Entry& e : entries)
        parts << e.keys.section(QStringLiteral(", "), 0, 0) + QStringLiteral(" — ") + e.what;
    return parts.join(QStringLiteral("  ·  "));
}

void show(QWidget* window) {
    const QList<Entry> entries = collect(window);
    // Lives on the stack although it has a parent: it is destroyed on return from show() and
    // leaves the window's children by itself.
    QDialog dialog(window);
    dialog.setObjectName(QStringLiteral("FormKeys"));
    dialog.setProperty(kHelpWindow, true);
    const QString title = window->windowTitle().isEmpty()
                              ? QStringLiteral("Клавиши")
                              : QStringLiteral("Клавиши: ") + window->windowTitle();
    dialog.setWindowTitle(title);
    dialog.setAccessibleName(title);
    auto* lay = new QVBoxLayout(&dialog);
    auto* table = new QTableWidget(int(entries.size()), 2, &dialog);
    table->setObjectName(QStringLiteral("keysGrid"));
    table->setAccessibleName(QStringLiteral("Клавиши"));
    table->setHorizontalHeaderLabels({QStringLiteral("Клавиши"), QStringLiteral("Действие")});
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    for (int r = 0; r < entries.size(); ++r) {
        table->setItem(r, 0, new QTableWidgetItem(entries.at(r).keys));
        table->setItem(r, 1, new QTableWidgetItem(entries.at(r).what));
    }
    table->resizeColumnToContents(0);
    lay->addWidget(table);
    auto* buttons = new QDialogButtonBox(&dialog);
    QPushButton* close =
        buttons->addButton(QStringLiteral("Закрыть"), QDialogButtonBox::RejectRole);
    close->setObjectName(QStringLiteral("btnClose"));
    close->setAccessibleName(close->text());
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    lay->addWidget(buttons);
    dialog.resize(520, 420);
    table->setFocus();
    Dialogs::instance().execWindow(&dialog);
}

} // namespace KeyHelp
