#include "widgets/AccessibleNames.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QLineEdit>
#include <QVariant>

namespace AccessibleNames {

namespace {

// The name given here, so that a later tooltip may replace it but a name a window sets itself
// (before or after) is never touched.
const char* const kFromTip = "qvNameFromToolTip";
const char* const kNamerName = "qvAccessibleNames";

class Namer : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Polish || e->type() == QEvent::ToolTipChange)
            if (auto* b = qobject_cast<QAbstractButton*>(o))
                name(b);
        if (e->type() == QEvent::Polish || e->type() == QEvent::Show)
            if (auto* edit = qobject_cast<QLineEdit*>(o))
                nameComboEdit(edit);
        return QObject::eventFilter(o, e);
    }

    static void name(QAbstractButton* b) {
        if (!b->text().isEmpty())
            return;
        const QString current = b->accessibleName();
        if (!current.isEmpty() && current != b->property(kFromTip).toString())
            return;
        const QString n = fromToolTip(b->toolTip());
        if (n == current)
            return;
        b->setAccessibleName(n);
        b->setProperty(kFromTip, n);
    }
    // The text box of an editable combo box is a child of its own; a screen reader entering it
    // would announce a nameless text, so it takes the combo box's name.
    static void nameComboEdit(QLineEdit* edit) {
        auto* combo = qobject_cast<QComboBox*>(edit->parentWidget());
        if (!combo || combo->lineEdit() != edit || !edit->accessibleName().isEmpty())
            return;
        edit->setAccessibleName(combo->accessibleName());
    }
};

} // namespace

void install(QCoreApplication* app) {
    if (!app ||
        app->findChild<QObject*>(QString::fromLatin1(kNamerName), Qt::FindDirectChildrenOnly))
        return;
    auto* namer = new Namer(app);
    namer->setObjectName(QString::fromLatin1(kNamerName));
    app->installEventFilter(namer);
}

QString fromToolTip(const QString& tip) {
    const qsizetype key = tip.indexOf(QStringLiteral(" ("));
    return (key < 0 ? tip : tip.left(key)).trimmed();
}

} // namespace AccessibleNames
