// How a grid paints and lays out its cells: texts drawn from kept layouts as the style draws
// them, kept layouts following the data, the width and the font, columns fitted to their texts,
// and the photo area decoding off the event loop.
#include "db/Dataset.h"
#include "db/DatasetModel.h"
#include "db/DbConnection.h"
#include "support/TestEnv.h"
#include "widgets/BoundGrid.h"
#include "widgets/BoundGridDelegate.h"
#include "widgets/GridColumns.h"
#include "widgets/PhotoView.h"

#include <QApplication>
#include <QBuffer>
#include <QHeaderView>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QThreadPool>

namespace {

// A list of materials of its own: id, article, name, price, stock.
struct List {
    TempShop shop;
    std::unique_ptr<DbConnection> db = shop.createDatabase();
    std::unique_ptr<Dataset> ds;

    explicit List(int rows = 30) {
        db->exec(QStringLiteral("CREATE TABLE T (_ID INTEGER PRIMARY KEY, _ART INTEGER, _NAME "
                                "TEXT, _PRICE DOUBLE PRECISION, _COUNT DOUBLE PRECISION)"));
        db->exec(QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c "
                                "WHERE x < %1) INSERT INTO T SELECT x, 1000 + x, 'Краска "
                                "фасадная белая ' || x, 100.5 + x, x % 7 FROM c")
                     .arg(rows));
        ds = std::make_unique<Dataset>(db.get(), QStringLiteral("Q_T"));
        ds->setSql(QStringLiteral("SELECT _ID, _ART, _NAME, _PRICE, _COUNT FROM T ORDER BY _ART"));
        ds->open();
    }
};

const GridColumns& listColumns() {
    static const GridColumns columns = {
        col("_ART").caption("Арт").width(50),
        col("_NAME").caption("Материал").width(160),
        money("_PRICE").caption("Цена").width(80),
        number("_COUNT").caption("Кол-во").width(60),
    };
    return columns;
}

struct Grid {
    BoundGrid grid;
    explicit Grid(Dataset* ds, QSize size = QSize(420, 300)) {
        grid.setColumns(listColumns());
        grid.setDataset(ds);
        grid.resize(size);
        grid.show();
    }
    QImage shot() { return grid.view()->viewport()->grab().toImage(); }
    int section(const QString& field) const { return grid.model()->columnOf(field); }
};

// Pixels two pictures of the same size differ in.
int differing(const QImage& a, const QImage& b) {
    if (a.size() != b.size())
        return -1;
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    int n = 0;
    for (int r = 0; r < x.height(); ++r)
        for (int c = 0; c < x.width(); ++c)
            if (x.pixel(c, r) != y.pixel(c, r))
                ++n;
    return n;
}

// The pixels of a cell's text: those far from the cell's background on their line.
struct Ink {
    QRect box;
    int pixels = 0;
};
Ink ink(const QImage& cell) {
    Ink found;
    for (int y = 0; y < cell.height(); ++y) {
        const QColor ground = cell.pixelColor(1, y);
        for (int x = 0; x < cell.width(); ++x) {
            const QColor c = cell.pixelColor(x, y);
            if (std::abs(c.lightness() - ground.lightness()) < 80)
                continue;
            found.box |= QRect(x, y, 1, 1);
            ++found.pixels;
        }
    }
    return found;
}

QByteArray encoded(const QImage& img, const char* format = "PNG") {
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, format);
    return bytes;
}

QImage filled(QSize size, QColor colour) {
    QImage img(size, QImage::Format_RGB32);
    img.fill(colour);
    return img;
}

} // namespace

class TestGridPaint : public QObject {
    Q_OBJECT
private slots:
    void init() { BoundGridDelegate::dropShapedTexts(); }

    // A cell's text drawn from its kept layout looks as the style draws it itself, in every
    // state a grid shows: aligned left or right, cut with an ellipsis, selected with the focus,
    // in bold, wrapped to the cell's width.
    void cellDrawnAsTheStyleDrawsIt_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("selected");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<bool>("wrap");
        QTest::addColumn<bool>("kept"); // drawn from a kept layout
        QTest::newRow("name") << "_NAME" << 200 << false << false << false << true;
        QTest::newRow("name cut") << "_NAME" << 70 << false << false << false << true;
        QTest::newRow("price right") << "_PRICE" << 90 << false << false << false << true;
        QTest::newRow("selected with focus") << "_NAME" << 200 << true << false << false << true;
        QTest::newRow("bold") << "_PRICE" << 60 << false << true << false << true;
        QTest::newRow("wrapped, one line") << "_NAME" << 200 << false << false << true << true;
        QTest::newRow("wrapped, selected") << "_NAME" << 200 << true << false << true << true;
        QTest::newRow("wrapped, right") << "_PRICE" << 90 << false << false << true << true;
        QTest::newRow("wrapped, two lines") << "_NAME" << 70 << false << false << true << false;
    }
    void cellDrawnAsTheStyleDrawsIt() {
        QFETCH(QString, field);
        QFETCH(int, width);
        QFETCH(bool, selected);
        QFETCH(bool, bold);
        QFETCH(bool, wrap);
        QFETCH(bool, kept);
        List list;
        Grid g(list.ds.get());
        g.grid.setStyleRule([bold](int, const QString&) {
            BoundGrid::CellStyle s;
            s.bold = bold;
            return s;
        });
        QVERIFY(QTest::qWaitForWindowExposed(&g.grid));
        auto* delegate = qobject_cast<BoundGridDelegate*>(g.grid.view()->itemDelegate());
        QVERIFY(delegate);
        const QModelIndex idx = g.grid.model()->index(2, g.section(field));
        QStyleOptionViewItem base;
        base.initFrom(g.grid.view()->viewport());
        base.widget = g.grid.view();
        base.font = g.grid.view()->font();
        base.rect = QRect(0, 0, width, 24);
        base.features = QStyleOptionViewItem::HasDisplay;
        if (wrap)
            base.features |= QStyleOptionViewItem::WrapText;
        base.showDecorationSelected = true;
        if (selected)
            base.state |= QStyle::State_Selected | QStyle::State_HasFocus | QStyle::State_Active;
        QImage drawn(width, 24, QImage::Format_RGB32);
        BoundGridDelegate::dropShapedTexts();
        for (int pass = 0; pass < 2; ++pass) { // laid out, then from the kept layout
            drawn.fill(Qt::white);
            QPainter p(&drawn);
            delegate->paint(&p, base, idx);
        }
        if (kept) // a text that wraps is the style's to draw
            QVERIFY(BoundGridDelegate::shapedTextCount() > 0);
        QImage styled(width, 24, QImage::Format_RGB32);
        styled.fill(Qt::white);
        {
            QPainter p(&styled);
            const QStyleOptionViewItem opt = delegate->cellOption(idx, base);
            QVERIFY(!opt.text.isEmpty());
            g.grid.view()->style()->drawControl(QStyle::CE_ItemViewItem, &opt, &p, g.grid.view());
        }
        // The same text in the same place: the ink covers the same pixels.
        const Ink a = ink(drawn);
        const Ink b = ink(styled);
        QVERIFY(a.pixels > 0);
        QCOMPARE(a.box, b.box);
        QVERIFY2(std::abs(a.pixels - b.pixels) * 4 <= b.pixels,
                 qPrintable(QStringLiteral("%1 / %2").arg(a.pixels).arg(b.pixels)));
    }

    // A wrapped cell measures as the style measures it, whether its text fits one line (the
    // kept layout's width) or wraps (the style's own), row after row of other texts.
    void wrappedCellMeasuredAsTheStyleMeasuresIt_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("selected");
        QTest::newRow("name, one line") << "_NAME" << 220 << false;
        QTest::newRow("name, wraps") << "_NAME" << 70 << false;
        QTest::newRow("name, selected") << "_NAME" << 220 << true;
        QTest::newRow("price") << "_PRICE" << 90 << false;
        QTest::newRow("article") << "_ART" << 50 << false;
    }
    void wrappedCellMeasuredAsTheStyleMeasuresIt() {
        QFETCH(QString, field);
        QFETCH(int, width);
        QFETCH(bool, selected);
        List list;
        Grid g(list.ds.get());
        g.grid.setSelectionFont(QFont(g.grid.view()->font().family(), 14, QFont::Bold));
        QVERIFY(QTest::qWaitForWindowExposed(&g.grid));
        g.grid.view()->selectionModel()->clear(); // selected by the option only
        auto* delegate = qobject_cast<BoundGridDelegate*>(g.grid.view()->itemDelegate());
        QVERIFY(delegate);
        QStyleOptionViewItem base;
        base.initFrom(g.grid.view()->viewport());
        base.widget = g.grid.view();
        base.font = g.grid.view()->font();
        base.rect = QRect(0, 0, width, 24);
        base.features = QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::WrapText;
        if (selected)
            base.state |= QStyle::State_Selected;
        for (int row = 0; row < 30; ++row) {
            const QModelIndex idx = g.grid.model()->index(row, g.section(field));
            const QStyleOptionViewItem opt = delegate->cellOption(idx, base);
            QVERIFY(!opt.text.isEmpty());
            const QSize styled = g.grid.view()->style()->sizeFromContents(
                QStyle::CT_ItemViewItem, &opt, QSize(), g.grid.view());
            QCOMPARE(delegate->sizeHint(base, idx), styled);
        }
    }

    // What a grid shows after its rows, a column's width or its font changed is what a grid
    // made afresh shows: no text is drawn from a layout made for something else.
    void keptLayoutsFollowTheCell_data() {
        QTest::addColumn<QString>("change");
        QTest::newRow("data") << "data";
        QTest::newRow("width") << "width";
        QTest::newRow("font") << "font";
    }
    void keptLayoutsFollowTheCell() {
        QFETCH(QString, change);
        List list;
        Grid g(list.ds.get());
        QVERIFY(QTest::qWaitForWindowExposed(&g.grid));
        const QImage before = g.shot();
        QVERIFY(BoundGridDelegate::shapedTextCount() > 0);
        QFont font = g.grid.view()->font();
        font.setPixelSize(font.pixelSize() > 0 ? font.pixelSize() + 3
                                               : QFontInfo(font).pixelSize() + 3);
        const int nameWidth = 90;
        auto apply = [&](Grid& grid) {
            if (change == QLatin1String("width"))
                grid.grid.view()->horizontalHeader()->resizeSection(grid.section("_NAME"),
                                                                    nameWidth);
            else if (change == QLatin1String("font"))
                grid.grid.setFont(font);
        };
        if (change == QLatin1String("data")) {
            list.db->exec(QStringLiteral("UPDATE T SET _NAME = 'Шпаклёвка ' || _ID, _PRICE = "
                                         "_PRICE * 3"));
            list.ds->refresh();
        }
        apply(g);
        QApplication::processEvents();
        const QImage after = g.shot();
        QVERIFY(differing(before, after) != 0);
        BoundGridDelegate::dropShapedTexts();
        Grid fresh(list.ds.get());
        QVERIFY(QTest::qWaitForWindowExposed(&fresh.grid));
        // The same widths as the changed grid, whatever the fresh one measured.
        for (int s = 0; s < g.grid.model()->columnCount(); ++s)
            fresh.grid.view()->horizontalHeader()->resizeSection(
                s, g.grid.view()->horizontalHeader()->sectionSize(s));
        apply(fresh);
        QApplication::processEvents();
        QCOMPARE(differing(after, fresh.shot()), 0);
    }

    // Scrolling a long list through keeps no more layouts than the bound.
    void keptLayoutsBounded() {
        List list(3000);
        Grid g(list.ds.get());
        QVERIFY(QTest::qWaitForWindowExposed(&g.grid));
        QScrollBar* bar = g.grid.view()->verticalScrollBar();
        for (;;) {
            QApplication::processEvents(); // the scroll range follows the rows fetched
            if (bar->value() < bar->maximum())
                bar->setValue(bar->value() + bar->pageStep());
            else if (g.grid.model()->canFetchMore(QModelIndex()))
                g.grid.model()->fetchMore(QModelIndex());
            else
                break;
            g.shot();
            QVERIFY(BoundGridDelegate::shapedTextCount() <= BoundGridDelegate::shapedTextLimit());
        }
        QCOMPARE(g.grid.model()->rowCount(), 3000);
        QCOMPARE(BoundGridDelegate::shapedTextCount(), BoundGridDelegate::shapedTextLimit());
    }

    // A re-run of the same statement leaves the columns as they are (no section hidden, shown,
    // moved or resized again); a statement with other columns is laid out as declared.
    void columnsLaidOutOncePerStatement() {
        List list;
        Grid g(list.ds.get());
        QVERIFY(QTest::qWaitForWindowExposed(&g.grid));
        QHeaderView* header = g.grid.view()->horizontalHeader();
        QSignalSpy resized(header, &QHeaderView::sectionResized);
        QSignalSpy moved(header, &QHeaderView::sectionMoved);
        for (int i = 0; i < 3; ++i)
            list.ds->refresh();
        QCOMPARE(resized.count(), 0);
        QCOMPARE(moved.count(), 0);
        // Other columns, in another order, one of them undeclared.
        list.ds->close();
        list.ds->setSql(QStringLiteral("SELECT _COUNT, _NAME, _ID, _ART, _PRICE FROM T ORDER BY "
                                       "_ART"));
        list.ds->open();
        QStringList shown;
        for (int v = 0; v < header->count(); ++v) {
            const int mc = header->logicalIndex(v);
            if (!header->isSectionHidden(mc))
                shown << list.ds->fieldName(mc).toUpper();
        }
        QCOMPARE(shown, QStringList({"_ART", "_NAME", "_PRICE", "_COUNT"}));
        QVERIFY(header->isSectionHidden(list.ds->fieldIndex(QStringLiteral("_ID"))));
        QCOMPARE(header->sectionSize(list.ds->fieldIndex(QStringLiteral("_PRICE"))) > 0, true);
    }

    // In a fitted grid with a stretching name, the other columns take what their texts and
    // captions need and the name takes the rest of the grid's width.
    void nameTakesWhatFiguresLeave() {
        List list;
        GridColumns columns = listColumns();
        columns[1] = col("_NAME").caption("Материал").width(160).stretch();
        BoundGrid grid;
        grid.setColumns(columns);
        grid.setDataset(list.ds.get());
        grid.setFitColumns(true);
        grid.resize(498, 300);
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        QHeaderView* header = grid.view()->horizontalHeader();
        const QFontMetrics cells(grid.view()->font());
        const QFontMetrics heads(header->font());
        int others = 0;
        for (const QString field : {"_ART", "_PRICE", "_COUNT"}) {
            const int w = header->sectionSize(list.ds->fieldIndex(field));
            int text = 0;
            for (int r = 0; r < list.ds->rowCount(); ++r)
                text = std::max(text, cells.horizontalAdvance(grid.cellText(r, field)));
            const int caption = heads.horizontalAdvance(grid.columnCaption(field)) + 12;
            QVERIFY2(w >= text && w >= caption, qPrintable(field));
            QVERIFY2(w <= std::max(text + 16, caption), qPrintable(field));
            others += w;
        }
        const int name = header->sectionSize(list.ds->fieldIndex(QStringLiteral("_NAME")));
        QCOMPARE(name + others, grid.view()->viewport()->width());
        QVERIFY(name > 498 / 2);
    }

    // The photo is decoded in a worker: setting it returns at once, the area draws it when
    // the decode is done.
    void photoDecodedOffTheEventLoop() {
        PhotoView view;
        view.resize(200, 100);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QSignalSpy shown(&view, &PhotoView::pictureShown);
        view.setPictureData(encoded(filled(QSize(1600, 800), QColor(0, 0, 255)), "JPG"));
        QCOMPARE(view.pictureSize(), QSize(1600, 800));
        QVERIFY(view.isDecoding());
        QCOMPARE(shown.count(), 0);
        QTRY_COMPARE(shown.count(), 1);
        const QColor mid = view.grab().toImage().pixelColor(100, 50);
        QVERIFY2(mid.blue() > 200 && mid.red() < 40, qPrintable(mid.name()));
    }

    // The user moves on while a large photo decodes: the area shows the photo of the record
    // it ends on, whichever decode ends last; an emptied area stays empty.
    void stalePhotoDecodeDropped_data() {
        QTest::addColumn<bool>("thenEmpty");
        QTest::newRow("another photo") << false;
        QTest::newRow("no photo") << true;
    }
    void stalePhotoDecodeDropped() {
        QFETCH(bool, thenEmpty);
        PhotoView view;
        view.resize(200, 100);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QSignalSpy shown(&view, &PhotoView::pictureShown);
        view.setPictureData(encoded(filled(QSize(4000, 2000), QColor(255, 0, 0)), "JPG"));
        if (thenEmpty)
            view.setPictureData(QByteArray());
        else
            view.setPictureData(encoded(filled(QSize(40, 20), QColor(0, 0, 255))));
        QThreadPool::globalInstance()->waitForDone();
        QTRY_VERIFY(!view.isDecoding());
        QCoreApplication::processEvents(); // the large decode's end is delivered too
        QCOMPARE(shown.count(), thenEmpty ? 0 : 1);
        const QColor mid = view.grab().toImage().pixelColor(100, 50);
        QVERIFY2(!(mid.red() > 200 && mid.green() < 60), qPrintable(mid.name())); // not the stale
        if (thenEmpty)
            QVERIFY(view.pictureSize().isEmpty());
        else
            QVERIFY2(mid.blue() > 200, qPrintable(mid.name()));
    }

    // A list re-run with the same columns (every keystroke of a search) leaves its header as
    // drawn; sections that change, and columns that come or go, repaint it.
    void headerKeptAcrossReRuns() {
        struct Paints : QObject {
            int count = 0;
            bool eventFilter(QObject*, QEvent* e) override {
                if (e->type() == QEvent::Paint)
                    ++count;
                return false;
            }
        } header, cells;
        List list;
        Grid g(list.ds.get());
        QVERIFY(QTest::qWaitForWindowExposed(&g.grid));
        QHeaderView* h = g.grid.view()->horizontalHeader();
        g.grid.view()->setCurrentIndex(
            g.grid.model()->index(3, g.section(QStringLiteral("_NAME"))));
        QApplication::processEvents();
        const QImage drawn = h->viewport()->grab().toImage();
        h->viewport()->installEventFilter(&header);
        g.grid.view()->viewport()->installEventFilter(&cells);
        for (int i = 0; i < 3; ++i) {
            list.ds->open();
            QApplication::processEvents();
        }
        QVERIFY(cells.count > 0);
        QCOMPARE(header.count, 0);
        QCOMPARE(differing(h->viewport()->grab().toImage(), drawn), 0);
        header.count = 0;
        h->resizeSection(g.section(QStringLiteral("_ART")), 90);
        QApplication::processEvents();
        QVERIFY(header.count > 0);
        // The price column gone: the header shows three captions.
        list.ds->setSql(QStringLiteral("SELECT _ID, _ART, _NAME, _COUNT FROM T ORDER BY _ART"));
        header.count = 0;
        list.ds->open();
        QApplication::processEvents();
        QVERIFY(header.count > 0);
        QCOMPARE(h->count(), 4);
        QVERIFY(differing(h->viewport()->grab().toImage(), drawn) > 0);
    }

    // Moving along materials without a photo empties an empty area: nothing is painted again.
    void emptyPhotoAreaNotRepainted() {
        struct Paints : QObject {
            int count = 0;
            bool eventFilter(QObject*, QEvent* e) override {
                if (e->type() == QEvent::Paint)
                    ++count;
                return false;
            }
        } paints;
        PhotoView view;
        view.setFramed(true);
        view.resize(200, 100);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QApplication::processEvents();
        view.installEventFilter(&paints);
        for (int i = 0; i < 3; ++i) {
            view.setPicture(QPixmap());
            view.setPictureData(QByteArray());
            QApplication::processEvents();
        }
        QCOMPARE(paints.count, 0);
        // A picture, and emptying it, are painted.
        view.setPicture(QPixmap::fromImage(filled(QSize(40, 20), Qt::green)));
        QTRY_VERIFY(paints.count > 0);
        const int shown = paints.count;
        view.setPicture(QPixmap());
        QTRY_VERIFY(paints.count > shown);
    }
};

QTEST_MAIN(TestGridPaint)
#include "tst_grid_paint.moc"
