/*
 * Builds a window of material calculators from a table and recalculates while the user types. The
 * constructor walks the table once, creates a page for each row and keeps its input boxes and
 * result labels under the tab's index. A change in a box calls recompute() for its tab, which
 * reads the boxes by position, applies that tab's formula and writes the labels. The table rows,
 * the Tab values and the positions used in recompute() must therefore stay in step.
 */
#include "catalog/TFormCalculator.h"

#include "base/Numbers.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// Text of a result label that has no result. New pages also start with it although their boxes
// hold "0", because a box is connected only after that text is set, so nothing is calculated until
// the first edit.
const QString kRest = QStringLiteral("Итого:");

// Both texts are UTF-8 and are decoded when the page is built. The label also serves as the box's
// accessible name.
struct InputDef {
    const char* label;
    const char* unit;
};

// The order of inputs fixes the index by which recompute() reads each box. The results field is
// the number of labels created, so it must exceed the highest index recompute() writes for that
// tab.
struct TabDef {
    const char* caption;
    const char* heading; // empty: none
    Qt::Alignment headingAlign;
    bool wrap;
    QList<InputDef> inputs;
    int results;
};

// The note of the paint tab, line by line (the doubled blanks and no-break spaces are its own).
const QString kPaintNote = QStringLiteral(
    " В одном литре краски  плотность в среднем 1,5кг. Информация о плотности краски указывается "
    "производителем.\n"
    "Расчет\u00a0 производиться так:\u00a0 Плотность краски\u00a0 1,5 кг/л, расчет\u00a0 1л*1,5 "
    "кг/л =1,5 кг Определим сколько литров краски:\u00a0 1 кг делим\u00a0 1,5 кг/л = 0,667 "
    "литра.\n"
    "Пример на краске Тикурилла ЕВРО 2 ведро 9л краска имеет плотности 1,5.\n"
    "Нам нужно покрасить помещение 100кв.м в один слой.\n"
    " 9л * 1,5(плотность)= 13,5кг весит ведро краски.\n"
    "Сколько итого литров нам нужно. Средний расход краски 1л на 10- 12 кв.м.  \n"
    "12кг \\ 1,5(плотность) = 8л.\n"
    "Итого: Нам подойдет одна банка объемом 9 литров.");

// A row's position is its Tab value, so rows and enumerators must be moved together. Too few rows
// would still compile, but would leave a null heading that the constructor dereferences.
const TabDef kTabs[TFormCalculator::TabCount] = {
    {"ПГП",
     "\nРасчет ПГП пазогребневых блоков",
     Qt::AlignCenter,
     false,
     {{"Площадь:", "кв.м."}},
     1},
    {"Пеноблоки", "Расчет пеноблоков ", Qt::AlignLeft, false, {{"Площадь:", "кв.м."}}, 1},
    {"Cреднее значение ГШ",
     "Расчет среднего значения гипсовой штукатурки",
     Qt::AlignLeft,
     false,
     {{"Площадь:", "кв.м."}, {"Толщина слоя:", "мм."}},
     1},
    {"Керамзит",
     "Рассчитать сколько надо засыпать \nкерамзита фракция 10-20 под стяжку полу.\nУказано "
     "количество в мешках, мешки бывают разной фасовки\n основной это 0,025куб.м ",
     Qt::AlignLeft,
     true,
     {{"Площадь:", "кв.м."}, {"Толщина:", "см."}},
     4},
    {"Краска",
     "",
     Qt::AlignLeft,
     true,
     {{"Нанесение слоя:", "слои"}, {"Площадь:", "кв.м."}, {"Плотность краски:", "кг./л."}},
     2},
    {"Наливной пол",
     "\nРасчет наливного пола делается только в мм.\n",
     Qt::AlignCenter,
     false,
     {{"Площадь:", "кв.м."}, {"Толщина:", "мм."}},
     1},
    {"Плит. клей",
     "\nРасчет плиточного клея делается только в мм. Слой зависит от типа плитки.",
     Qt::AlignCenter,
     true,
     {{"Площадь:", "кв.м."}, {"Толщина:", "мм."}},
     1},
    {"Стяжка",
     "\nРасчет Пескобетона м300 делается только в см\n",
     Qt::AlignCenter,
     false,
     {{"Площадь:", "кв.м."}, {"Толщина:", "cм."}},
     1},
    {"Шпатлевка", "", Qt::AlignLeft, false, {{"Площадь:", "кв.м."}, {"Толщина:", "мм."}}, 1},
};

// A box's value: its number, or 0 when it holds none.
double valueOf(const QLineEdit* box) {
    // Text that cannot be read as a number thus gives a total of 0, whereas an empty box is
    // usually caught earlier and clears the result.
    double v = 0;
    return Numbers::read(box->text(), &v) ? v : 0.0;
}

// The text is not trimmed, so a box holding just a space counts as filled.
bool isEmpty(const QLineEdit* box) {
    return box->text().isEmpty();
}

} // namespace

TFormCalculator::TFormCalculator(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("FormCalculator"));
    setWindowTitle(QStringLiteral("Калькулятор"));
    // Makes this a window of its own even when it is given a parent.
    setWindowFlags(Qt::Window);
    resize(702, 390);

    auto* layout = new QVBoxLayout(this);
    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("cxPageControl1"));
    layout->addWidget(m_tabs);

    QFont inputFont = font();
    inputFont.setPixelSize(20);
    QFont resultFont = font();
    resultFont.setBold(true);
    resultFont.setUnderline(true);

    for (int t = 0; t < TabCount; ++t) {
        const TabDef& def = kTabs[t];
        auto* page = new QWidget(m_tabs);
        auto* v = new QVBoxLayout(page);
        // The paint tab shows the long note in place of a heading, so its heading in the table is
        // not used.
        if (t == Paint) {
            auto* note = new QLabel(kPaintNote, page);
            QFont small = note->font();
            small.setPointSize(9);
            note->setFont(small);
            note->setWordWrap(true);
            v->addWidget(note);
        } else if (*def.heading) {
            auto* heading = new QLabel(QString::fromUtf8(def.heading), page);
            heading->setAlignment(def.headingAlign);
            heading->setWordWrap(def.wrap);
            v->addWidget(heading);
        }
        auto* grid = new QGridLayout;
        int row = 0;
        for (const InputDef& in : def.inputs) {
            const QString label = QString::fromUtf8(in.label);
            grid->addWidget(new QLabel(label, page), row, 0);
            auto* box = new QLineEdit(QStringLiteral("0"), page);
            // Names count from 1: the density box, third on the fifth tab, is cxTextEdit5_3.
            // Result labels below follow the same pattern.
            box->setObjectName(QStringLiteral("cxTextEdit%1_%2").arg(t + 1).arg(row + 1));
            box->setAccessibleName(label);
            box->setFont(inputFont);
            grid->addWidget(box, row, 1);
            grid->addWidget(new QLabel(QString::fromUtf8(in.unit), page), row, 2);
            m_pages[t].inputs << box;
            // The tab number is captured by value because the loop variable changes and is gone by
            // the time the user types.
            connect(box, &QLineEdit::textChanged, this, [this, t] { recompute(Tab(t)); });
            ++row;
        }
        v->addLayout(grid);
        for (int r = 0; r < def.results; ++r) {
            auto* result = new QLabel(kRest, page);
            result->setObjectName(QStringLiteral("cxLabel%1_%2").arg(t + 1).arg(r + 1));
            result->setFont(resultFont);
            v->addWidget(result);
            m_pages[t].results << result;
        }
        v->addStretch();
        m_tabs->addTab(page, QString::fromUtf8(def.caption));
    }
    // Opens on this tab rather than the first one.
    m_tabs->setCurrentIndex(ExpandedClay);
}

TFormCalculator::~TFormCalculator() = default;

QList<QLineEdit*> TFormCalculator::inputs(Tab tab) const {
    return m_pages[tab].inputs;
}

QList<QLabel*> TFormCalculator::results(Tab tab) const {
    return m_pages[tab].results;
}

// Fifteen significant digits hide the binary rounding tail: 0.1 + 0.2 appears as 0.3 with the
// locale's decimal sign. From 1e15 upwards the number turns to exponent form.
QString TFormCalculator::format(double value) {
    return QLocale().toString(value, 'g', 15);
}

// Rewrites the result labels of one tab from the current text of its boxes. Each branch either
// puts the labels back to the resting text or fills them, so no figure from earlier input remains.
void TFormCalculator::recompute(Tab tab) {
    const Page& p = m_pages[tab];
    const auto reset = [&p] {
        for (QLabel* l : p.results)
            l->setText(kRest);
    };
    const auto show = [&p](int i, const QString& head, double value, const QString& tail) {
        p.results[i]->setText(head + format(value) + tail);
    };
    const QString total = QStringLiteral("Итого: ");
    switch (tab) {
    case Pgp:
    case FoamBlocks:
        if (isEmpty(p.inputs[0]))
            return reset();
        // Pieces per square metre: an area of 10 gives 30 on the first tab and 70 for foam blocks.
        // The result is not rounded up, so 2.5 gives 7.5 on the first tab.
        return show(0, total, valueOf(p.inputs[0]) * (tab == Pgp ? 3 : 7), QStringLiteral(" шт."));
    case Plaster:
    case SelfLevelling:
    case TileAdhesive:
    case Screed:
    case Putty: {
        // One empty box is enough to clear the result here, unlike on the ExpandedClay tab.
        if (isEmpty(p.inputs[0]) || isEmpty(p.inputs[1]))
            return reset();
        // Kilograms per square metre for one unit of thickness, in the unit printed beside the
        // box. Plaster takes millimetres: 10 * 20 * 0.87 = 174 kg. Screed takes centimetres: 10 *
        // 5 * 17 = 850 kg. The last value serves whatever is not named above it, so another tab
        // added to this group needs its own line or it would get 1.2.
        const double factor = tab == Plaster         ? 0.87
                              : tab == SelfLevelling ? 1.9
                              : tab == TileAdhesive  ? 1.6
                              : tab == Screed        ? 17.0
                                                     : 1.2;
        return show(0, total, valueOf(p.inputs[0]) * valueOf(p.inputs[1]) * factor,
                    QStringLiteral(" кг."));
    }
    case ExpandedClay: {
        // Clears only when both boxes are empty. With one filled, the other counts as 0 and all
        // four lines show 0.
        if (isEmpty(p.inputs[0]) && isEmpty(p.inputs[1]))
            return reset();
        // The factor 0.01 turns centimetres into metres: 10 sq. m at 5 cm is 0.5 cubic metres,
        // which makes 25, 12.5 and 10 bags in the three lines below.
        const double v = valueOf(p.inputs[0]) * valueOf(p.inputs[1]) * 0.01;
        show(0, total, v, QStringLiteral(" куб.м"));
        show(1, QStringLiteral("Итого: по 0,02 куб. "), v / 0.02, QStringLiteral(" мешок"));
        show(2, QStringLiteral("Итого: по 0,04 куб. "), v / 0.04, QStringLiteral(" мешок"));
        show(3, QStringLiteral("Итого: по 0,05 куб. "), v / 0.05, QStringLiteral(" мешок"));
        return;
    }
    case Paint: {
        // A density that is not a positive number gives no result (it would divide by nothing
        // or turn the litres negative).
        double density = 0;
        // Density is read directly rather than through valueOf(), so that unreadable text is
        // rejected here. Writing the test as !(density > 0) also turns away a NaN, which density
        // <= 0 would let through.
        if (isEmpty(p.inputs[0]) || isEmpty(p.inputs[1]) ||
            !Numbers::read(p.inputs[2]->text(), &density) || !(density > 0))
            return reset();
        // Takes 0.12 kg per square metre and layer: 2 layers on 50 sq. m need 12 kg, and at a
        // density of 1.5 that is 8 litres.
        const double kg = valueOf(p.inputs[0]) * valueOf(p.inputs[1]) * 0.12;
        show(0, QStringLiteral("Итого: краски "), kg, QStringLiteral(" кг."));
        show(1, QStringLiteral("Итого: краски "), kg / density, QStringLiteral(" литр."));
        return;
    }
    // Not a tab, only the number of them. Listing it instead of a default lets the compiler warn
    // when a new Tab value has no branch.
    case TabCount:
        break;
    }
}
