#include "exchange/core/JsnFile.h"

#include "data/DatabaseFiles.h"

#include <QFile>
#include <QStringDecoder>
#include <nlohmann/json.hpp>

namespace JsnFile {

const QStringList& materialKeys() {
    static const QStringList keys = {
        QStringLiteral("_ID"),          QStringLiteral("_ID_PARENT"),
        QStringLiteral("_ART"),         QStringLiteral("_NAME"),
        QStringLiteral("_DESCRIPTION"), QStringLiteral("_ID_DIMENSION"),
        QStringLiteral("_PRICE_OPT_H"), QStringLiteral("_PRICE_OPT_V"),
        QStringLiteral("_PRICE_ROZN"),  QStringLiteral("_COUNT"),
        QStringLiteral("_ID_IMAGE"),    QStringLiteral("_ACTIVE"),
        QStringLiteral("_IMAGE_NAME")};
    return keys;
}

const QStringList& categoryKeys() {
    static const QStringList keys = {QStringLiteral("_ID"), QStringLiteral("_ID_PARENT"),
                                     QStringLiteral("_NAME"), QStringLiteral("_ACTIVE")};
    return keys;
}

namespace {

QByteArray decodeStrict(QStringConverter::Encoding encoding, QByteArrayView bytes) {
    QStringDecoder dec(encoding, QStringConverter::Flag::Stateless);
    const QString text = dec.decode(bytes);
    if (dec.hasError())
        throw Error(QStringLiteral("Текст файла повреждён: он не читается ни как UTF-8, ни как "
                                   "UTF-16."));
    return text.toUtf8();
}

// Builds the two arrays straight from the parser's events, without a document tree.
class Handler : public nlohmann::json_sax<nlohmann::json> {
public:
    Content content;
    bool sawMaterials = false;
    bool sawCatalog = false;
    QString problem;

    bool null() override { return scalar(QString()); }
    bool boolean(bool v) override {
        return scalar(v ? QStringLiteral("True") : QStringLiteral("False"));
    }
    bool number_integer(number_integer_t v) override { return scalar(QString::number(v)); }
    bool number_unsigned(number_unsigned_t v) override { return scalar(QString::number(v)); }
    bool number_float(number_float_t, const string_t& raw) override {
        return scalar(QString::fromStdString(raw));
    }
    bool string(string_t& v) override {
        return scalar(QString::fromUtf8(v.data(), qsizetype(v.size())));
    }
    bool binary(binary_t&) override { return fail(); }

    bool start_object(std::size_t) override {
        ++m_depth;
        if (m_depth == 1)
            return true;
        if (m_skipDepth)
            return true;
        if (m_depth == 3 && m_array) {
            m_array->append(QStringList());
            QStringList& row = m_array->last();
            for (int i = 0; i < m_keys->size(); ++i)
                row.append(QString());
            return true;
        }
        if (m_depth == 2) // an unknown top-level member: skipped whole
            return startSkip();
        return fail();
    }
    bool end_object() override {
        endSkip();
        --m_depth;
        return true;
    }
    bool start_array(std::size_t) override {
        ++m_depth;
        if (m_depth == 1)
            return fail();
        if (m_skipDepth)
            return true;
        if (m_depth == 2) {
            if (m_top == QLatin1String("Materials")) {
                m_array = &content.materials;
                m_keys = &materialKeys();
                m_array->clear();
                sawMaterials = true;
                return true;
            }
            if (m_top == QLatin1String("Catalog")) {
                m_array = &content.catalog;
                m_keys = &categoryKeys();
                m_array->clear();
                sawCatalog = true;
                return true;
            }
            return startSkip();
        }
        return fail();
    }
    bool end_array() override {
        endSkip();
        if (m_depth == 2)
            m_array = nullptr;
        --m_depth;
        return true;
    }
    bool key(string_t& k) override {
        const QString key = QString::fromUtf8(k.data(), qsizetype(k.size()));
        if (m_depth == 1)
            m_top = key;
        else if (m_depth == 3 && m_array)
            m_column = int(m_keys->indexOf(key));
        return true;
    }
    bool parse_error(std::size_t position, const std::string&,
                     const nlohmann::detail::exception&) override {
        if (problem.isEmpty())
            problem = QStringLiteral("Файл не является файлом экспорта: ошибка JSON в позиции %1.")
                          .arg(qulonglong(position));
        return false;
    }

private:
    bool scalar(const QString& v) {
        if (m_depth == 0)
            return fail();
        if (m_skipDepth || m_depth == 1)
            return true; // a top-level member that is not an array
        if (m_depth == 3 && m_array) {
            if (m_column >= 0)
                m_array->last()[m_column] = v;
            return true;
        }
        return fail();
    }
    bool startSkip() {
        m_skipDepth = m_depth;
        return true;
    }
    void endSkip() {
        if (m_skipDepth == m_depth)
            m_skipDepth = 0;
    }
    bool fail() {
        if (problem.isEmpty())
            problem = QStringLiteral("Файл не является файлом экспорта: в массивах \"Materials\" "
                                     "и \"Catalog\" ожидаются объекты со строковыми значениями.");
        return false;
    }

    int m_depth = 0;
    int m_skipDepth = 0;
    QString m_top;
    QVector<QStringList>* m_array = nullptr;
    const QStringList* m_keys = nullptr;
    int m_column = -1;
};

} // namespace

QByteArray toUtf8(const QByteArray& raw) {
    if (raw.startsWith("\xFF\xFE"))
        return decodeStrict(QStringConverter::Utf16LE, QByteArrayView(raw).sliced(2));
    if (raw.startsWith("\xFE\xFF"))
        return decodeStrict(QStringConverter::Utf16BE, QByteArrayView(raw).sliced(2));
    if (raw.startsWith("\xEF\xBB\xBF")) {
        QByteArray rest = raw.mid(3);
        decodeStrict(QStringConverter::Utf8, rest);
        return rest;
    }
    decodeStrict(QStringConverter::Utf8, raw);
    return raw;
}

Content parse(const QByteArray& raw) {
    const QByteArray text = toUtf8(raw);
    Handler h;
    const bool ok = nlohmann::json::sax_parse(text.constBegin(), text.constEnd(), &h,
                                              nlohmann::json::input_format_t::json, true);
    if (!ok || !h.problem.isEmpty())
        throw Error(h.problem.isEmpty() ? QStringLiteral("Файл не является файлом экспорта.")
                                        : h.problem);
    if (!h.sawMaterials)
        throw Error(QStringLiteral("В файле нет массива \"Materials\"."));
    if (!h.sawCatalog)
        throw Error(QStringLiteral("В файле нет массива \"Catalog\"."));
    return std::move(h.content);
}

Content read(const QString& path) {
    if (DatabaseFiles::isHeld(path))
        throw Error(DatabaseFiles::refusalText(path));
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw Error(
            QStringLiteral("Не удалось открыть файл \"%1\": %2").arg(path, f.errorString()));
    if (f.size() > MaxFileBytes)
        throw Error(QStringLiteral("Файл \"%1\" слишком велик для файла экспорта.").arg(path));
    const QByteArray raw = f.read(qMin(MaxFileBytes, f.size()) + 1);
    if (raw.size() > MaxFileBytes)
        throw Error(QStringLiteral("Файл \"%1\" слишком велик для файла экспорта.").arg(path));
    return parse(raw);
}

QByteArray quote(const QString& text) {
    static const char hex[] = "0123456789abcdef";
    QByteArray out;
    out.reserve(text.size() + 2);
    out.append('"');
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        if (c == u'"') {
            out.append("\\\"");
        } else if (c == u'\\') {
            out.append("\\\\");
        } else if (c >= 0x20 && c < 0x7F) {
            out.append(char(c));
        } else if (c == u'\n') {
            out.append("\\n");
        } else if (c == u'\r') {
            out.append("\\r");
        } else if (c == u'\t') {
            out.append("\\t");
        } else {
            // UTF-16 code units, so characters beyond the BMP become surrogate pairs.
            out.append("\\u");
            out.append(hex[(c >> 12) & 0xF]);
            out.append(hex[(c >> 8) & 0xF]);
            out.append(hex[(c >> 4) & 0xF]);
            out.append(hex[c & 0xF]);
        }
    }
    out.append('"');
    return out;
}

Writer::Writer(const QString& path) : m_file(path) {
    if (DatabaseFiles::isHeld(path))
        throw Error(DatabaseFiles::refusalText(path));
    if (!m_file.open(QIODevice::WriteOnly))
        throw Error(
            QStringLiteral("Не удалось создать файл \"%1\": %2").arg(path, m_file.errorString()));
    m_buffer.reserve(1 << 20);
    m_buffer.append('{');
}

void Writer::beginArray(const char* key) {
    if (!m_firstArray)
        m_buffer.append(',');
    m_firstArray = false;
    m_buffer.append(quote(QString::fromLatin1(key)));
    m_buffer.append(":[");
    m_firstObject = true;
}

void Writer::object(const QStringList& keys, const QStringList& values) {
    if (!m_firstObject)
        m_buffer.append(',');
    m_firstObject = false;
    m_buffer.append('{');
    for (int i = 0; i < keys.size(); ++i) {
        if (i)
            m_buffer.append(',');
        m_buffer.append(quote(keys[i]));
        m_buffer.append(':');
        m_buffer.append(quote(i < values.size() ? values[i] : QString()));
    }
    m_buffer.append('}');
    if (m_buffer.size() > (1 << 20))
        flush();
}

void Writer::endArray() {
    m_buffer.append(']');
}

void Writer::finish() {
    m_buffer.append('}');
    flush();
    if (!m_file.commit())
        throw Error(QStringLiteral("Не удалось записать файл \"%1\": %2")
                        .arg(m_file.fileName(), m_file.errorString()));
}

void Writer::flush() {
    if (m_file.write(m_buffer) != m_buffer.size())
        throw Error(QStringLiteral("Не удалось записать файл \"%1\": %2")
                        .arg(m_file.fileName(), m_file.errorString()));
    m_buffer.clear();
}

} // namespace JsnFile
