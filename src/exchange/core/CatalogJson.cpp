#include "exchange/core/CatalogJson.h"

#include "data/CatalogTransfer.h"
#include "data/OutsideFile.h"
#include "data/Photos.h"
#include "data/TSQL.h"
#include "exchange/core/JsnFile.h"
#include "exchange/core/PhotoFiles.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QtConcurrent/QtConcurrentMap>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

using namespace CatalogTransfer;

namespace CatalogJson {

namespace {

QString integerText(const QVariant& v) {
    return v.isNull() ? QString() : QString::number(v.toLongLong());
}

QString decimalText(const QVariant& v) {
    if (v.isNull())
        return QString();
    QLocale loc;
    loc.setNumberOptions(QLocale::OmitGroupSeparator);
    return loc.toString(v.toDouble(), 'f', QLocale::FloatingPointShortest);
}

QString booleanText(const QVariant& v) {
    if (v.isNull())
        return QString();
    return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
}

void writePhoto(const QString& folder, const QString& name, const QByteArray& bytes) {
    // A name another program put into the database may not lead out of the folder.
    if (!Photos::isBareFileName(name))
        return;
    // Written beside the name and renamed over it: a link planted under that name is replaced,
    // never written through.
    const QString error = OutsideFile::writeReplacing(folder + QLatin1Char('/') + name, bytes);
    if (!error.isEmpty())
        throw JsnFile::Error(error);
}

// --- reading the file's texts ---

bool isDigit(QChar c) {
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// Digits from `i` on; returns how many.
qsizetype digits(QStringView t, qsizetype& i) {
    const qsizetype from = i;
    while (i < t.size() && isDigit(t[i]))
        ++i;
    return i - from;
}

void sign(QStringView t, qsizetype& i) {
    if (i < t.size() && (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-')))
        ++i;
}

// [+-]digits
bool integerShape(QStringView t) {
    qsizetype i = 0;
    sign(t, i);
    return digits(t, i) > 0 && i == t.size();
}

// [+-](digits[sep digits] | sep digits)[e[+-]digits], the separator a point or a comma.
bool numberShape(QStringView t) {
    qsizetype i = 0;
    sign(t, i);
    qsizetype n = digits(t, i);
    if (i < t.size() && (t[i] == QLatin1Char('.') || t[i] == QLatin1Char(','))) {
        ++i;
        n += digits(t, i);
    }
    if (n == 0)
        return false;
    if (i < t.size() && (t[i] == QLatin1Char('e') || t[i] == QLatin1Char('E'))) {
        ++i;
        sign(t, i);
        if (digits(t, i) == 0)
            return false;
    }
    return i == t.size();
}

[[noreturn]] void outOfRange(const char* what, int index, const QString& key, const QString& v) {
    throw JsnFile::Error(QStringLiteral("%1 № %2 файла: значение \"%3\" ключа %4 вне допустимого "
                                        "диапазона. Каталог не изменён.")
                             .arg(QString::fromUtf8(what))
                             .arg(index + 1)
                             .arg(v.left(40), key));
}

// An integer text; one that is no integer gives 0, one beyond the range refuses the file.
qint64 readInteger(const QString& text, qint64 min, qint64 max, const char* what, int index,
                   const QString& key) {
    const QString t = text.trimmed();
    if (!integerShape(t))
        return 0;
    bool ok = false;
    const qint64 v = t.toLongLong(&ok);
    if (!ok || v < min || v > max)
        outOfRange(what, index, key, text);
    return v;
}

// A decimal text in either separator; one that is no number gives 0, one beyond a double (or
// not finite) refuses the file.
double readNumber(const QString& text, int index, const QString& key) {
    QString t = text.trimmed();
    if (!numberShape(t))
        return 0.0;
    // The shape is plain ASCII: read as such, it gives the value QString::toDouble gives (and
    // refuses what it refuses, beyond a double either way), at a fraction of the cost, which
    // counts for four numbers of every row read twice.
    char ascii[64];
    if (t.size() < qsizetype(sizeof ascii)) {
        qsizetype n = 0;
        for (const QChar c : std::as_const(t))
            ascii[n++] = c == QLatin1Char(',') ? '.' : char(c.unicode());
        const char* from = ascii[0] == '+' ? ascii + 1 : ascii;
        double v = 0;
        const auto read = std::from_chars(from, ascii + n, v);
        if (read.ec != std::errc() || read.ptr != ascii + n || !std::isfinite(v))
            outOfRange("Материал", index, key, text);
        return v;
    }
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (!ok || !std::isfinite(v))
        outOfRange("Материал", index, key, text);
    return v;
}

// Texts go into NOT NULL columns: a missing key is an empty text, never NULL.
QString text(const QString& s) {
    return s.isNull() ? QStringLiteral("") : s;
}

struct Material {
    qint64 id = 0; // 0: the file names none, the counter gives one
    qint64 art = 0;
    qint64 parent = 0;
    QString name;
    QString description;
    QVariant dimension;
    double priceH = 0, priceV = 0, priceRozn = 0, count = 0;
    QString imageName;
};

struct Category {
    qint64 id = 0;
    qint64 parent = 0;
    QString name;
    bool active = false;
};

// The file's material keys follow the columns of a material row, without the photo bytes.
constexpr int JImageName = MImage;
static_assert(MImage + 1 == MImageName, "the photo's name follows its bytes");

// _MATERIALS._IMAGE_NAME is VARCHAR(55).
constexpr qsizetype ImageNameLength = 55;

constexpr qint64 IntMax = std::numeric_limits<qint32>::max();
constexpr qint64 IntMin = std::numeric_limits<qint32>::min();

// The ids a file's rows have used so far: each may come once.
struct SeenIds {
    QSet<qint64> ids;
    qint64 maxId = 0;
};

// Row `i` of the file's materials, checked; refuses the file (JsnFile::Error) as a whole.
Material checkMaterial(const QStringList& r, int i, SeenIds& seen) {
    const QStringList& k = JsnFile::materialKeys();
    Material m;
    // The export writes every material's id: sale lines, orders and arrivals name materials
    // by it, so a catalog read back keeps it. A file of another writer may carry none.
    const QString id = r[MId].trimmed();
    if (!id.isEmpty()) {
        if (!integerShape(id))
            throw JsnFile::Error(QStringLiteral("Материал № %1 файла: номер \"%2\" не "
                                                "является целым числом. Каталог не изменён.")
                                     .arg(i + 1)
                                     .arg(r[MId].left(40)));
        m.id = readInteger(id, 1, IntMax, "Материал", i, k[MId]);
        if (seen.ids.contains(m.id))
            throw JsnFile::Error(QStringLiteral("Материал № %1 файла: номер %2 уже занят "
                                                "другим материалом файла. Каталог не изменён.")
                                     .arg(i + 1)
                                     .arg(m.id));
        seen.ids.insert(m.id);
        seen.maxId = qMax(seen.maxId, m.id);
    }
    m.art = readInteger(r[MArt], std::numeric_limits<qint64>::min(),
                        std::numeric_limits<qint64>::max(), "Материал", i, k[MArt]);
    m.parent = readInteger(r[MIdParent], IntMin, IntMax, "Материал", i, k[MIdParent]);
    m.name = text(r[MName]);
    m.description = text(r[MDescription]);
    const QString dim = r[MIdDimension].trimmed();
    if (integerShape(dim))
        m.dimension = readInteger(dim, 0, 65535, "Материал", i, k[MIdDimension]);
    m.priceH = readNumber(r[MPriceOptH], i, k[MPriceOptH]);
    m.priceV = readNumber(r[MPriceOptV], i, k[MPriceOptV]);
    m.priceRozn = readNumber(r[MPriceRozn], i, k[MPriceRozn]);
    m.count = readNumber(r[MCount], i, k[MCount]);
    m.imageName = r[JImageName];
    return m;
}

bool readBoolean(const QString& text) {
    const QString t = text.trimmed();
    return t.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0 || t == QLatin1String("1");
}

Category checkCategory(const QStringList& r, int i, SeenIds& seen) {
    const QStringList& k = JsnFile::categoryKeys();
    Category c;
    const QString id = r[CId].trimmed();
    if (!integerShape(id))
        throw JsnFile::Error(QStringLiteral("Категория № %1 файла: номер \"%2\" не является "
                                            "целым числом. Каталог не изменён.")
                                 .arg(i + 1)
                                 .arg(r[CId].left(40)));
    c.id = readInteger(id, 1, IntMax, "Категория", i, k[CId]);
    if (seen.ids.contains(c.id))
        throw JsnFile::Error(QStringLiteral("Категория № %1 файла: номер %2 уже занят другой "
                                            "категорией файла. Каталог не изменён.")
                                 .arg(i + 1)
                                 .arg(c.id));
    seen.ids.insert(c.id);
    c.parent = readInteger(r[CIdParent], IntMin, IntMax, "Категория", i, k[CIdParent]);
    c.name = text(r[CName]);
    c.active = readBoolean(r[CActive]);
    return c;
}

// A material read from the file on its way in: its row, and its photo once loaded.
struct PendingMaterial {
    QVariantMap params;
    QString imageName;
    PhotoFiles::Loaded photo;
};

// Rows of the file in file order, handed over together.
struct Batch {
    std::vector<PendingMaterial> materials;
    std::vector<QVariantMap> categories;
    QFuture<void> photos; // loading the materials' photos
};

// The file read again, each row checked, by a thread of its own a few batches ahead of the
// inserts, and the photos of each batch loaded by the thread pool meanwhile: the inserts, on
// the caller's thread, are what is left to wait for. Destroying it stops the reading.
class FileRows {
public:
    FileRows(const QString& file, const QString& photoFolder)
        : m_file(file), m_folder(photoFolder), m_thread([this] { read(); }) {}
    ~FileRows() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_changed.notify_all();
        m_thread.join();
        for (const std::unique_ptr<Batch>& b : m_ready)
            b->photos.waitForFinished();
    }
    FileRows(const FileRows&) = delete;
    FileRows& operator=(const FileRows&) = delete;

    // The next batch, its photos loaded; false after the last. Throws what the reading met
    // (JsnFile::Error) once the batches read before it are handed over.
    std::unique_ptr<Batch> next() {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return !m_ready.empty() || m_done; });
        if (m_ready.empty()) {
            if (m_failure)
                std::rethrow_exception(m_failure);
            return nullptr;
        }
        std::unique_ptr<Batch> b = std::move(m_ready.front());
        m_ready.pop_front();
        lock.unlock();
        m_changed.notify_all();
        b->photos.waitForFinished();
        return b;
    }
    // The highest material id of the file (after the last batch).
    qint64 maxId() const { return m_maxId; }

private:
    static constexpr size_t BatchRows = 512;
    static constexpr size_t BatchesAhead = 4;
    struct Stopped {};

    void read() {
        try {
            SeenIds materials, categories;
            int materialsRead = 0;
            int categoriesRead = 0;
            auto batch = std::make_unique<Batch>();
            const auto hand = [&] {
                {
                    std::unique_lock<std::mutex> lock(m_mutex);
                    m_changed.wait(lock,
                                   [this] { return m_ready.size() < BatchesAhead || m_stop; });
                    if (m_stop)
                        throw Stopped{};
                }
                const QString folder = m_folder;
                batch->photos = QtConcurrent::map(batch->materials, [folder](PendingMaterial& r) {
                    if (!r.imageName.isEmpty())
                        r.photo = PhotoFiles::load(folder, r.imageName);
                });
                {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    m_ready.push_back(std::move(batch));
                }
                m_changed.notify_all();
                batch = std::make_unique<Batch>();
            };
            const auto addMaterial = [&](const QStringList& r) {
                const Material m = checkMaterial(r, materialsRead++, materials);
                PendingMaterial row;
                row.params = {{QStringLiteral("_ART"), m.art},
                              {QStringLiteral("_ID_PARENT"), m.parent},
                              {QStringLiteral("_NAME"), m.name},
                              {QStringLiteral("_DESCRIPTION"), m.description},
                              {QStringLiteral("_ID_DIMENSION"), m.dimension},
                              {QStringLiteral("_PRICE_OPT_H"), m.priceH},
                              {QStringLiteral("_PRICE_OPT_V"), m.priceV},
                              {QStringLiteral("_PRICE_ROZN"), m.priceRozn},
                              {QStringLiteral("_COUNT"), m.count}};
                if (m.id > 0)
                    row.params.insert(QStringLiteral("_ID"), m.id);
                row.imageName = m.imageName;
                batch->materials.push_back(std::move(row));
                if (batch->materials.size() >= BatchRows)
                    hand();
            };
            const auto addCategory = [&](const QStringList& r) {
                const Category c = checkCategory(r, categoriesRead++, categories);
                batch->categories.push_back({{QStringLiteral("_ID"), c.id},
                                             {QStringLiteral("_ID_PARENT"), c.parent},
                                             {QStringLiteral("_NAME"), c.name},
                                             {QStringLiteral("_ACTIVE"), c.active}});
                if (batch->categories.size() >= BatchRows)
                    hand();
            };
            JsnFile::read(m_file, {addMaterial, addCategory});
            if (!batch->materials.empty() || !batch->categories.empty())
                hand();
            m_maxId = materials.maxId;
        } catch (const Stopped&) {
            // the inserts gave up: nothing more is wanted
        } catch (...) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_failure = std::current_exception();
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_done = true;
        }
        m_changed.notify_all();
    }

    const QString m_file;
    const QString m_folder;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::unique_ptr<Batch>> m_ready;
    bool m_stop = false;
    bool m_done = false;
    std::exception_ptr m_failure;
    qint64 m_maxId = 0;
    std::thread m_thread; // last: starts once everything above is in place
};

} // namespace

void exportCatalog(TSQL& sql, const QString& file, const QString& photoFolder,
                   const Progress& progress) {
    JsnFile::Writer w(file);
    const QStringList& mk = JsnFile::materialKeys();
    const QStringList& ck = JsnFile::categoryKeys();
    if (progress.setMaximum)
        progress.setMaximum(materialCount(sql));
    w.beginArray("Materials");
    int index = 0;
    QStringList values;
    eachMaterial(sql, [&](const QSqlQuery& q) {
        values.clear();
        values << integerText(q.value(MId)) << integerText(q.value(MIdParent))
               << integerText(q.value(MArt)) << q.value(MName).toString()
               << q.value(MDescription).toString() << integerText(q.value(MIdDimension))
               << decimalText(q.value(MPriceOptH)) << decimalText(q.value(MPriceOptV))
               << decimalText(q.value(MPriceRozn)) << decimalText(q.value(MCount))
               << integerText(q.value(MIdImage)) << booleanText(q.value(MActive))
               << q.value(MImageName).toString();
        const QString imageName = q.value(MImageName).toString();
        if (!imageName.isEmpty())
            writePhoto(photoFolder, imageName, q.value(MImage).toByteArray());
        w.object(mk, values);
        if (progress.setPosition)
            progress.setPosition(index);
        ++index;
    });
    w.endArray();
    w.beginArray("Catalog");
    eachCategory(sql, [&](const QSqlQuery& q) {
        values.clear();
        values << integerText(q.value(CId)) << integerText(q.value(CIdParent))
               << q.value(CName).toString() << booleanText(q.value(CActive));
        w.object(ck, values);
    });
    w.endArray();
    w.finish();
}

ImportResult importCatalog(TSQL& sql, const QString& file, const QString& photoFolder,
                           const Progress& progress) {
    // The file is read twice as a stream, never held whole: first every row is checked (a bad
    // file is refused before the question and before anything changes), then the rows go in
    // as they are read, inside the one transaction of the replacement. A fault the second
    // reading meets (a file changed in between, a refusal of the database) rolls it all back.
    int materialRows = 0;
    int sections = 0;
    qint64 maxId = 0;
    {
        SeenIds materials, categories;
        JsnFile::read(file,
                      {[&](const QStringList& r) { checkMaterial(r, materialRows++, materials); },
                       [&](const QStringList& r) {
                           // The root comes with every file and every shop: it is not
                           // counted.
                           if (checkCategory(r, int(categories.ids.size()), categories).id != 1)
                               ++sections;
                       }});
        maxId = materials.maxId;
    }
    ImportResult result;
    if (progress.beforeReplacing && !progress.beforeReplacing(materialRows, sections)) {
        result.stopped = true;
        return result;
    }
    replaceCatalog(sql, Clearing::CatalogTables, maxId, [&] {
        if (progress.setMaximum)
            progress.setMaximum(materialRows - 1);
        FileRows rows(file, photoFolder);
        while (const std::unique_ptr<Batch> batch = rows.next()) {
            for (PendingMaterial& row : batch->materials) {
                if (!row.imageName.isEmpty()) {
                    if (row.photo.result == PhotoFiles::Loaded::Ok) {
                        row.params.insert(QStringLiteral("_IMAGE"), row.photo.bytes);
                        // The file's name, checked bare by the load: it is the name the
                        // catalog server and the other installation know the photo by. One
                        // too long for its column falls back to the name of the photo's
                        // content.
                        row.params.insert(QStringLiteral("_IMAGE_NAME"),
                                          row.imageName.size() <= ImageNameLength ? row.imageName
                                                                                  : row.photo.name);
                        ++result.photos;
                    } else {
                        ++result.photosMissing;
                    }
                }
                sql.SQL_INSERT_IMPORT(row.params);
                if (progress.setPosition)
                    progress.setPosition(result.materials);
                ++result.materials;
            }
            for (const QVariantMap& category : batch->categories) {
                sql.SQL_INSERT_CATALOG(category);
                ++result.categories;
            }
        }
        if (result.materials != materialRows || rows.maxId() > maxId)
            throw JsnFile::Error(QStringLiteral("Файл изменился во время загрузки. Каталог не "
                                                "изменён."));
    });
    return result;
}

} // namespace CatalogJson
