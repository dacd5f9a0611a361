/*
 * Turns a cell's stored value into what a bound grid shows, measures and edits, going by the kind
 * of the column that m_lookup gives for the model column; a column without a declaration is
 * painted by the stock Qt delegate and gets no editor. initStyleOption settles text, alignment,
 * font and colours, and both paint and sizeHint start from it, so a cell is measured as it is
 * drawn. One-line texts come from a cache of laid-out texts that all delegates share. Edits run
 * from createEditor through setEditorData to setModelData, and each value written, check marks
 * included, goes through post.
 */
#include "widgets/BoundGridDelegate.h"

#include "base/Money.h"
#include "base/Numbers.h"
#include "db/Dataset.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCache>
#include <QComboBox>
#include <QDateTime>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QMetaProperty>
#include <QMouseEvent>
#include <QPainter>
#include <QTextLayout>
#include <QtMath>

namespace {
// Values already typed as a date or a time skip parsing; a bare date becomes the start of its day,
// which formatValue then shows without a time. Text goes through the formats in turn until one is
// valid. When none fits, the result is an invalid QDateTime, so callers have to test isValid().
QDateTime toDateTime(const QVariant& v) {
    if (v.metaType().id() == QMetaType::QDateTime)
        return v.toDateTime();
    if (v.metaType().id() == QMetaType::QDate)
        return v.toDate().startOfDay();
    const QString s = v.toString().trimmed();
    QDateTime dt = QDateTime::fromString(s, Qt::ISODateWithMs);
    if (!dt.isValid())
        dt = QDateTime::fromString(s, QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    if (!dt.isValid())
        dt = QDateTime::fromString(s, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!dt.isValid())
        dt = QDate::fromString(s, Qt::ISODate).startOfDay();
    return dt;
}

// Numbers are shown with up to six decimals and no trailing zeros.
QString numberText(double v) {
    const QLocale loc;
    // Fixed notation with six decimals avoids exponents, and the padding is cut afterwards: 12.5
    // is written as 12.500000 and ends as 12.5, while 3 ends as 3 because its decimal point goes
    // too.
    QString s = loc.toString(v, 'f', 6);
    const QString dp = loc.decimalPoint();
    const int at = s.lastIndexOf(dp);
    if (at >= 0) {
        int end = s.size();
        // The scan stops at the decimal point, so zeros of the whole part stay: 100.000000 becomes
        // 100, not 1.
        while (end > at + dp.size() && s.at(end - 1) == QLatin1Char('0'))
            --end;
        if (end == at + dp.size())
            end = at;
        s.truncate(end);
    }
    // A tiny negative such as -0.0000001 rounds to -0.000000 and is cut to -0; it is shown as
    // plain zero.
    if (s == QLatin1String("-0"))
        s = QStringLiteral("0");
    return s;
}

// A cell's text laid out once for its font, width and alignment: shaping is most of a grid's
// repaint, and a repaint shows the same texts again. Shared by every grid (a key is complete
// without the grid) and bounded: a screenful of cells is a few hundred entries.
struct ShapedKey {
    QString text;
    QFont font;
    int width = 0;
    int align = 0;
    int elide = 0;
    bool operator==(const ShapedKey& o) const {
        return width == o.width && align == o.align && elide == o.elide && text == o.text &&
               font == o.font;
    }
};
// Hashes the same five fields that operator== compares. Anything new that changes how a text is
// laid out must join both, or a cell could get a layout made for other settings.
size_t qHash(const ShapedKey& k, size_t seed = 0) {
    return qHashMulti(seed, k.text, k.font, k.width, k.align, k.elide);
}

constexpr int kShapedCacheEntries = 2048;

QCache<ShapedKey, QTextLayout>& shapedCache() {
    // Entries are inserted at QCache's default cost of 1, so the limit counts layouts; past it the
    // least recently used ones are deleted.
    static QCache<ShapedKey, QTextLayout> cache(kShapedCacheEntries);
    return cache;
}

// One line as the style lays a cell's text out: elided to the room when it does not fit,
// aligned within the room.
QTextLayout* shapedLine(const QString& text, const QFont& font, int width, Qt::Alignment align,
                        Qt::TextElideMode elide) {
    // The cache owns the layout returned here. A later insertion may evict it and dropShapedTexts
    // deletes it, so callers use the pointer at once and never store or delete it.
    ShapedKey key{text, font, width, int(align), int(elide)};
    QCache<ShapedKey, QTextLayout>& cache = shapedCache();
    if (QTextLayout* hit = cache.object(key))
        return hit;
    QString shown = text;
    const QFontMetrics fm(font);
    // The key holds the full text, not the elided one, so a repaint finds its entry without
    // measuring or eliding again.
    if (elide != Qt::ElideNone && fm.horizontalAdvance(text) > width)
        shown = fm.elidedText(text, elide, width);
    auto* layout = new QTextLayout(shown, font);
    QTextOption option;
    // ManualWrap breaks only at explicit line separators, so a long text stays on the single line
    // created below whatever the width; the width then serves the alignment.
    option.setWrapMode(QTextOption::ManualWrap);
    option.setAlignment(align);
    layout->setTextOption(option);
    // Without this QTextLayout discards most of its shaping data at endLayout() and would work it
    // out again on each draw, which is the cost the cache is there to save.
    layout->setCacheEnabled(true);
    layout->beginLayout();
    QTextLine line = layout->createLine();
    if (line.isValid())
        line.setLineWidth(width);
    layout->endLayout();
    // One entry of cost 1 always fits the limit, so the layout just inserted is still alive when
    // it is returned.
    cache.insert(std::move(key), layout);
    return layout;
}
// A text drawn by the style that the kept layouts can take over: shown, one paragraph, no icon,
// check box or editor.
bool plainText(const QStyleOptionViewItem& opt) {
    return (opt.features & QStyleOptionViewItem::HasDisplay) && !opt.text.isEmpty() &&
           !(opt.features &
             (QStyleOptionViewItem::HasDecoration | QStyleOptionViewItem::HasCheckIndicator)) &&
           !(opt.state & QStyle::State_Editing) && !opt.text.contains(QLatin1Char('\n'));
}

// The room a cell's text is laid out in, as the style leaves it.
int textRoom(const QStyleOptionViewItem& opt) {
    const QWidget* w = opt.widget;
    const QStyle* style = w ? w->style() : QApplication::style();
    // The margin is taken on both sides: a frame margin of 2 gives 3 a side, so a cell 100 pixels
    // wide leaves 94. drawText works out the same room; the two must agree, or a text judged to
    // fit here would be drawn at another width.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, w) + 1;
    return opt.rect.width() - 2 * margin;
}

// The kept layout of a wrapped cell's text when it fits one line of its room, so that wrapping
// leaves it as it is (a text within a pixel of the room is left to the style); null otherwise.
QTextLayout* oneLineOfWrapped(const QStyleOptionViewItem& opt) {
    const int room = textRoom(opt);
    if (room <= 0)
        return nullptr;
    // Width, alignment and elide mode match what drawText passes for a wrapped cell, so the layout
    // made for this test is the entry that the drawing then finds.
    const Qt::Alignment align = QStyle::visualAlignment(opt.direction, opt.displayAlignment);
    QTextLayout* layout =
        shapedLine(opt.text, opt.font, room, align & Qt::AlignHorizontal_Mask, Qt::ElideNone);
    // With a room of 94 a text 92.5 wide is accepted, since 93.5 is below 94, and one 93 wide is
    // refused.
    if (layout->lineCount() != 1 || layout->lineAt(0).naturalTextWidth() + 1 >= room)
        return nullptr;
    return layout;
}

QString editNumberText(const QVariant& v) {
    // A null value opens as an empty editor, and setModelData turns an empty editor back into
    // null, so an empty cell survives the round trip.
    if (v.isNull())
        return QString();
    bool ok = false;
    const double d = v.toDouble(&ok);
    if (!ok)
        return v.toString();
    QLocale loc;
    // Group separators are left out for typing: a value shown with its thousands apart opens as
    // plain digits. Trailing zeros go as in numberText, but only when there is a decimal point, so
    // 100 is not cut.
    loc.setNumberOptions(QLocale::OmitGroupSeparator);
    QString s = loc.toString(d, 'f', 6);
    const QString dp = loc.decimalPoint();
    if (s.contains(dp)) {
        while (s.endsWith(QLatin1Char('0')))
            s.chop(1);
        if (s.endsWith(dp))
            s.chop(dp.size());
    }
    return s;
}
} // namespace

BoundGridDelegate::BoundGridDelegate(ColumnLookup lookup, QObject* parent)
    : QStyledItemDelegate(parent), m_lookup(std::move(lookup)) {}

void BoundGridDelegate::setStyleRule(BoundGrid::StyleRule rule) {
    m_rule = std::move(rule);
}

void BoundGridDelegate::setSelectionFont(const QFont& f) {
    m_selFont = f;
    m_hasSelFont = true;
}

QString BoundGridDelegate::formatPhone(const QString& raw) {
    // Only the digits count, so brackets, spaces and dashes in the stored text don't matter.
    // Lengths other than 10 and 11 return the raw text untouched, so nothing typed is lost from
    // view.
    QString digits;
    for (const QChar c : raw)
        if (c.isDigit())
            digits += c;
    const bool plus = raw.trimmed().startsWith(QLatin1Char('+'));
    auto tail = [&](int from) {
        return QStringLiteral("(%1) %2-%3-%4")
            .arg(digits.mid(from, 3), digits.mid(from + 3, 3), digits.mid(from + 6, 2),
                 digits.mid(from + 8, 2));
    };
    // Eleven digits keep their own first digit, and a plus only if the raw text began with one:
    // 89161234567 becomes 8 (916) 123-45-67. Ten digits get +7 in front: 9161234567 becomes +7
    // (916) 123-45-67.
    if (digits.size() == 11)
        return (plus ? QStringLiteral("+") : QString()) + digits.left(1) + QLatin1Char(' ') +
               tail(1);
    if (digits.size() == 10)
        return QStringLiteral("+7 ") + tail(0);
    return raw;
}

QString BoundGridDelegate::formatValue(const QVariant& value, BoundGrid::Kind kind) {
    // Null shows as an empty cell for every kind, not as a zero. Below, a value that does not
    // convert to its column's kind is shown as its own text instead of disappearing.
    if (value.isNull())
        return QString();
    switch (kind) {
    case BoundGrid::Kind::Currency: {
        bool ok = false;
        const double d = value.toDouble(&ok);
        return ok ? Money::text(d) : value.toString();
    }
    case BoundGrid::Kind::Number: {
        bool ok = false;
        const double d = value.toDouble(&ok);
        return ok ? numberText(d) : value.toString();
    }
    case BoundGrid::Kind::Check:
        return QString();
    case BoundGrid::Kind::Phone:
        return formatPhone(value.toString());
    case BoundGrid::Kind::DateTime: {
        const QDateTime dt = toDateTime(value);
        if (!dt.isValid())
            return value.toString();
        const QLocale loc;
        // A time of exactly midnight counts as a date without a time, so a moment really recorded
        // at 00:00:00 also shows as the date alone.
        if (dt.time() == QTime(0, 0))
            return loc.toString(dt.date(), QLocale::ShortFormat);
        return loc.toString(
            dt, QStringLiteral("%1 HH:mm:ss").arg(loc.dateFormat(QLocale::ShortFormat)));
    }
    case BoundGrid::Kind::Text:
    case BoundGrid::Kind::Lookup:
        break;
    }
    // Text and Lookup columns come here. A double gets the number format too, so that it follows
    // the locale and does not turn up in exponent form.
    if (value.metaType().id() == QMetaType::Double)
        return numberText(value.toDouble());
    return value.toString();
}

QString BoundGridDelegate::lookupText(const BoundGrid::Column& col, const QVariant& value) {
    Dataset* source = col.lookupDataset;
    if (!source || !source->isActive() || value.isNull())
        return formatValue(value, BoundGrid::Kind::Text);
    const int key = source->fieldIndex(col.lookupKey);
    const int shown = source->fieldIndex(col.lookupDisplay);
    if (key < 0 || shown < 0)
        return formatValue(value, BoundGrid::Kind::Text);
    // Lookup lists are short (units of measure): read whole, matched by their key's text.
    source->fetchAll();
    // Comparing as text lets a key match across types, such as an integer 5 and the string "5".
    // The first matching row wins if keys repeat. The scan runs each time a cell's option is
    // built, which is why it suits short lists only.
    const QString wanted = value.toString();
    for (int r = 0; r < source->rowCount(); ++r)
        if (source->value(r, key).toString() == wanted)
            return source->value(r, shown).toString();
    return formatValue(value, BoundGrid::Kind::Text);
}

QStyleOptionViewItem BoundGridDelegate::cellOption(const QModelIndex& index,
                                                   const QStyleOptionViewItem& base) const {
    QStyleOptionViewItem opt = base;
    initStyleOption(&opt, index);
    return opt;
}

void BoundGridDelegate::initStyleOption(QStyleOptionViewItem* option,
                                        const QModelIndex& index) const {
    // The base call comes first because it fills the option from the model's roles; the column's
    // own format and alignment then replace what it set.
    QStyledItemDelegate::initStyleOption(option, index);
    const BoundGrid::Column* col = m_lookup ? m_lookup(index.column()) : nullptr;
    if (!col)
        return;
    const QVariant v = index.data(Qt::DisplayRole);
    option->text =
        col->kind == BoundGrid::Kind::Lookup ? lookupText(*col, v) : formatValue(v, col->kind);
    option->displayAlignment = col->align;
    if (col->kind == BoundGrid::Kind::Check) {
        // The features flag goes along with the text, so that the style reserves and draws no
        // text; paint adds the box itself.
        option->features &= ~QStyleOptionViewItem::HasDisplay;
        option->text.clear();
    }
    if (m_hasSelFont && (option->state & QStyle::State_Selected)) {
        QFont f = m_selFont;
        // A figure is never cut to "1 141,5...": where the larger selection font leaves no room
        // for it, the cell keeps the grid's own size in bold.
        const bool figure = col->kind == BoundGrid::Kind::Currency ||
                            col->kind == BoundGrid::Kind::Number ||
                            col->kind == BoundGrid::Kind::DateTime;
        // The check is skipped when the option carries no usable width, as may happen while
        // measuring. In a column 100 pixels wide the room is 92: a figure 95 wide in the selection
        // font falls back to the grid's font.
        const int room = option->rect.width() - 8;
        if (figure && room > 0 && QFontMetrics(f).horizontalAdvance(option->text) > room) {
            f = option->font;
            f.setBold(true);
            // The last step down is the regular weight, taken when even the grid's own font in
            // bold is too wide.
            if (QFontMetrics(f).horizontalAdvance(option->text) > room)
                f.setBold(false);
        }
        option->font = f;
        option->fontMetrics = QFontMetrics(f);
    }
    // The rule comes last, so its colours and bold apply on top of whichever font the selection
    // left. It gets the model row and the field name, not the column number.
    if (m_rule) {
        const BoundGrid::CellStyle st = m_rule(index.row(), col->field);
        if (st.background.isValid())
            option->backgroundBrush = st.background;
        if (st.foreground.isValid()) {
            option->palette.setColor(QPalette::Text, st.foreground);
            // Both roles are set because drawText takes HighlightedText for a selected cell and
            // Text otherwise; the rule's colour then holds in either state.
            option->palette.setColor(QPalette::HighlightedText, st.foreground);
        }
        if (st.bold) {
            option->font.setBold(true);
            option->fontMetrics = QFontMetrics(option->font);
        }
    }
}

QSize BoundGridDelegate::sizeHint(const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
    // A size given by the model wins over any measuring.
    const QVariant fixed = index.data(Qt::SizeHintRole);
    if (fixed.isValid())
        return fixed.toSize();
    QStyleOptionViewItem opt = option;
    // A view measures its rows without their selection state; a row that auto height sizes must
    // still hold its text once it is drawn selected.
    if (m_hasSelFont) {
        const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
        if (view && view->selectionModel() && view->selectionModel()->isSelected(index))
            opt.state |= QStyle::State_Selected;
    }
    initStyleOption(&opt, index);
    const QWidget* w = opt.widget;
    QStyle* style = w ? w->style() : QApplication::style();
    // A wrapped text that fits one line measures as every one-line text of its font and line
    // height does, wider by its own width: the style measures the first one, the kept layout
    // (the one the paint draws) gives the width of the others.
    QTextLayout* line = (opt.features & QStyleOptionViewItem::WrapText) && plainText(opt)
                            ? oneLineOfWrapped(opt)
                            : nullptr;
    if (!line)
        return style->sizeFromContents(QStyle::CT_ItemViewItem, &opt, QSize(), w);
    // The style's result is split into the text's own width and what the style adds. If a text 40
    // wide measures 48, the entry keeps 8 and the height; a later text 70 wide with the same key
    // gets 78 without asking the style.
    const int natural = qCeil(line->lineAt(0).naturalTextWidth());
    // The height is stored as a whole number of 64ths, so 15.5 becomes 992 and keys compare
    // exactly.
    const LineKey key{opt.font, qRound(line->lineAt(0).height() * 64), int(opt.features), style};
    auto it = m_lineSizes.constFind(key);
    if (it == m_lineSizes.constEnd()) {
        const QSize measured = style->sizeFromContents(QStyle::CT_ItemViewItem, &opt, QSize(), w);
        it = m_lineSizes.insert(key, QSize(measured.width() - natural, measured.height()));
    }
    return QSize(it->width() + natural, it->height());
}

void BoundGridDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
    const BoundGrid::Column* col = m_lookup ? m_lookup(index.column()) : nullptr;
    if (!col) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QWidget* w = opt.widget;
    QStyle* style = w ? w->style() : QApplication::style();
    // A one-line text is drawn from its kept layout over the style's cell without text; what
    // the style lays out itself (wrapped or multi-line texts, icons, an editing frame) stays its.
    // A wrapped text that fits one line is drawn as one.
    QString text;
    const bool wrapped = opt.features & QStyleOptionViewItem::WrapText;
    const bool ownText = plainText(opt) && (!wrapped || oneLineOfWrapped(opt));
    if (ownText) {
        // The text is moved out before the style draws, so the style paints only background,
        // selection and focus. drawText adds the text afterwards, on top; the other way round the
        // background would cover it.
        text = opt.text;
        opt.text.clear();
        opt.features &= ~QStyleOptionViewItem::HasDisplay;
    }
    // A warning colour (a stock running out) stays visible on the selected row: the cell keeps
    // its colour and the selection font, framed in the selection colour, instead of being
    // painted over by the highlight.
    const bool warned = (opt.state & QStyle::State_Selected) && m_rule &&
                        m_rule(index.row(), col->field).background.isValid();
    if (warned) {
        const QColor frame = opt.palette.color(QPalette::Highlight);
        // Only the drawing loses the selected state: initStyleOption has already picked the
        // selection font. With the flag gone the style paints the rule's background, and drawText
        // takes the normal text colour.
        opt.state &= ~QStyle::State_Selected;
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, w);
        painter->save();
        painter->setPen(QPen(frame, 2));
        painter->setBrush(Qt::NoBrush);
        // A pen 2 wide runs 1 to each side of its path, so moving the path in by 1 keeps the whole
        // frame inside the cell, clear of its neighbours.
        painter->drawRect(QRectF(opt.rect).adjusted(1, 1, -1, -1));
        painter->restore();
    } else {
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, w);
    }
    if (ownText)
        drawText(painter, opt, text, wrapped ? Qt::ElideNone : opt.textElideMode);
    if (col->kind != BoundGrid::Kind::Check)
        return;
    QStyleOptionViewItem box = opt;
    // The cell has already drawn its focus mark, so the box is drawn without one.
    box.state &= ~QStyle::State_HasFocus;
    box.state |= index.data(Qt::DisplayRole).toBool() ? QStyle::State_On : QStyle::State_Off;
    const int side = style->pixelMetric(QStyle::PM_IndicatorWidth, &opt, w);
    // The box is centred whatever the column's alignment: in a cell from x 0 to 99 the centre is
    // 49, and a box 16 wide starts at 41.
    box.rect =
        QRect(opt.rect.center().x() - side / 2, opt.rect.center().y() - side / 2, side, side);
    style->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &box, painter, w);
}

void BoundGridDelegate::drawText(QPainter* painter, const QStyleOptionViewItem& opt,
                                 const QString& text, Qt::TextElideMode elide) {
    const QWidget* w = opt.widget;
    const QStyle* style = w ? w->style() : QApplication::style();
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, w) + 1;
    const QRect room = opt.rect.adjusted(margin, 0, -margin, 0);
    if (room.width() <= 0 || room.height() <= 0)
        return;
    const Qt::Alignment align = QStyle::visualAlignment(opt.direction, opt.displayAlignment);
    QTextLayout* layout =
        shapedLine(text, opt.font, room.width(), align & Qt::AlignHorizontal_Mask, elide);
    if (layout->lineCount() == 0)
        return;
    const int height = int(layout->lineAt(0).height());
    const QRect placed = QStyle::alignedRect(Qt::LeftToRight, align & Qt::AlignVertical_Mask,
                                             QSize(room.width(), height), room);
    // Disabled takes precedence over inactive; an enabled cell in a window without focus uses the
    // inactive colours.
    QPalette::ColorGroup group =
        (opt.state & QStyle::State_Enabled) ? QPalette::Normal : QPalette::Disabled;
    if (group == QPalette::Normal && !(opt.state & QStyle::State_Active))
        group = QPalette::Inactive;
    painter->save();
    painter->setClipRect(opt.rect);
    painter->setPen(opt.palette.color(
        group, (opt.state & QStyle::State_Selected) ? QPalette::HighlightedText : QPalette::Text));
    layout->draw(painter, QPointF(room.x(), placed.top()));
    painter->restore();
}

void BoundGridDelegate::dropShapedTexts() {
    // Deletes the layouts themselves, so no pointer from shapedLine may be in use across this
    // call.
    shapedCache().clear();
}

int BoundGridDelegate::shapedTextCount() {
    return int(shapedCache().size());
}

int BoundGridDelegate::shapedTextLimit() {
    return kShapedCacheEntries;
}

QWidget* BoundGridDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                         const QModelIndex& index) const {
    const BoundGrid::Column* col = m_lookup ? m_lookup(index.column()) : nullptr;
    if (!col || !col->editable)
        return nullptr;
    // This runs before any editor exists because the handler may read the row again, and
    // setEditorData must load the fresh value. Check columns are left out, as they never open an
    // editor.
    if (m_editStart && col->kind != BoundGrid::Kind::Check) {
        const QAbstractItemModel* model = index.model();
        const int rows = model ? model->rowCount() : 0;
        m_editStart(index);
        // The row went while it was read again: there is nothing to edit.
        if (!model || model->rowCount() != rows)
            return nullptr;
    }
    switch (col->kind) {
    case BoundGrid::Kind::Check:
        return nullptr; // toggled by a click (editorEvent)
    case BoundGrid::Kind::Currency:
    case BoundGrid::Kind::Number: {
        auto* e = new QLineEdit(parent);
        e->setAlignment(col->align);
        e->setFrame(false);
        return e;
    }
    case BoundGrid::Kind::Lookup: {
        auto* cb = new QComboBox(parent);
        cb->setFrame(false);
        // Each item shows the display field and carries the key as its data, which setEditorData
        // searches and setModelData posts. An inactive source or an unknown field leaves the list
        // empty.
        if (Dataset* src = col->lookupDataset) {
            if (src->isActive()) {
                src->fetchAll();
                const int kc = src->fieldIndex(col->lookupKey);
                const int dc = src->fieldIndex(col->lookupDisplay);
                for (int r = 0; kc >= 0 && dc >= 0 && r < src->rowCount(); ++r)
                    cb->addItem(src->value(r, dc).toString(), src->value(r, kc));
            }
        }
        return cb;
    }
    case BoundGrid::Kind::Text:
    case BoundGrid::Kind::Phone:
    case BoundGrid::Kind::DateTime:
        break;
    }
    QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
    // The limit applies only if the stock editor is a line edit; a maxLength of zero or less means
    // no limit.
    if (auto* e = qobject_cast<QLineEdit*>(editor); e && col->maxLength > 0)
        e->setMaxLength(col->maxLength);
    return editor;
}

void BoundGridDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    const BoundGrid::Column* col = m_lookup ? m_lookup(index.column()) : nullptr;
    const QVariant v = index.data(Qt::EditRole);
    if (col && (col->kind == BoundGrid::Kind::Currency || col->kind == BoundGrid::Kind::Number)) {
        if (auto* e = qobject_cast<QLineEdit*>(editor)) {
            e->setText(editNumberText(v));
            e->selectAll();
            return;
        }
    }
    if (col && col->kind == BoundGrid::Kind::Lookup) {
        if (auto* cb = qobject_cast<QComboBox*>(editor)) {
            // A key that is not in the list leaves the box with nothing selected. setModelData
            // ignores index -1, so closing such an editor keeps the stored key.
            int at = -1;
            for (int i = 0; i < cb->count(); ++i)
                if (cb->itemData(i).toString() == v.toString()) {
                    at = i;
                    break;
                }
            cb->setCurrentIndex(at);
            return;
        }
    }
    QStyledItemDelegate::setEditorData(editor, index);
}

void BoundGridDelegate::setCheck(Check check) {
    m_check = std::move(check);
}

void BoundGridDelegate::setEditStart(EditStart start) {
    m_editStart = std::move(start);
}

bool BoundGridDelegate::post(QAbstractItemModel* model, const QModelIndex& index,
                             const QVariant& value) const {
    // An unchanged value ends here without a check, a write or a signal. Null is compared
    // separately, so that clearing a cell still counts as a change if the two values compare
    // equal.
    const QVariant old = index.data(Qt::EditRole);
    if (old == value && old.isNull() == value.isNull())
        return false;
    if (m_check) {
        const QString refusal = m_check(index, value);
        if (!refusal.isEmpty()) {
            emit refused(refusal);
            return false;
        }
    }
    // The check has passed by now, so a refused value never reaches the model; posted goes out
    // only after the model has accepted the write.
    if (!model->setData(index, value, Qt::EditRole))
        return false;
    emit posted(index);
    return true;
}

void BoundGridDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                     const QModelIndex& index) const {
    const BoundGrid::Column* col = m_lookup ? m_lookup(index.column()) : nullptr;
    if (col && (col->kind == BoundGrid::Kind::Currency || col->kind == BoundGrid::Kind::Number)) {
        if (auto* e = qobject_cast<QLineEdit*>(editor)) {
            const QString t = e->text().trimmed();
            // Clearing the field stores null, not zero.
            if (t.isEmpty()) {
                post(model, index, QVariant());
                return;
            }
            // Text that is not a number changes nothing; the user is told why.
            const Numbers::Reading r = Numbers::read(t);
            if (r.ok)
                post(model, index, r.value);
            else
                emit refused(r.error);
            return;
        }
    }
    if (col && col->kind == BoundGrid::Kind::Lookup) {
        if (auto* cb = qobject_cast<QComboBox*>(editor)) {
            if (cb->currentIndex() >= 0)
                post(model, index, cb->currentData());
            return;
        }
    }
    // Generic editors: read the editor's value and post it ourselves (to report the edit).
    if (auto* le = qobject_cast<QLineEdit*>(editor)) {
        post(model, index, le->text());
        return;
    }
    // Other editors give their value through the property Qt marks as the user one; a widget
    // without such a property posts nothing.
    const QByteArray prop = editor->metaObject()->userProperty().name();
    if (!prop.isEmpty())
        post(model, index, editor->property(prop.constData()));
}

bool BoundGridDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                    const QStyleOptionViewItem& option, const QModelIndex& index) {
    const BoundGrid::Column* col = m_lookup ? m_lookup(index.column()) : nullptr;
    if (col && col->kind == BoundGrid::Kind::Check && col->editable) {
        bool toggle = false;
        if (event->type() == QEvent::MouseButtonRelease) {
            // The toggle waits for the left button's release, and anywhere in the cell counts, not
            // just the box. Releasing outside the cell leaves the value alone.
            auto* me = static_cast<QMouseEvent*>(event);
            toggle =
                me->button() == Qt::LeftButton && option.rect.contains(me->position().toPoint());
        } else if (event->type() == QEvent::KeyPress) {
            const int k = static_cast<QKeyEvent*>(event)->key();
            toggle = k == Qt::Key_Space || k == Qt::Key_Select;
        }
        if (toggle) {
            // A null value reads as false, so its first toggle gives true. The event counts as
            // handled even when post refuses the value or the model rejects it.
            post(model, index, !index.data(Qt::EditRole).toBool());
            return true;
        }
        // The double click is consumed without toggling, so the view does not take it further as
        // an edit.
        if (event->type() == QEvent::MouseButtonDblClick)
            return true;
        return false;
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}
