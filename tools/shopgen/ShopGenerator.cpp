/*
 * Builds a shop database filled with invented goods, clients and trade, repeatable from a seed.
 * Generation runs in two phases over the same SQLite file. A raw connection first bulk-loads the
 * catalog, materials, clients and dated sales in one transaction, tracking stock in memory and
 * queuing the later returns and payments. The program's own connection then sets the debts,
 * replays that queue in time order through the shop's own procedures under a substituted clock,
 * and finishes the balances and the search index. One random engine passes through both phases, so
 * adding, removing or reordering a draw changes the data that follows it.
 */
#include "shopgen/ShopGenerator.h"

#include "base/Clock.h"
#include "base/Money.h"
#include "data/Enums.h"
#include "data/MaterialSearch.h"
#include "data/Photos.h"
#include "data/SalesJournal.h"
#include "data/Schema.h"
#include "data/ShopProcedures.h"
#include "db/DbConnection.h"
#include "db/DbError.h"
#include "db/ProcRegistry.h"
#include "db/SqlDialect.h"

#include <QBuffer>
#include <QColor>
#include <QDateTime>
#include <QFile>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QStringList>
#include <QVector>
#include <algorithm>
#include <random>
#include <sqlite3.h>

namespace {

// Units of the reference rows of _DIMENSIONS.
enum Unit : int {
    // These numbers are stored as _ID_DIMENSION in both materials and sale lines, so they must
    // stay equal to the ids of the reference rows.
    Pc = 1,     // шт.
    Metre = 2,  // м.
    M2 = 3,     // м2.
    M3 = 4,     // м3.
    Kg = 5,     // кг.
    Tonne = 6,  // т.
    Litre = 7,  // л.
    Pack = 8,   // уп.
    Bag = 9,    // меш.
    Roll = 10,  // рул.
    Sheet = 11, // лист.
    Set = 12,   // компл.
};

// One category of the shop: what its goods are called, their unit and their retail price range.
struct Category {
    // Index into Sections, counted from 0. When the shop has fewer sections than the table,
    // generate() folds it back with a remainder.
    int section;
    const char* name;
    int unit;
    // Roubles per unit for the retail price; both wholesale prices and the purchase price are
    // derived from the retail one. The sale loop divides by the price, so low must stay above 0.
    double low, high;
    const char* kinds; // '|'-separated
    const char* sizes; // '|'-separated
};

// Order matters here: Category::section refers to these entries by position, so a name inserted in
// the middle would move the categories after it to the wrong section. New sections go at the end.
const char* const Sections[] = {
    "Сухие смеси",    "Лакокрасочные материалы",
    "Крепёж",         "Пиломатериалы и плиты",
    "Изоляция",       "Электрика",
    "Сантехника",     "Кровля и водосток",
    "Инструмент",     "Напольные покрытия",
    "Кирпич и блоки", "Металлопрокат",
};

// Leaf category k takes entry k modulo the table's length, so a small catalog uses just the first
// entries, and one with more than 36 leaves starts over with numbered names. Rows may be added
// freely as long as their section index exists.
const Category Categories[] = {
    {0, "Цемент и пескобетон", Bag, 280, 690, "Цемент|Пескобетон|Смесь кладочная",
     "25 кг|40 кг|50 кг"},
    {0, "Штукатурки", Bag, 320, 780, "Штукатурка гипсовая|Штукатурка цементная", "25 кг|30 кг"},
    {0, "Шпатлёвки", Bag, 290, 1250, "Шпатлёвка финишная|Шпатлёвка базовая", "5 кг|20 кг|25 кг"},
    {0, "Плиточный клей и затирки", Bag, 180, 950, "Клей плиточный|Затирка", "2 кг|5 кг|25 кг"},
    {1, "Краски фасадные", Pc, 690, 6900, "Краска фасадная|Краска акриловая", "0.9 л|2.7 л|9 л"},
    {1, "Краски интерьерные", Pc, 490, 5400, "Краска интерьерная|Краска моющаяся",
     "0.9 л|2.5 л|10 л"},
    {1, "Эмали и лаки", Pc, 190, 1900, "Эмаль ПФ-115|Лак яхтный|Лак паркетный",
     "0.8 л|1.9 л|2.7 л"},
    {1, "Грунтовки", Litre, 65, 420, "Грунтовка глубокого проникновения|Бетонконтакт", "5 л|10 л"},
    {2, "Саморезы", Pack, 85, 890, "Саморез по дереву|Саморез по металлу|Саморез кровельный",
     "3,5х25|4.2х75|4,8х29|3.5х51"},
    {2, "Дюбели и анкеры", Pack, 60, 1200, "Дюбель распорный|Анкер клиновой|Дюбель-гвоздь",
     "6х40|8х60|10х100|М10"},
    {2, "Гвозди", Kg, 140, 390, "Гвоздь строительный|Гвоздь финишный", "2х40|3х70|5х150"},
    {2, "Болты, гайки, шайбы", Pc, 4, 95, "Болт|Гайка|Шайба|Шпилька резьбовая", "М6|М8|М10|М12"},
    {3, "Доска и брус", Pc, 190, 1900, "Доска обрезная|Брус строганый|Рейка",
     "25х150х6000|50х50х3000|100х100х6000"},
    {3, "Фанера и ОСБ", Sheet, 690, 2600, "Фанера ФК|ОСБ-3 плита",
     "1525х1525х9|2500х1250х12|2440х1220х18"},
    {3, "Гипсокартон", Sheet, 390, 890, "Гипсокартон|ГКЛВ влагостойкий",
     "2500х1200х9.5|2500х1200х12.5"},
    {4, "Утеплители", Pack, 790, 3400,
     "Утеплитель минеральный|Пенополистирол|Утеплитель базальтовый", "50 мм|100 мм"},
    {4, "Плёнки и мембраны", Roll, 490, 3900, "Плёнка пароизоляционная|Мембрана ветрозащитная",
     "30 м2|50 м2|75 м2"},
    {4, "Пена и герметики", Pc, 190, 990, "Пена монтажная|Герметик силиконовый|Герметик акриловый",
     "300 мл|750 мл|1000 мл"},
    {5, "Кабель и провод", Metre, 19, 240, "Кабель ВВГнг|Провод ПВС|Кабель NYM", "2х1.5|3х2.5|3х4"},
    {5, "Розетки и выключатели", Pc, 95, 890, "Розетка|Выключатель|Рамка",
     "одинарная|двойная|с заземлением"},
    {5, "Автоматы и щиты", Pc, 190, 4900, "Автомат|УЗО|Щит распределительный",
     "16А|25А|на 12 модулей"},
    {6, "Трубы и фитинги", Pc, 35, 690, "Труба ПВХ|Труба ППР|Отвод|Тройник|Муфта",
     "20 мм|32 мм|50 мм|110 мм"},
    {6, "Смесители", Pc, 1490, 9900, "Смеситель для кухни|Смеситель для ванны",
     "хром|однорычажный"},
    {7, "Мягкая кровля", Roll, 490, 2900, "Рубероид|Гидроизол|Стеклоизол", "10 м2|15 м2"},
    {7, "Профнастил и металлочерепица", Sheet, 490, 2400,
     "Профнастил С8|Профнастил С20|Металлочерепица", "1200х2000|1180х2500"},
    {7, "Водосток", Pc, 190, 1400, "Желоб водосточный|Труба водосточная|Воронка", "3 м|1 м"},
    {8, "Малярный инструмент", Pc, 45, 890, "Валик малярный|Кисть плоская|Шпатель|Кювета",
     "50 мм|100 мм|250 мм"},
    {8, "Ручной инструмент", Pc, 190, 3900, "Молоток|Уровень|Рулетка|Ножовка",
     "500 г|600 мм|5 м|450 мм"},
    {8, "Средства защиты", Pc, 35, 1200, "Перчатки|Очки защитные|Респиратор|Каска",
     "универсальные|ХБ|ПВХ"},
    {9, "Ламинат", M2, 490, 1900, "Ламинат|Ламинат влагостойкий", "32 класс 8 мм|33 класс 10 мм"},
    {9, "Линолеум", M2, 290, 1200, "Линолеум бытовой|Линолеум полукоммерческий", "2.5 м|3 м|4 м"},
    {9, "Плинтус и пороги", Pc, 95, 690, "Плинтус напольный|Порог стыковочный", "2.5 м|0.9 м"},
    {10, "Кирпич", Pc, 14, 65, "Кирпич облицовочный|Кирпич рядовой|Кирпич шамотный",
     "М150|М200|одинарный|полуторный"},
    {10, "Газобетонные блоки", Pc, 95, 390, "Блок газобетонный|Блок перегородочный",
     "600х300х200|600х250х100"},
    {11, "Арматура и сетка", Metre, 28, 190, "Арматура А500С|Сетка кладочная|Проволока вязальная",
     "8 мм|10 мм|12 мм|50х50"},
    {11, "Профиль для гипсокартона", Pc, 95, 420,
     "Профиль ПП 60х27|Профиль ПН 28х27|Уголок перфорированный", "3 м|4 м"},
};

const char* const Brands[] = {
    "Knauf",  "Ceresit", "Волма",  "Основит",   "Bergauf",   "ЮНИС",    "Тайфун",      "Tikkurila",
    "Dulux",  "Text",    "Русеан", "Старатели", "Makroflex", "Penosil", "TechnoNICOL", "Rockwool",
    "Isover", "ЗУБР",    "Stayer", "Hammer",    "Schneider", "Ёлка",    "Сибирь",      "Праймер",
};
const char* const Attributes[] = {
    "белый",
    "серый",
    "чёрный",
    "жёлтый",
    "влагостойкий",
    "морозостойкий",
    "универсальный",
    "усиленный",
    "оцинкованный",
    "для внутренних работ",
    "для наружных работ",
    "быстротвердеющий",
    "эластичный",
    "матовая",
    "ПРОФИ",
    "Эконом",
};
const char* const Descriptions[] = {
    "Применяется для наружных и внутренних работ. Расход 1,2 кг/м².",
    "Хранить в сухом помещении. Срок годности 12 месяцев.",
    "Перед применением перемешать. Работать при температуре от +5 °C.",
    "Соответствует ГОСТ. Поставляется на поддонах.",
};
const char* const Surnames[] = {"Иванов",  "Петров",  "Сидоров",  "Смирнов", "Кузнецов",
                                "Попов",   "Соколов", "Лебедев",  "Козлов",  "Новиков",
                                "Морозов", "Волков",  "Алексеев", "Фёдоров", "Орлов",
                                "Зайцев",  "Павлов",  "Семёнов",  "Голубев", "Виноградов"};
const char* const Names[] = {"Иван",  "Пётр",    "Сергей", "Алексей", "Андрей",  "Дмитрий",
                             "Артём", "Ольга",   "Анна",   "Елена",   "Наталья", "Мария",
                             "Юрий",  "Николай", "Михаил", "Фёдор"};
const char* const Companies[] = {"ООО «СтройДом»",     "ИП Ремонт и отделка", "ООО «Мастер»",
                                 "ООО «Фасад-Сервис»", "ИП Кровля Плюс",      "ООО «Уютный дом»"};
const char* const Streets[] = {"ул. Ленина",     "ул. Мира",    "ул. Советская", "пр. Победы",
                               "ул. Строителей", "ул. Садовая", "ул. Лесная"};

// Takes the array by reference, so passing a plain pointer fails to compile instead of giving a
// wrong length. The unsigned result keeps the remainder of a random draw unsigned too.
template <typename T, size_t N> constexpr quint32 count(const T (&)[N]) {
    return quint32(N);
}

// Costs exactly one draw. Splitting gives at least one item even for an empty list, so the
// remainder never divides by 0.
QString pick(const char* list, std::mt19937& rng) {
    const QStringList items = QString::fromUtf8(list).split(QLatin1Char('|'));
    return items.at(int(rng() % quint32(items.size())));
}

// Joins kind, brand, an attribute for one name in three, and size, then changes the letter case of
// two names in ten. The draws stand in separate statements, which fixes their order and so the
// name a given seed yields.
QString nameIn(const Category& cat, std::mt19937& rng) {
    QString name = pick(cat.kinds, rng);
    name += QLatin1Char(' ') + QString::fromUtf8(Brands[rng() % count(Brands)]);
    if (rng() % 3 == 0)
        name += QLatin1Char(' ') + QString::fromUtf8(Attributes[rng() % count(Attributes)]);
    name += QLatin1Char(' ') + pick(cat.sizes, rng);
    // Names typed by different people over the years: some in capitals, some in small letters.
    switch (rng() % 10) {
    // Qt's case conversion covers Cyrillic as well, so the whole name changes, sizes and units
    // included: "25 кг" becomes "25 КГ".
    case 0:
        name = name.toUpper();
        break;
    case 1:
        name = name.toLower();
        break;
    default:
        break;
    }
    return name;
}

// A thin raw SQLite connection for the bulk load, where a few statements are prepared once and run
// for many rows. It owns the handle and the statements it prepared, and reports failures as
// DbError like the rest of the program.
class Db {
public:
    explicit Db(const QString& path) {
        if (sqlite3_open(QFile::encodeName(path).constData(), &m_db) != SQLITE_OK)
            throw DbError(QStringLiteral("Не удалось открыть ") + path);
        // WAL lets writes go to a side file, synchronous=OFF skips waiting for the disk, and a
        // negative cache size is counted in KiB, here about 195 MiB. A power cut during the load
        // can damage the file, which then has to be generated again.
        exec("PRAGMA journal_mode=WAL");
        exec("PRAGMA synchronous=OFF");
        exec("PRAGMA cache_size=-200000");
    }
    ~Db() {
        // Statements go first: sqlite3_close refuses with SQLITE_BUSY while one is still alive and
        // would leave the file open. Closing with a transaction still open, as after an exception,
        // rolls it back.
        for (sqlite3_stmt* st : m_statements)
            sqlite3_finalize(st);
        sqlite3_close(m_db);
    }
    // A copy would finalize the same statements and close the same handle a second time.
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;
    void exec(const char* sql) {
        char* err = nullptr;
        if (sqlite3_exec(m_db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
            // The message is allocated by SQLite, so it is copied into a QString before being
            // freed, and freed before the throw.
            const QString text = QString::fromUtf8(err ? err : "?");
            sqlite3_free(err);
            throw DbError(text);
        }
    }
    sqlite3_stmt* prepare(const char* sql) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(m_db, sql, -1, &st, nullptr) != SQLITE_OK)
            throw DbError(QString::fromUtf8(sqlite3_errmsg(m_db)));
        // The statement stays with this object until it is destroyed; callers must not finalize it
        // themselves.
        m_statements.push_back(st);
        return st;
    }
    void step(sqlite3_stmt* st) {
        // Meant for statements that return no rows: a SELECT would answer SQLITE_ROW and be taken
        // for a failure.
        if (sqlite3_step(st) != SQLITE_DONE)
            throw DbError(QString::fromUtf8(sqlite3_errmsg(m_db)));
        sqlite3_reset(st);
        // Resetting alone keeps the old values. Clearing them makes a parameter the next row does
        // not bind NULL, which is how materials without a description or photo and clients without
        // an e-mail are written; otherwise they would inherit those of the row before.
        sqlite3_clear_bindings(st);
    }

private:
    sqlite3* m_db = nullptr;
    QVector<sqlite3_stmt*> m_statements;
};

void bindText(sqlite3_stmt* st, int i, const QString& s) {
    const QByteArray u = s.toUtf8();
    // SQLITE_TRANSIENT makes SQLite take its own copy, which is needed because the UTF-8 buffer is
    // gone when this function returns, before the statement is stepped.
    sqlite3_bind_text(st, i, u.constData(), static_cast<int>(u.size()), SQLITE_TRANSIENT);
}

QString ts(const QDateTime& dt) {
    return SqlDialect::timestampText(dt);
}

// Generated product photos: a package (a bag, a can or a box) in a colour of its own on a light
// background, stored as JPEG like the photos the program accepts.
QVector<QByteArray> makePhotos(int n, std::mt19937& rng) {
    // Shapes alternate by index (bag, can, box) while the colours and the length of one label bar
    // are drawn at random. The number of draws per picture is fixed, so the count of pictures
    // decides how far the engine has moved on afterwards.
    QVector<QByteArray> out;
    for (int i = 0; i < n; ++i) {
        QImage img(320, 240, QImage::Format_RGB32);
        const int hue = int(rng() % 360);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient bg(0, 0, 0, img.height());
        bg.setColorAt(0, QColor(248, 248, 250));
        bg.setColorAt(1, QColor(214, 218, 224));
        p.fillRect(img.rect(), bg);
        const QColor body = QColor::fromHsv(hue, 150 + int(rng() % 90), 150 + int(rng() % 90));
        // The label takes the opposite hue, pale and bright, so that it stands out on any body
        // colour: a body of hue 300 gets a label of hue (300 + 180) % 360 = 120.
        const QColor band = QColor::fromHsv((hue + 180) % 360, 60, 245);
        p.setPen(QPen(body.darker(150), 3));
        p.setBrush(body);
        // Each shape sets the rectangle that suits its own front; the code after the switch paints
        // the label there without knowing the shape.
        QRectF label;
        switch (i % 3) {
        case 0: { // a bag
            QPainterPath bag;
            bag.moveTo(100, 40);
            bag.lineTo(220, 40);
            bag.quadTo(240, 120, 230, 210);
            bag.lineTo(90, 210);
            bag.quadTo(80, 120, 100, 40);
            p.drawPath(bag);
            label = QRectF(102, 100, 116, 50);
            break;
        }
        case 1: // a can
            p.drawRoundedRect(QRectF(105, 50, 110, 160), 12, 12);
            // The lid is drawn after the body so that it covers the body's rounded top edge.
            p.drawEllipse(QRectF(105, 38, 110, 26));
            label = QRectF(105, 95, 110, 60);
            break;
        default: // a box
            p.drawRect(QRectF(80, 70, 160, 130));
            p.setBrush(body.lighter(120));
            p.drawPolygon(
                QPolygonF({QPointF(80, 70), QPointF(110, 40), QPointF(270, 40), QPointF(240, 70)}));
            label = QRectF(95, 105, 130, 50);
            break;
        }
        p.setPen(Qt::NoPen);
        p.setBrush(band);
        p.drawRect(label);
        p.setBrush(body.darker(130));
        // Two dark bars stand for lines of print. On the bag's 116 by 50 label the first is 8 high
        // and from 53 to 92 wide, depending on the draw; the second is 8 high and 74 wide.
        p.drawRect(label.adjusted(12, 14, -12 - double(rng() % 40), -28));
        p.drawRect(label.adjusted(12, 30, -30, -12));
        // Painting has to end before the image is saved, since the painter still holds it until
        // then.
        p.end();
        QByteArray bytes;
        QBuffer buf(&bytes);
        buf.open(QIODevice::WriteOnly);
        // When JPEG cannot be written, for instance because its plugin is absent, the picture is
        // kept as PNG. The buffer is emptied and rewound first, so that no bytes of the failed
        // attempt remain in front.
        if (!img.save(&buf, "JPG", 85)) {
            bytes.clear();
            buf.seek(0);
            img.save(&buf, "PNG");
        }
        out << bytes;
    }
    return out;
}

// The clock of the generated history: payments and returns are stamped at the time they happen.
class HistoryClock {
public:
    HistoryClock() {
        // The source captures this object's address, so the object must stay in place while it is
        // installed. Until the first set() it gives out an invalid time.
        Clock::setSource([this] { return m_now; });
    }
    // Removes the source before the object dies; otherwise the clock would go on calling a lambda
    // whose object is gone. This also covers leaving the replay through an exception.
    ~HistoryClock() { Clock::setSource({}); }
    // A copy would not be the installed source, yet its destruction would remove the source of the
    // original.
    HistoryClock(const HistoryClock&) = delete;
    HistoryClock& operator=(const HistoryClock&) = delete;
    void set(const QDateTime& t) { m_now = t; }

private:
    QDateTime m_now;
};

// When on the day `position` (days from the first, with a fraction) falls: opening hours 9 to 19.
QDateTime at(const ShopSize& size, double position) {
    // Both parts are clamped, so any position lands inside the history and inside opening hours.
    // Position 2.5 is the third day at 9:00 plus 5 hours, 14:00; a position past the end becomes
    // the last day, shortly before 19:00.
    const int day = qBound(0, int(position), qMax(0, size.days - 1));
    const double within = qBound(0.0, position - day, 0.999);
    return QDateTime(size.firstDay.addDays(day), QTime(9, 0)).addSecs(qint64(within * 10 * 3600));
}

// What happens to a sale after it was made.
struct Later {
    // Also the sort key of the replay, and the time the clock shows while the event is carried
    // out.
    QDateTime when;
    enum Kind { Return, Payment } kind;
    int sale;
    int client;
    // The _ID of the row in _ORDERS_MATERIALS that is returned; 0 for a payment, which concerns
    // the sale as a whole.
    int line;
    double count; // a return: how much goes back
    double share; // a payment: the part of what is owed then (1 = all of it)
};

} // namespace

ShopSize ShopSize::scaled(int materials) {
    ShopSize size;
    // Has to be computed before the next line replaces the default number of materials it is
    // measured against. Twice the default gives k = 2, which doubles the other counts; the number
    // of days and the share of photos keep their defaults.
    const double k = double(materials) / size.materials;
    size.materials = materials;
    // The lower limits keep a tiny shop usable: with few materials it still has 50 sales and 200
    // lines, four lines a sale. Above the limits fractions are cut off.
    size.categories = qMax(20, int(size.categories * k));
    size.clients = qMax(20, int(size.clients * k));
    size.sales = qMax(50, int(size.sales * k));
    size.lines = qMax(200, int(size.lines * k));
    size.arrivals = qMax(100, int(size.arrivals * k));
    return size;
}

ShopSize ShopSize::demo(const QDate& today) {
    ShopSize size;
    size.materials = 3000;
    // 12 sections and 36 categories give 48, which generate() splits back into the same 12 and 36,
    // so the demo shop has each name of the vocabulary once and without a number.
    size.categories = int(count(Sections) + count(Categories));
    size.clients = 300;
    size.sales = 7000;
    // Averages four lines a sale; the sales themselves come to about 19 a day.
    size.lines = 28000;
    size.arrivals = 2500;
    size.days = 365;
    // The year ends yesterday: a sale dated later today than the clock would sort above the
    // first sale the user makes, and today's totals would start from invented figures.
    size.firstDay = today.addDays(-size.days);
    return size;
}

QString ShopGenerator::materialName(quint32 seed) {
    // Uses an engine of its own, so the name depends on the seed alone and needs no database. The
    // first draw chooses the category, the rest belong to nameIn().
    std::mt19937 rng(seed);
    return nameIn(Categories[rng() % count(Categories)], rng);
}

// Replaces whatever is at the path, so a caller who wants to keep an existing file must check
// before calling, as qv_make_shop does. Zero sales are allowed, while materials, clients and days
// must be at least 1 because random choices and dates are taken from them.
void ShopGenerator::generate(const QString& path, const ShopSize& size, quint32 seed) {
    if (size.materials <= 0 || size.clients <= 0 || size.sales < 0 || size.days <= 0)
        throw DbError(QStringLiteral("Размеры магазина должны быть положительными."));
    // The side files go as well: a -wal left from an earlier database does not belong to the new
    // one. Removing a file that is not there merely returns false.
    for (const QString& f : {path, path + QStringLiteral("-wal"), path + QStringLiteral("-shm")})
        QFile::remove(f);
    {
        // The program's own code creates the tables and the root category that the load relies on.
        // This connection is closed before the raw one opens the file.
        DbConnection c;
        c.openFile(path);
        Schema::create(c);
        c.disconnect();
    }
    std::mt19937 rng(seed);
    // Filled while sales are written and used after the bulk load, when the program's own
    // procedures can work on complete rows.
    QVector<Later> later;
    {
        Db db(path);
        // One transaction for the whole load; without it SQLite would commit after each insert,
        // which is many times slower.
        db.exec("BEGIN");
        // Catalog: sections under the root, the categories of each section under it. A catalog
        // larger than the vocabulary repeats it with numbers.
        // A shop's own catalog has each section once; a large one repeats them, 20 categories to
        // a section.
        const int sections = size.categories <= 60
                                 ? qBound(1, size.categories / 3, int(count(Sections)))
                                 : size.categories / 20;
        // Pairs the id written to _CATALOG with its vocabulary entry. The pointer leads into the
        // static Categories table and so stays valid.
        struct Leaf {
            int id;
            const Category* cat;
        };
        QVector<Leaf> leaves;
        QVector<int> sectionIds;
        {
            sqlite3_stmt* st = db.prepare(
                "INSERT INTO _CATALOG (_ID, _NAME, _ID_PARENT, _ACTIVE) VALUES (?,?,?,1)");
            // Ids are handed out consecutively after the root, sections first and leaves after
            // them, so parents exist before their children.
            int id = Schema::RootCategoryId + 1;
            for (int s = 0; s < sections; ++s) {
                // Section 0 to 11 keep plain names; number 12 is round 1 and gets the first name
                // again with a 2 after it.
                const int round = s / int(count(Sections));
                QString name = QString::fromUtf8(Sections[s % int(count(Sections))]);
                if (round > 0)
                    name += QLatin1Char(' ') + QString::number(round + 1);
                sectionIds << id;
                sqlite3_bind_int(st, 1, id++);
                bindText(st, 2, name);
                sqlite3_bind_int(st, 3, Schema::RootCategoryId);
                db.step(st);
            }
            const int leafCount = qMax(1, size.categories - sections);
            for (int k = 0; k < leafCount; ++k) {
                const Category& cat = Categories[k % int(count(Categories))];
                const int round = k / int(count(Categories));
                // The section of the category's kind, in the same round of repeats when there is
                // one.
                int section = cat.section + round * int(count(Sections));
                // With 200 categories there are 10 sections, so an entry of section 11 goes under
                // 11 % 10 = 1. Without this the lookup in sectionIds would run past its end.
                if (section >= sections)
                    section = cat.section % sections;
                QString name = QString::fromUtf8(cat.name);
                if (round > 0)
                    name += QLatin1Char(' ') + QString::number(round + 1);
                leaves.push_back({id, &cat});
                sqlite3_bind_int(st, 1, id++);
                bindText(st, 2, name);
                sqlite3_bind_int(st, 3, sectionIds.at(section));
                db.step(st);
            }
        }
        // Materials: articles are a shuffled range, so article order is not id order. Stock is
        // written at the end, once the history has moved it.
        QVector<int> arts(size.materials);
        // Starting from a run of distinct numbers keeps articles unique however they are shuffled;
        // 500 materials get 10000 to 10499.
        for (int i = 0; i < size.materials; ++i)
            arts[i] = 10000 + i;
        // How shuffle uses the engine is left to the standard library, so the same seed can give
        // another shop when built with a different one.
        std::shuffle(arts.begin(), arts.end(), rng);
        // These three are indexed by material id, which starts at 1, hence the extra element. Slot
        // 0 stays unused, as product 0 on a sale line means something outside the catalog.
        QVector<double> prices(size.materials + 1);
        QVector<int> units(size.materials + 1);
        QVector<double> stock(size.materials + 1, 0.0);
        // At least one picture is made even at 0 percent, so choosing among them never divides by
        // 0. No more than 64 are painted, and materials share them.
        const int photoCount = qMax(1, size.materials * size.photoPercent / 100);
        const QVector<QByteArray> photos = makePhotos(qMin(64, photoCount), rng);
        QVector<QString> photoNames;
        for (const QByteArray& p : photos)
            photoNames << Photos::imageName(p);
        {
            // _COUNT is a literal 0 in the middle of the list, so parameter numbers fall one
            // behind the columns from there on: 10 is _ACTIVE, 11 the image and 12 its name.
            sqlite3_stmt* st = db.prepare("INSERT INTO _MATERIALS (_ID, _ID_PARENT, _ART, _NAME, "
                                          "_DESCRIPTION, _ID_DIMENSION, _PRICE_OPT_H,"
                                          " _PRICE_OPT_V, _PRICE_ROZN, _COUNT, _ACTIVE, _IMAGE, "
                                          "_IMAGE_NAME) VALUES (?,?,?,?,?,?,?,?,?,0,?,?,?)");
            for (int i = 1; i <= size.materials; ++i) {
                const Leaf& leaf = leaves.at(int(rng() % quint32(leaves.size())));
                const Category& cat = *leaf.cat;
                // The draw gives a fraction from 0 to 0.9999 of the range. For cement at 280 to
                // 690 a draw of 5000 makes 280 + 410 * 0.5 = 485.
                const double roz =
                    Money::round(cat.low + (cat.high - cat.low) * double(rng() % 10000) / 10000.0);
                prices[i] = roz;
                units[i] = cat.unit;
                sqlite3_bind_int(st, 1, i);
                // A few materials sit outside the catalog (parent 0) or are switched off.
                const quint32 r = rng() % 1000;
                // The same draw decides both exceptions: 0 puts the material outside the catalog,
                // and 990 to 999 switch it off. About one in a thousand is the former and one in a
                // hundred the latter, never both.
                sqlite3_bind_int(st, 2, r == 0 ? 0 : leaf.id);
                sqlite3_bind_int(st, 3, arts[i - 1]);
                bindText(st, 4, nameIn(cat, rng));
                if (rng() % 4 == 0)
                    bindText(st, 5, QString::fromUtf8(Descriptions[rng() % count(Descriptions)]));
                sqlite3_bind_int(st, 6, cat.unit);
                // The wholesale prices are 80 and 85 percent of retail, above the 70 percent that
                // arrivals cost: for 485 they are 388 and 412.25 against 339.50.
                sqlite3_bind_double(st, 7, Money::round(roz * 0.8));
                sqlite3_bind_double(st, 8, Money::round(roz * 0.85));
                sqlite3_bind_double(st, 9, roz);
                sqlite3_bind_int(st, 10, r < 990 ? 1 : 0);
                if (int(rng() % 100) < size.photoPercent) {
                    const int k = int(rng() % quint32(photos.size()));
                    const QByteArray& p = photos[k];
                    sqlite3_bind_blob(st, 11, p.constData(), int(p.size()), SQLITE_TRANSIENT);
                    bindText(st, 12, photoNames[k]);
                }
                db.step(st);
            }
        }
        // Clients; their balances follow from their sales at the end.
        {
            sqlite3_stmt* st = db.prepare("INSERT INTO _CLIENTS (_ID, _USER, _PHONE, _ADDRESS, "
                                          "_EMAIL, _BALANCE) VALUES (?,?,?,?,?,0)");
            // Client 1 is the walk-in customer the sales below rely on. The others carry their id
            // in the name, which keeps names distinct although surnames and companies repeat; each
            // fifteenth is a company.
            for (int i = 1; i <= size.clients; ++i) {
                sqlite3_bind_int(st, 1, i);
                QString name;
                if (i == 1)
                    name = QStringLiteral("Физическое лицо");
                else if (i % 15 == 0)
                    name = QString::fromUtf8(Companies[rng() % count(Companies)]) +
                           QLatin1Char(' ') + QString::number(i);
                else
                    name = QString::fromUtf8(Surnames[rng() % count(Surnames)]) + QLatin1Char(' ') +
                           QString::fromUtf8(Names[rng() % count(Names)]) + QLatin1Char(' ') +
                           QString::number(i);
                bindText(st, 2, name);
                // The number is padded with zeros to nine digits, so a small draw still gives a
                // phone of full length.
                bindText(
                    st, 3,
                    QStringLiteral("+7 9%1").arg(rng() % 1000000000u, 9, 10, QLatin1Char('0')));
                bindText(st, 4,
                         QStringLiteral("г. Пермь, %1, д. %2")
                             .arg(QString::fromUtf8(Streets[rng() % count(Streets)]))
                             .arg(1 + rng() % 200));
                if (rng() % 3 == 0)
                    bindText(st, 5, QStringLiteral("client%1@example.ru").arg(i));
                db.step(st);
            }
        }
        // The history, day by day: arrivals bring goods in, sales take them out. A sale that
        // needs more than is in stock is preceded by an arrival of what is missing, so stock
        // never falls below 0.
        {
            sqlite3_stmt* ss =
                db.prepare("INSERT INTO _sales (_ID, _ID_USER, _DATE_TIME, _ID_SKLAD, _TYPE_PAY, "
                           "_ADDRESS, _LIFT, _FLOOR,"
                           " _PARKING, _PORCH, _ostatok) VALUES (?,?,?,NULL,?,?,?,?,?,?,0)");
            // _NAME is bound just for lines without a catalog product; on the others it stays NULL
            // and the product id identifies the goods.
            sqlite3_stmt* sl =
                db.prepare("INSERT INTO _ORDERS_MATERIALS (_ID, _ID_SALE, _ID_PRODUCT, "
                           "_NAME, _ID_DIMENSION, _COUNT, _PRICE) VALUES (?,?,?,?,?,?,?)");
            sqlite3_stmt* sa =
                db.prepare("INSERT INTO _ARRIVAL_MATERIALS (_ID_MATERIAL, _CREATE, "
                           "_SUPPLIER, _EVENT, _PRICE_OPT, _PRICE_ROZN, _COUNT) VALUES "
                           "(?,?,?,?,?,?,?)");
            // Writes the arrival and raises the stock in one place, so the two cannot drift apart.
            // The material must be a real id from 1 up; both callers see to that.
            auto arrive = [&](int m, double n, const QDateTime& when) {
                sqlite3_bind_int(sa, 1, m);
                bindText(sa, 2, ts(when));
                bindText(sa, 3,
                         QString::fromUtf8(Brands[rng() % count(Brands)]) + QStringLiteral(" ООО"));
                bindText(sa, 4, QStringLiteral("Приход"));
                sqlite3_bind_double(sa, 5, Money::round(prices[m] * 0.7));
                sqlite3_bind_double(sa, 6, prices[m]);
                sqlite3_bind_double(sa, 7, n);
                db.step(sa);
                stock[m] += n;
            };
            // The end of the last working day; later returns are pulled back to it and payments
            // that would fall on or after it are dropped.
            const QDateTime last = at(size, size.days - 0.001);
            // The divisor is kept at 1 or more because a shop may be asked for with no sales or
            // arrivals.
            const double perSale = double(size.days) / qMax(1, size.sales);
            const double perArrival = double(size.days) / qMax(1, size.arrivals);
            int arrivalsDone = 0;
            int lineId = 0;
            qint64 linesLeft = size.lines;
            for (int s = 1; s <= size.sales; ++s) {
                // Sales are spread evenly and ids follow time. In the demo, sale 101 stands at 100
                // * 365 / 7000 = 5.21, the sixth day shortly after 11:00.
                const double position = (s - 1) * perSale;
                const QDateTime when = at(size, position);
                // Arrivals due by this moment are written first, so that the sale can already draw
                // on their stock.
                for (; arrivalsDone < size.arrivals && arrivalsDone * perArrival <= position;
                     ++arrivalsDone) {
                    const int m = 1 + int(rng() % quint32(size.materials));
                    arrive(m, double(10 + rng() % 100), at(size, arrivalsDone * perArrival));
                }
                const int salesLeft = size.sales - s + 1;
                // The average is taken anew from what is left, so the random spread of three
                // either way evens itself out: 28000 lines over 7000 sales begin at 4, giving 1 to
                // 7 lines.
                const int avg = int(linesLeft / salesLeft);
                int n = qMax(1, avg - 3 + int(rng() % 7));
                // The last sale takes up the remainder, so the total meets the requested number of
                // lines. Since a sale has at least one line, a request for fewer lines than sales
                // is exceeded.
                if (s == size.sales)
                    n = int(qMax<qint64>(1, linesLeft));
                linesLeft -= n;
                // Of twenty sales on average four are debts, one is an installment, two are
                // estimates and thirteen are paid.
                const quint32 t = rng() % 20;
                const PayType type = t < 4    ? PayType::Debt
                                     : t == 4 ? PayType::Installment
                                     : t < 7  ? PayType::Estimate
                                              : PayType::Paid;
                const bool debt = isDebt(type);
                // Debts are owed by named clients, not by the walk-in one.
                const int client = size.clients > 1 && (debt || rng() % 3 != 0)
                                       ? 2 + int(rng() % quint32(size.clients - 1))
                                       : 1;
                // Line ids run without gaps across sales, so this id and n are enough to name any
                // line of this sale when a return is queued.
                const int firstLine = lineId + 1;
                for (int k = 0; k < n; ++k) {
                    const bool other = rng() % 50 == 0;
                    const int product = other ? 0 : 1 + int(rng() % quint32(size.materials));
                    // Many of what is cheap, one or two of what is dear.
                    const double price = other ? 500.0 : prices[product];
                    // The upper limit is what 3000 buys, kept between 1 and 50: goods at 4 sell in
                    // 1 to 50, at 690 in 1 to 4, and at 9900 one at a time.
                    const double cnt = 1 + rng() % quint32(qBound(1, int(3000 / price), 50));
                    // An estimate moves no goods, and product 0 has no stock, so neither may touch
                    // the array.
                    if (product > 0 && type != PayType::Estimate) {
                        // With 3 in stock and 8 sold, the arrival an hour earlier brings the
                        // missing 5 and 10 to 59 more, which leaves 10 to 59 after the sale.
                        if (stock[product] < cnt)
                            arrive(product, cnt - stock[product] + double(10 + rng() % 50),
                                   when.addSecs(-3600));
                        stock[product] -= cnt;
                    }
                    sqlite3_bind_int(sl, 1, ++lineId);
                    sqlite3_bind_int(sl, 2, s);
                    sqlite3_bind_int(sl, 3, product);
                    if (other)
                        bindText(sl, 4, QStringLiteral("Доставка"));
                    sqlite3_bind_int(sl, 5, other ? Pc : units[product]);
                    sqlite3_bind_double(sl, 6, cnt);
                    sqlite3_bind_double(sl, 7, price);
                    db.step(sl);
                }
                sqlite3_bind_int(ss, 1, s);
                sqlite3_bind_int(ss, 2, client);
                bindText(ss, 3, ts(when));
                sqlite3_bind_int(ss, 4, toInt(type));
                if (rng() % 4 == 0)
                    bindText(ss, 5,
                             QStringLiteral("ул. Мира, 1%1, тел. 8-902-000-00-%2")
                                 .arg(s % 100)
                                 .arg(s % 90 + 10));
                else
                    bindText(ss, 5, QString());
                sqlite3_bind_int(ss, 6, int(rng() % 2));
                sqlite3_bind_int(ss, 7, int(rng() % 9));
                sqlite3_bind_int(ss, 8, int(rng() % 2));
                sqlite3_bind_int(ss, 9, int(rng() % 5));
                db.step(ss);

                // Now and then goods come back; most debts are paid, in part or in full.
                if (type != PayType::Estimate && rng() % 50 == 0) {
                    // Drawn from the lines just written, so the id belongs to this sale.
                    const int line = firstLine + int(rng() % quint32(n));
                    // One to fourteen days later, but not past the end of the history, so that no
                    // return is dated in the future of the demo shop.
                    const QDateTime back = std::min(last, when.addDays(1 + rng() % 14));
                    later.push_back({back, Later::Return, s, client, line, 1.0, 0.0});
                }
                if (debt) {
                    const quint32 r = rng() % 10;
                    const QDateTime paid = when.addDays(3 + rng() % 40);
                    // Nine debts in ten get one payment after 3 to 42 days: six of them in full,
                    // three for 30 to 70 percent. If the day falls beyond the history, the sale
                    // simply stays owed.
                    if (r < 9 && paid < last)
                        later.push_back({paid, Later::Payment, s, client, 0, 0.0,
                                         r < 6 ? 1.0 : 0.3 + 0.1 * double(rng() % 5)});
                }
            }
        }
        // Stock as the history left it (returns add theirs below).
        {
            // The materials were inserted with 0; this one pass replaces an update for each
            // arrival and sale line. It must precede the replay, which changes stock in the
            // database and no longer in the array.
            sqlite3_stmt* st = db.prepare("UPDATE _MATERIALS SET _COUNT = ? WHERE _ID = ?");
            for (int i = 1; i <= size.materials; ++i) {
                sqlite3_bind_double(st, 1, stock[i]);
                sqlite3_bind_int(st, 2, i);
                db.step(st);
            }
        }
        {
            sqlite3_stmt* st = db.prepare("INSERT INTO _ORDER_NUMS (_DATE) VALUES (?)");
            // Position days - 0.9 is a tenth into the last day, about 10:00.
            bindText(st, 1, ts(at(size, size.days - 0.9)));
            db.step(st);
        }
        db.exec("COMMIT");
    }

    // The raw connection was closed at the end of the block above, so the program's own connection
    // now works on committed rows.
    DbConnection c;
    c.openFile(path);
    // The sums of the sales, then what each debt sale owes: its total.
    Schema::ensureIndexes(c);
    {
        // Debts, replayed events and balances are committed together; an exception on the way
        // leaves the bulk-loaded state of the sales.
        DbConnection::Transaction tx(c);
        // Sales were inserted owing 0. This has to run before the replay, which skips a payment
        // when nothing is owed and would otherwise make none. A sale without a sum counts as 0.
        c.exec(QStringLiteral(
            "UPDATE _sales SET _ostatok = COALESCE((SELECT ss._SUMMA FROM _SALE_SUMS ss"
            " WHERE ss._ID_SALE = _sales._ID), 0) WHERE _TYPE_PAY IN (1, 3)"));
        // Returns and payments in the order they happened, through the program's own return
        // and PayToDebtOff, so that stock, debts and balances move exactly as at the counter.
        std::stable_sort(later.begin(), later.end(),
                         [](const Later& a, const Later& b) { return a.when < b.when; });
        // Stays installed for the rest of this block, so the procedures stamp their rows with the
        // time of the event instead of the time of generation.
        HistoryClock clock;
        // The sort is stable, so events at the same moment keep the order they were queued in, and
        // the draws inside this loop fall on the same events for the same seed.
        for (const Later& e : later) {
            clock.set(e.when);
            if (e.kind == Later::Return) {
                // The quantity is read from the database now, not remembered from the load, so no
                // more can go back than the line still holds.
                const QVariant held =
                    c.scalar(QStringLiteral("SELECT _COUNT FROM _ORDERS_MATERIALS WHERE _ID = :id"),
                             {{"id", e.line}});
                if (!held.isValid() || held.toDouble() <= 0)
                    continue;
                // Part of the line, or all of it now and then.
                const double n = rng() % 3 == 0 ? held.toDouble()
                                                : std::max(1.0, double(int(held.toDouble() / 2)));
                // Of a line of 7 either 3 or all 7 go back; of a line of 1, the 1.
                SaleDocument::returnGoods(c, e.line, n);
            } else {
                // Read at the moment of payment, because an earlier return may have changed what
                // is owed.
                const double owed = Money::round(
                    c.scalar(QStringLiteral("SELECT _ostatok FROM _sales WHERE _ID = :s"),
                             {{"s", e.sale}})
                        .toDouble());
                if (owed <= 0)
                    continue;
                // A part payment is a round sum, as people pay.
                double sum = owed;
                if (e.share < 1.0) {
                    // Rounded down to whole hundreds: 30 percent of 1500 is 450, so 400 is paid.
                    // For 300 it is 90, which rounds to 0, and the payment is left out.
                    sum = std::floor(owed * e.share / 100.0) * 100.0;
                    if (sum <= 0)
                        continue;
                }
                ProcArgs pay;
                pay.set(QStringLiteral("id_user"), e.client);
                pay.set(QStringLiteral("id_sale"), e.sale);
                pay.set(QStringLiteral("sum"), sum);
                shopProcedures().call(c, QStringLiteral("PayToDebtOff"), pay);
            }
        }
        // Every client's balance from what his debt sales still owe.
        shopProcedures().call(c, QStringLiteral("RefreshBalance"), ProcArgs());
        tx.commit();
    }
    // Run once the data is complete, so that SQLite's query planner gets statistics of the
    // finished tables.
    c.exec(QStringLiteral("ANALYZE"));
    // The search index is part of a ready shop.
    MaterialSearch search(&c);
    search.attach();
    // Copies the write-ahead log into the main file and cuts the log to nothing, so the shop can
    // be carried as a single file. It comes after the search index so that the index is included.
    c.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    c.disconnect();
}
