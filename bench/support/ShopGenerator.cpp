/*
 * Fills an SQLite file with a synthetic shop (catalog, materials, clients, sales, arrivals) and
 * keeps such files in the cache for benchmarks to copy. generate() works in three stages, each
 * with its own connection: the schema is created, the rows are inserted through the raw SQLite
 * wrapper Db in one transaction, and then indexes and the search index are added. Apart from the
 * material names, which have their own seeds, the random values come from one sequence, so adding
 * or moving a draw changes the values drawn after it. The cached functions generate under a .part
 * name and rename at the end.
 */
#include "support/ShopGenerator.h"

#include <QElapsedTimer>
#include <cstdio>

#include "data/AppPaths.h"
#include "data/MaterialSearch.h"
#include "data/Schema.h"
#include "db/DbConnection.h"
#include "db/DbError.h"

#include <QBuffer>
#include <QColor>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QVector>
#include <random>
#include <sqlite3.h>

namespace {

// Entries are picked by a random number modulo the length, so adding, removing or moving one
// changes the names that a given seed yields. The section names of the catalog are taken from here
// too.
const char* const Kinds[] = {
    "Цемент",
    "Шпатлёвка",
    "Грунтовка",
    "Штукатурка",
    "Клей плиточный",
    "Саморез",
    "Гвоздь строительный",
    "Дюбель",
    "Профиль",
    "Гипсокартон",
    "Утеплитель",
    "Пена монтажная",
    "Герметик",
    "Краска фасадная",
    "Эмаль",
    "Лак",
    "Валик малярный",
    "Кисть плоская",
    "Щётка металлическая",
    "Ёрш для бутылок",
    "Плёнка пароизоляционная",
    "Рубероид",
    "Кабель",
    "Выключатель",
    "Розетка",
    "Труба ПВХ",
    "Уголок",
    "Фанера",
    "Брус",
    "Доска обрезная",
    "ОСБ плита",
    "Сетка кладочная",
    "Арматура",
    "Кирпич облицовочный",
    "Блок газобетонный",
    "Затирка",
    "Смесь сухая",
    "Мешок строительный",
    "Перчатки",
    "Очки защитные",
    "Лента малярная",
    "Скотч",
    "Шуруп",
    "Болт",
    "Гайка",
    "Шайба",
    "Анкер",
    "Хомут",
    "Уплотнитель",
    "Ламинат",
    "Линолеум",
    "Плинтус",
    "Обои флизелиновые",
    "Плитка керамическая",
    "Ведро",
    "Шпатель",
};
// Serves three purposes in generate(): part of the material names, the names of the categories and
// the names of the suppliers.
const char* const Brands[] = {
    "Knauf",  "Ceresit", "Волма",  "Основит",   "Bergauf",   "ЮНИС",    "Тайфун",      "Tikkurila",
    "Dulux",  "Text",    "Русеан", "Старатели", "Makroflex", "Penosil", "TechnoNICOL", "Rockwool",
    "Isover", "ЗУБР",    "Stayer", "Hammer",    "ЛЕРУА",     "Ёлка",    "Сибирь",      "Праймер",
};
const char* const Attributes[] = {
    "белый",         "серый",         "чёрный",     "жёлтый",           "влагостойкий",
    "морозостойкий", "универсальный", "финишная",   "базовая",          "усиленный",
    "оцинкованный",  "по дереву",     "по металлу", "для фасада",       "для внутренних работ",
    "М500",          "М400",          "ПЦ-500 Д0",  "быстротвердеющий", "эластичный",
    "матовая",       "глянцевая",     "ПРОФИ",      "Эконом",
};
// Decimal points and decimal commas are mixed, as in "4.2х75" and "3,5х25", so both spellings
// occur in the generated names.
const char* const Sizes[] = {
    "12.5мм", "9.5мм",  "3,5х25",   "4.2х75",         "25 кг",  "50 кг",  "5 л",    "10 л",
    "0.9 л",  "2,5 кг", "1200х600", "2500х1200х12.5", "100 мм", "6 мм",   "8х60",   "10х100",
    "М8",     "М10",    "20 м",     "50 м",           "1 м3",   "300 мл", "750 мл", "40х40х2",
    "3 м",    "6 м",    "А4",       "2 мм",
};

const char* const Surnames[] = {"Иванов",  "Петров",  "Сидоров",  "Смирнов", "Кузнецов",
                                "Попов",   "Соколов", "Лебедев",  "Козлов",  "Новиков",
                                "Морозов", "Волков",  "Алексеев", "Фёдоров", "Орлов",
                                "Зайцев",  "Павлов",  "Семёнов",  "Голубев", "Виноградов"};
const char* const Names[] = {"Иван",  "Пётр",    "Сергей", "Алексей", "Андрей",  "Дмитрий",
                             "Артём", "Ольга",   "Анна",   "Елена",   "Наталья", "Мария",
                             "Юрий",  "Николай", "Михаил", "Фёдор"};

// The length comes from the array's type at compile time; a plain pointer does not compile here,
// so a wrong count cannot slip in.
template <typename T, size_t N> constexpr size_t count(const T (&)[N]) {
    return N;
}

// A thin layer over the SQLite C interface that turns error codes into DbError. Statements from
// prepare() belong to the caller, who must finalize them before the object goes away, because
// sqlite3_close() refuses to close a connection that still has some.
class Db {
public:
    explicit Db(const QString& path) {
        if (sqlite3_open(QFile::encodeName(path).constData(), &m_db) != SQLITE_OK)
            throw DbError(QStringLiteral("Не удалось открыть ") + path);
        // The journal mode cannot be changed inside a transaction, so it is set here, before
        // generate() issues BEGIN. WAL mode is recorded in the file itself and brings the -wal and
        // -shm files that other functions remove.
        exec("PRAGMA journal_mode=WAL");
        // Leaves out the waits for the disk. A power cut could damage the file, which is
        // acceptable for data that can be generated again.
        exec("PRAGMA synchronous=OFF");
        // A negative value is a size in KiB, so this allows roughly 200 MB of page cache.
        exec("PRAGMA cache_size=-200000");
    }
    ~Db() { sqlite3_close(m_db); }
    void exec(const char* sql) {
        char* err = nullptr;
        if (sqlite3_exec(m_db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
            // The message is copied into a QString first, since the buffer belongs to SQLite and
            // is freed on the next line.
            const QString text = QString::fromUtf8(err ? err : "?");
            sqlite3_free(err);
            throw DbError(text);
        }
    }
    sqlite3_stmt* prepare(const char* sql) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(m_db, sql, -1, &st, nullptr) != SQLITE_OK)
            throw DbError(QString::fromUtf8(sqlite3_errmsg(m_db)));
        return st;
    }
    // Meant for statements that return no rows: a result row would count as an error here, as
    // SQLITE_DONE is the only result accepted.
    void step(sqlite3_stmt* st) {
        if (sqlite3_step(st) != SQLITE_DONE)
            throw DbError(QString::fromUtf8(sqlite3_errmsg(m_db)));
        sqlite3_reset(st);
        // A reset alone keeps the old values. Clearing them makes a parameter that is not bound
        // for the next row NULL, which the optional description, picture and line name in
        // generate() rely on.
        sqlite3_clear_bindings(st);
    }

private:
    sqlite3* m_db = nullptr;
};

void bindText(sqlite3_stmt* st, int i, const QString& s) {
    const QByteArray u = s.toUtf8();
    // SQLITE_TRANSIENT makes SQLite take its own copy; the UTF-8 bytes are gone when this function
    // returns, before the statement is stepped.
    sqlite3_bind_text(st, i, u.constData(), static_cast<int>(u.size()), SQLITE_TRANSIENT);
}

QString ts(const QDateTime& dt) {
    // Fixed width from year down to milliseconds, so comparing the texts also orders them by time.
    return dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

// Small real pictures: a coloured tile with a stripe, PNG or JPEG.
QVector<QByteArray> makePhotos(int n, std::mt19937& rng) {
    QVector<QByteArray> out;
    for (int i = 0; i < n; ++i) {
        // Widths run from 48 to 79 pixels and heights from 32 to 63.
        QImage img(48 + int(rng() % 32), 32 + int(rng() % 32), QImage::Format_RGB32);
        img.fill(QColor::fromHsv(int(rng() % 360), 120 + int(rng() % 100), 150 + int(rng() % 100)));
        QPainter p(&img);
        p.fillRect(0, img.height() / 3, img.width(), img.height() / 4,
                   QColor::fromHsv(int(rng() % 360), 200, 200));
        // The painter has to finish with the image before it is saved.
        p.end();
        QByteArray bytes;
        QBuffer buf(&bytes);
        buf.open(QIODevice::WriteOnly);
        // Pictures with an even number are written as JPEG, the odd ones as PNG. If the JPEG
        // cannot be written, the buffer is emptied and rewound so that the PNG starts at the first
        // byte.
        if (!(i % 2 == 0 && img.save(&buf, "JPG", 80))) {
            bytes.clear();
            buf.seek(0);
            img.save(&buf, "PNG");
        }
        out << bytes;
    }
    return out;
}

} // namespace

// The result depends on the seed alone: kind, brand, sometimes an attribute, then a size, drawn in
// that order from a generator of its own.
QString ShopGenerator::materialName(quint32 seed) {
    std::mt19937 rng(seed);
    QString name = QString::fromUtf8(Kinds[rng() % count(Kinds)]);
    name += QLatin1Char(' ') + QString::fromUtf8(Brands[rng() % count(Brands)]);
    // About two names in three get an attribute.
    if (rng() % 3 != 0)
        name += QLatin1Char(' ') + QString::fromUtf8(Attributes[rng() % count(Attributes)]);
    name += QLatin1Char(' ') + QString::fromUtf8(Sizes[rng() % count(Sizes)]);
    // One name in ten becomes upper case and one in ten lower case; the other eight keep the
    // spelling of the lists.
    switch (rng() % 10) {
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

void ShopGenerator::generate(const QString& path, const ShopSize& size, quint32 seed) {
    // The file is always built from nothing. An old -wal left beside it could otherwise be taken
    // for the journal of the new database.
    for (const QString& f : {path, path + QStringLiteral("-wal"), path + QStringLiteral("-shm")})
        QFile::remove(f);
    {
        // The block closes this connection before Db opens the same file.
        DbConnection c;
        c.openFile(path);
        Schema::create(c);
        c.disconnect();
    }
    std::mt19937 rng(seed);
    // A fixed date instead of the current one, so the times of sales and arrivals do not depend on
    // the day of generation.
    const QDateTime start(QDate(2021, 1, 1), QTime(9, 0));
    {
        Db db(path);
        // One transaction for all rows: a commit per row would be far slower, and an error before
        // COMMIT leaves none of them in the file.
        db.exec("BEGIN");
        // Catalog: sections under the root, categories under the sections.
        const int sections = qMax(1, size.categories / 20);
        // There is one section per 20 categories, at least one: 400 categories give 20 sections
        // and 380 categories below them. Only the lower level is collected here, as the place for
        // materials.
        QVector<int> leafCategories;
        {
            sqlite3_stmt* st = db.prepare(
                "INSERT INTO _CATALOG (_ID, _NAME, _ID_PARENT, _ACTIVE) VALUES (?,?,?,1)");
            // Numbering starts at 2 because 1 is the root, which the sections name as their
            // parent.
            int id = 2;
            for (int s = 0; s < sections; ++s) {
                const int sectionId = id++;
                sqlite3_bind_int(st, 1, sectionId);
                bindText(st, 2,
                         QString::fromUtf8(Kinds[s % count(Kinds)]) +
                             QStringLiteral(" и комплектующие ") + QString::number(s + 1));
                sqlite3_bind_int(st, 3, 1);
                db.step(st);
            }
            for (int k = 0; k < size.categories - sections; ++k) {
                const int catId = id++;
                sqlite3_bind_int(st, 1, catId);
                bindText(st, 2,
                         QString::fromUtf8(Brands[k % count(Brands)]) +
                             QStringLiteral(" — группа ") + QString::number(k + 1));
                // Deals the categories out in turn. Sections have the ids from 2 up, so with 20 of
                // them k = 0 goes to 2, k = 19 to 21 and k = 20 to 2 again.
                sqlite3_bind_int(st, 3, 2 + k % sections);
                db.step(st);
                leafCategories << catId;
            }
            sqlite3_finalize(st);
            // With a single category the only one made is a section; materials then hang on it, so
            // that the modulo below never divides by zero.
            if (leafCategories.isEmpty())
                leafCategories << 2;
        }
        // Materials: articles are a shuffled range, so article order is not id order.
        QVector<int> arts(size.materials);
        // Articles run upwards from 10000 without repeats; the shuffle changes their order only.
        for (int i = 0; i < size.materials; ++i)
            arts[i] = 10000 + i;
        std::shuffle(arts.begin(), arts.end(), rng);
        // Indexed by material id, which starts at 1, hence the extra element. Sales and arrivals
        // read it later, so their prices agree with the catalog.
        QVector<double> prices(size.materials + 1);
        // Sixty-four pictures are shared by the materials, so the cost of encoding them does not
        // grow with the catalog.
        const QVector<QByteArray> photos = makePhotos(64, rng);
        {
            sqlite3_stmt* st = db.prepare("INSERT INTO _MATERIALS (_ID, _ID_PARENT, _ART, _NAME, "
                                          "_DESCRIPTION, _ID_DIMENSION, _PRICE_OPT_H,"
                                          " _PRICE_OPT_V, _PRICE_ROZN, _COUNT, _ACTIVE, _IMAGE, "
                                          "_IMAGE_NAME) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?)");
            for (int i = 1; i <= size.materials; ++i) {
                // Retail prices lie between 10.00 and 5009.99.
                const double roz = 10.0 + double(rng() % 500000) / 100.0;
                prices[i] = roz;
                sqlite3_bind_int(st, 1, i);
                // A few materials sit outside the catalog (parent 0) or are switched off.
                const quint32 r = rng() % 1000;
                // One value of r in a thousand, 0, gives parent 0. The values from 990 up switch a
                // material off further down, so no material is both outside the catalog and
                // inactive.
                sqlite3_bind_int(
                    st, 2,
                    r == 0 ? 0 : leafCategories[int(rng() % quint32(leafCategories.size()))]);
                sqlite3_bind_int(st, 3, arts[i - 1]);
                // The product wraps at 32 bits, and as the factor is odd, different ids give
                // different seeds. The name thus follows from `seed` and the id, whatever else was
                // drawn before.
                bindText(st, 4, materialName(seed ^ quint32(i * 2654435761u)));
                // Every fourth material or so has a description; for the others the column stays
                // NULL.
                if (rng() % 4 == 0)
                    bindText(st, 5,
                             QStringLiteral(
                                 "Применяется для наружных и внутренних работ. Расход 1,2 кг/м²."));
                sqlite3_bind_int(st, 6, 1 + int(rng() % 12));
                // Both wholesale prices are derived from the retail price: 1000 gives 800 and 850.
                sqlite3_bind_double(st, 7, roz * 0.8);
                sqlite3_bind_double(st, 8, roz * 0.85);
                sqlite3_bind_double(st, 9, roz);
                // Stock runs from -20 to 279, so some materials have none or less than none.
                sqlite3_bind_double(st, 10, double(int(rng() % 300)) - 20.0);
                sqlite3_bind_int(st, 11, r < 990 ? 1 : 0);
                // At 0 percent no draw passes and at 100 every one does. Without a picture both
                // the image and its name stay NULL.
                if (int(rng() % 100) < size.photoPercent) {
                    const QByteArray& p = photos[int(rng() % quint32(photos.size()))];
                    sqlite3_bind_blob(st, 12, p.constData(), int(p.size()), SQLITE_TRANSIENT);
                    bindText(st, 13, QStringLiteral("%1.jpg").arg(i));
                }
                db.step(st);
            }
            sqlite3_finalize(st);
        }
        // Clients.
        {
            sqlite3_stmt* st = db.prepare(
                "INSERT INTO _CLIENTS (_ID, _USER, _PHONE, _ADDRESS, _BALANCE) VALUES (?,?,?,?,?)");
            // Client 1 has a fixed name and stands for private persons; the sales below favour it.
            // The id at the end of the other names keeps them distinct.
            for (int i = 1; i <= size.clients; ++i) {
                sqlite3_bind_int(st, 1, i);
                bindText(st, 2,
                         i == 1 ? QStringLiteral("Физическое лицо")
                                : QString::fromUtf8(Surnames[rng() % count(Surnames)]) +
                                      QLatin1Char(' ') +
                                      QString::fromUtf8(Names[rng() % count(Names)]) +
                                      QLatin1Char(' ') + QString::number(i));
                // The number is padded with zeros to nine digits: 42 becomes 000000042.
                bindText(
                    st, 3,
                    QStringLiteral("+7 9%1").arg(rng() % 1000000000u, 9, 10, QLatin1Char('0')));
                bindText(st, 4, QStringLiteral("г. Пермь, ул. Ленина, д. %1").arg(1 + rng() % 200));
                // About one client in ten gets a balance below or at zero, down to -49999; the
                // rest have 0.
                sqlite3_bind_double(st, 5, rng() % 10 == 0 ? -double(rng() % 50000) : 0.0);
                db.step(st);
            }
            sqlite3_finalize(st);
        }
        // Sales and their lines.
        {
            // The warehouse column is a literal NULL, so the parameter numbers after the date are
            // one lower than the column positions: the payment type is parameter 4.
            sqlite3_stmt* ss =
                db.prepare("INSERT INTO _sales (_ID, _ID_USER, _DATE_TIME, _ID_SKLAD, _TYPE_PAY, "
                           "_ADDRESS, _LIFT, _FLOOR,"
                           " _PARKING, _PORCH, _ostatok) VALUES (?,?,?,NULL,?,?,?,?,?,?,?)");
            sqlite3_stmt* sl = db.prepare("INSERT INTO _ORDERS_MATERIALS (_ID_SALE, _ID_PRODUCT, "
                                          "_NAME, _ID_DIMENSION, _COUNT, _PRICE)"
                                          " VALUES (?,?,?,?,?,?)");
            qint64 linesLeft = size.lines;
            const qint64 secondsSpan = 3LL * 365 * 24 * 3600;
            for (int s = 1; s <= size.sales; ++s) {
                const int salesLeft = size.sales - s + 1;
                // The average is worked out anew from what is left, so earlier deviations even
                // out. With 5000 lines for 1000 sales it starts at 5, which gives the first sale 2
                // to 8 lines.
                const int avg = int(linesLeft / salesLeft);
                int n = qMax(1, avg - 3 + int(rng() % 7));
                // The last sale takes the remainder to meet size.lines. Since each sale has at
                // least one line, the total is higher when there are fewer lines than sales.
                if (s == size.sales)
                    n = int(qMax<qint64>(1, linesLeft));
                linesLeft -= n;
                const quint32 t = rng() % 10;
                // Of ten values, 0 and 1 give type 1, 2 to 8 give type 2, and 9 gives type 4.
                const int type = t < 2 ? 1 : (t < 9 ? 2 : 4);
                double total = 0;
                for (int k = 0; k < n; ++k) {
                    // About one line in fifty is not a material: it has product 0, its own name
                    // and a price of 100. On ordinary lines the name stays NULL.
                    const bool other = rng() % 50 == 0;
                    const int product = other ? 0 : 1 + int(rng() % quint32(size.materials));
                    const double cnt = 1 + rng() % 20;
                    const double price = other ? 100.0 : prices[product];
                    total += cnt * price;
                    sqlite3_bind_int(sl, 1, s);
                    sqlite3_bind_int(sl, 2, product);
                    if (other)
                        bindText(sl, 3, QStringLiteral("Доставка"));
                    sqlite3_bind_int(sl, 4, 1);
                    sqlite3_bind_double(sl, 5, cnt);
                    sqlite3_bind_double(sl, 6, price);
                    db.step(sl);
                }
                // The sale is written after its lines because its last column may need their
                // total.
                sqlite3_bind_int(ss, 1, s);
                // Client 1 gets a third of the sales outright and its even share of the others.
                sqlite3_bind_int(ss, 2,
                                 rng() % 3 == 0 ? 1 : 1 + int(rng() % quint32(size.clients)));
                // Spreads the sales evenly over three years in id order: 1000 sales are 94608
                // seconds, about 26 hours, apart. The 64-bit product matters, as an int would
                // overflow from the 23rd sale on.
                bindText(ss, 3, ts(start.addSecs(qint64(s) * secondsSpan / qMax(1, size.sales))));
                sqlite3_bind_int(ss, 4, type);
                // About one sale in four has an address made from its number: sale 205 gets house
                // 15 and a phone ending in 35. Adding 10 keeps that ending at two digits.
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
                // Only sales of type 1 carry an amount here, the full total; the other types have
                // 0.
                sqlite3_bind_double(ss, 10, type == 1 ? total : 0.0);
                db.step(ss);
            }
            // Both statements have to be finalized before `db` is closed.
            sqlite3_finalize(ss);
            sqlite3_finalize(sl);
        }
        // Arrivals.
        {
            sqlite3_stmt* st = db.prepare("INSERT INTO _ARRIVAL_MATERIALS (_ID_MATERIAL, _CREATE, "
                                          "_SUPPLIER, _EVENT, _PRICE_OPT, _PRICE_ROZN,"
                                          " _COUNT) VALUES (?,?,?,?,?,?,?)");
            for (int i = 0; i < size.arrivals; ++i) {
                const int m = 1 + int(rng() % quint32(size.materials));
                sqlite3_bind_int(st, 1, m);
                // One arrival every 15 minutes from the start date, so 10000 of them cover about
                // 104 days.
                bindText(st, 2, ts(start.addSecs(qint64(i) * 900)));
                bindText(st, 3,
                         QString::fromUtf8(Brands[rng() % count(Brands)]) + QStringLiteral(" ООО"));
                bindText(st, 4, QStringLiteral("Приход"));
                // 70 percent of the retail price, below both wholesale prices of the material.
                sqlite3_bind_double(st, 5, prices[m] * 0.7);
                sqlite3_bind_double(st, 6, prices[m]);
                sqlite3_bind_double(st, 7, 1 + rng() % 100);
                db.step(st);
            }
            sqlite3_finalize(st);
        }
        // One row from the start, so that a query for the highest id in this table finds a value
        // instead of NULL.
        db.exec("INSERT INTO _ORDER_NUMS (_DATE) VALUES ('2024-05-01 10:00:00.000')");
        db.exec("COMMIT");
        // The planner statistics are stored in the database, so every copy of the file has them as
        // well.
        db.exec("ANALYZE");
    }
    // The search index is part of a ready shop.
    DbConnection c;
    c.openFile(path);
    // Done after the bulk insert, so the indexes added here are built over finished rows instead
    // of being updated with each one.
    Schema::ensureIndexes(c);
    MaterialSearch search(&c);
    search.attach();
    // Moves everything from the -wal file into the main file and empties the former. The cached
    // functions depend on it: they delete the side files and rename only the main one.
    c.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    c.disconnect();
}

QString ShopGenerator::cachedLargeShop() {
    const QString dir = QStringLiteral(QV_BENCH_CACHE_DIR);
    QDir().mkpath(dir);
    // An existing file is returned without a look at its content, so a change to the generator
    // takes effect only under a new name.
    const QString path = dir + QStringLiteral("/large-shop-v2.mdf");
    if (QFileInfo::exists(path))
        return path;
    const QString tmp = path + QStringLiteral(".part");
    generate(tmp);
    QFile::remove(tmp + QStringLiteral("-wal"));
    QFile::remove(tmp + QStringLiteral("-shm"));
    // The rename comes last, so the final name never belongs to a half-written shop.
    if (!QFile::rename(tmp, path))
        throw DbError(QStringLiteral("Не удалось сохранить сгенерированный магазин: ") + path);
    return path;
}

QString ShopGenerator::cachedCatalog(int materials) {
    const QString dir = QStringLiteral(QV_BENCH_CACHE_DIR);
    QDir().mkpath(dir);
    const QString path = dir + QStringLiteral("/catalog-%1-v1.mdf").arg(materials);
    if (QFileInfo::exists(path))
        return path;
    ShopSize size;
    // The ratio needs the default count, so it is taken before the next line replaces it.
    const double k = double(materials) / size.materials;
    size.materials = materials;
    // A very small catalog still gets 20 categories, which generate() turns into one section and
    // 19 categories below it.
    size.categories = qMax(20, int(size.categories * k));
    size.arrivals = qMax(100, int(size.arrivals * k));
    size.clients = 100;
    size.sales = 1000;
    size.lines = 5000;
    const QString tmp = path + QStringLiteral(".part");
    generate(tmp, size);
    QFile::remove(tmp + QStringLiteral("-wal"));
    QFile::remove(tmp + QStringLiteral("-shm"));
    if (!QFile::rename(tmp, path))
        throw DbError(QStringLiteral("Не удалось сохранить сгенерированный магазин: ") + path);
    return path;
}

void ShopGenerator::copyLargeShopTo(const QString& path) {
    const QString src = cachedLargeShop();
    // QFile::copy() fails when the target exists, and stale side files must not end up beside the
    // new copy.
    for (const QString& f : {path, path + QStringLiteral("-wal"), path + QStringLiteral("-shm")})
        QFile::remove(f);
    if (!QFile::copy(src, path))
        throw DbError(QStringLiteral("Не удалось скопировать магазин в ") + path);
    // The permissions come along with the copy; the owner must be able to write to it whatever
    // they were.
    QFile(path).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

QString ShopGenerator::prepareLargeShop() {
    QElapsedTimer t;
    t.start();
    // Generation happens inside this call, so the time printed is close to zero when the file was
    // cached already.
    const QString path = cachedLargeShop();
    std::printf("large shop: %s (%.1f s to make ready)\n", qPrintable(path),
                double(t.elapsed()) / 1000.0);
    return path;
}

void ShopGenerator::installLargeShopIn(const QString& root) {
    QDir(root).mkpath(QStringLiteral("app"));
    QDir(root).mkpath(QStringLiteral("inst"));
    // Both folders are set before AppPaths is asked for the data file, which is where the copy
    // goes.
    AppPaths::setAppDir(root + QStringLiteral("/app"));
    AppPaths::setInstancesRoot(root + QStringLiteral("/inst"));
    copyLargeShopTo(AppPaths::dataFile());
}
