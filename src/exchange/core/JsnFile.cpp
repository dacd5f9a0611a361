/*
 * Reads an export file as a flow of JSON events and writes such a file through a buffer. When
 * reading from a path, Utf8Stream turns the bytes into UTF-8, the parser feeds them to Handler,
 * and Handler passes each finished row to the callbacks in Rows; parse() uses the same Handler on
 * bytes in memory. Handler only records what went wrong, and finish() turns that into an exception
 * after the parser has returned. Writer expects its calls in order: beginArray(), object() for
 * each row, endArray(), and finish() once at the end, which alone commits the file.
 */
#include "exchange/core/JsnFile.h"

#include "data/OutsideFile.h"

#include <QStringDecoder>
#include <cerrno>
#include <exception>
#include <istream>
#include <nlohmann/json.hpp>
#include <streambuf>
#include <string>
#include <unistd.h>
#include <vector>

namespace JsnFile {

// The order of the names is the order of the columns in each delivered row. Handler also compares
// the address of this list to tell the two arrays apart, so the same static object must be
// returned each time.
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

// Columns are numbered separately from those of materials: "_NAME" is column 2 here and column 3
// there.
const QStringList& categoryKeys() {
    static const QStringList keys = {QStringLiteral("_ID"), QStringLiteral("_ID_PARENT"),
                                     QStringLiteral("_NAME"), QStringLiteral("_ACTIVE")};
    return keys;
}

namespace {

QByteArray decodeStrict(QStringConverter::Encoding encoding, QByteArrayView bytes) {
    // Stateless makes a sequence cut off at the end of the bytes an error; otherwise the decoder
    // would keep it and wait for more input.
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
    // Keeps a reference to the rows, so they must live until parsing is over. Each event method
    // returns true to go on and false to stop the parser.
    explicit Handler(const Rows& rows) : m_rows(rows) {}
    bool sawMaterials = false;
    bool sawCatalog = false;
    QString problem;
    std::exception_ptr failure; // thrown by a row's callback

    // Null becomes an empty text, the same value a column has when its key is missing from the
    // row.
    bool null() override { return scalar(QString()); }
    bool boolean(bool v) override {
        return scalar(v ? QStringLiteral("True") : QStringLiteral("False"));
    }
    bool number_integer(number_integer_t v) override { return scalar(QString::number(v)); }
    bool number_unsigned(number_unsigned_t v) override { return scalar(QString::number(v)); }
    // The number's own text is kept, so 1.10 stays "1.10" and is not rounded by a trip through
    // double.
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
        if (m_depth == 3 && m_keys) {
            // Every column is emptied first, so a key missing from this object does not inherit
            // the value of the row before.
            m_row.clear();
            for (int i = 0; i < m_keys->size(); ++i)
                m_row.append(QString());
            return true;
        }
        if (m_depth == 2) // an unknown top-level member: skipped whole
            return startSkip();
        // Reached by an object nested inside a row, at depth 4: a column holds a single value.
        return fail();
    }
    bool end_object() override {
        // Decided before endSkip() and the decrement, since both change the values it depends on.
        const bool row = m_depth == 3 && m_keys && !m_skipDepth;
        endSkip();
        --m_depth;
        if (!row)
            return true;
        try {
            const auto& deliver = m_keys == &materialKeys() ? m_rows.material : m_rows.category;
            if (deliver)
                deliver(m_row);
        } catch (...) {
            // The exception is held here and false stops the parser; finish() throws it again in
            // the caller's context.
            failure = std::current_exception();
            return false;
        }
        return true;
    }
    bool start_array(std::size_t) override {
        ++m_depth;
        if (m_depth == 1)
            return fail();
        if (m_skipDepth)
            return true;
        // The array is noted as seen when it opens, so an empty "Materials" or "Catalog" still
        // satisfies finish().
        if (m_depth == 2) {
            if (m_top == QLatin1String("Materials")) {
                m_keys = &materialKeys();
                sawMaterials = true;
                return true;
            }
            if (m_top == QLatin1String("Catalog")) {
                m_keys = &categoryKeys();
                sawCatalog = true;
                return true;
            }
            return startSkip();
        }
        return fail();
    }
    bool end_array() override {
        endSkip();
        // Forgets the columns when a top-level array closes, so the contents of a following
        // unknown member are not taken for rows.
        if (m_depth == 2)
            m_keys = nullptr;
        --m_depth;
        return true;
    }
    bool key(string_t& k) override {
        if (m_depth == 1) {
            m_top = QString::fromUtf8(k.data(), qsizetype(k.size()));
        } else if (m_depth == 3 && m_keys) {
            // Every key of every row: matched as the parser's bytes (the keys are ASCII, so
            // equal bytes are equal texts), without a text made of each.
            const std::vector<std::string>& names =
                m_keys == &materialKeys() ? m_materialNames : m_categoryNames;
            // A key that is not a column leaves -1, and scalar() then drops its value. If a key
            // occurs twice in one object, the later value replaces the earlier.
            m_column = -1;
            for (size_t i = 0; i < names.size(); ++i) {
                if (names[i] == k) {
                    m_column = int(i);
                    break;
                }
            }
        }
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
    // A value at depth 0 means the file is a bare scalar. Directly inside one of the two arrays,
    // at depth 2, a value is refused too, because objects are expected there.
    bool scalar(const QString& v) {
        if (m_depth == 0)
            return fail();
        if (m_skipDepth || m_depth == 1)
            return true; // a top-level member that is not an array
        if (m_depth == 3 && m_keys) {
            if (m_column >= 0)
                m_row[m_column] = v;
            return true;
        }
        return fail();
    }
    bool startSkip() {
        m_skipDepth = m_depth;
        return true;
    }
    // Has to run before the depth is lowered. A skip begun at depth 2 survives the closing of
    // inner levels 3 and 4 and ends when depth 2 itself closes.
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

    static std::vector<std::string> utf8(const QStringList& keys) {
        std::vector<std::string> out;
        for (const QString& key : keys)
            out.push_back(key.toStdString());
        return out;
    }

    const Rows& m_rows;
    const std::vector<std::string> m_materialNames = utf8(materialKeys());
    const std::vector<std::string> m_categoryNames = utf8(categoryKeys());
    // 1 is the top object, 2 one of its arrays and 3 a row. Skipped parts are counted as well, so
    // that their end can be recognised.
    int m_depth = 0;
    int m_skipDepth = 0;
    QString m_top;
    QStringList m_row;
    const QStringList* m_keys = nullptr; // of the array being read
    int m_column = -1;
};

} // namespace

// A byte order mark decides the encoding and is removed; without one the bytes must be UTF-8. For
// UTF-8 decoding serves only as a check, and the bytes are returned as they were.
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

namespace {

void finish(const Handler& h, bool ok) {
    // Comes first because a failed callback also makes the parser return false, and the general
    // message would hide the real cause.
    if (h.failure)
        std::rethrow_exception(h.failure);
    if (!ok || !h.problem.isEmpty())
        throw Error(h.problem.isEmpty() ? QStringLiteral("Файл не является файлом экспорта.")
                                        : h.problem);
    if (!h.sawMaterials)
        throw Error(QStringLiteral("В файле нет массива \"Materials\"."));
    if (!h.sawCatalog)
        throw Error(QStringLiteral("В файле нет массива \"Catalog\"."));
}

// The callbacks hold a reference to the content, which must outlive the returned rows.
Rows collecting(Content& c) {
    return {[&c](const QStringList& v) { c.materials.append(v); },
            [&c](const QStringList& v) { c.catalog.append(v); }};
}

// The checked file as UTF-8, a piece at a time: the encoding is told by the first bytes, as
// toUtf8() tells it, and every piece is checked (UTF-8) or converted (UTF-16) as it is read.
class Utf8Stream : public std::streambuf {
public:
    // Takes over the descriptor and closes it in the destructor. The cap limits the bytes read in
    // all, even if the file grows after it was checked.
    Utf8Stream(int fd, qint64 cap) : m_fd(fd), m_left(cap) {}
    ~Utf8Stream() override { ::close(m_fd); }
    Utf8Stream(const Utf8Stream&) = delete;
    Utf8Stream& operator=(const Utf8Stream&) = delete;

    QString problem; // the text is not valid in its encoding

protected:
    int_type underflow() override {
        if (gptr() < egptr())
            return traits_type::to_int_type(*gptr());
        // A piece can yield no text, for example when the file is nothing but a byte order mark,
        // so the loop goes on until there is text or the input ends.
        while (problem.isEmpty() && fill()) {
            if (!m_out.isEmpty()) {
                setg(m_out.data(), m_out.data(), m_out.data() + m_out.size());
                return traits_type::to_int_type(*gptr());
            }
        }
        return traits_type::eof();
    }

private:
    static constexpr qint64 Piece = 1 << 20;

    // The next piece into m_out; false at the end of the file (or the cap).
    bool fill() {
        m_out.clear();
        if (m_left <= 0)
            return false;
        QByteArray raw(int(qMin(Piece, m_left)), Qt::Uninitialized);
        qint64 got = 0;
        for (;;) {
            got = ::read(m_fd, raw.data(), size_t(raw.size()));
            // A read interrupted by a signal is simply repeated.
            if (got >= 0 || errno != EINTR)
                break;
        }
        if (got <= 0)
            return false;
        raw.truncate(int(got));
        m_left -= got;
        if (m_first) {
            m_first = false;
            if (raw.startsWith("\xFF\xFE") || raw.startsWith("\xFE\xFF")) {
                m_decoder = QStringDecoder(raw.startsWith("\xFF\xFE") ? QStringConverter::Utf16LE
                                                                      : QStringConverter::Utf16BE);
                m_utf16 = true;
                raw.remove(0, 2);
            } else if (raw.startsWith("\xEF\xBB\xBF")) {
                raw.remove(0, 3);
            }
        }
        // The decoder keeps its state between pieces, so a character split across a boundary is
        // completed by the next one. UTF-8 input is decoded only to check it; its own bytes are
        // passed on.
        const QString text = m_decoder.decode(raw);
        if (m_decoder.hasError()) {
            problem = QStringLiteral("Текст файла повреждён: он не читается ни как UTF-8, ни как "
                                     "UTF-16.");
            return false;
        }
        m_out = m_utf16 ? text.toUtf8() : std::move(raw);
        return true;
    }

    int m_fd;
    qint64 m_left;
    bool m_first = true;
    bool m_utf16 = false;
    QStringDecoder m_decoder{QStringConverter::Utf8};
    QByteArray m_out;
};

} // namespace

Content parse(const QByteArray& raw) {
    const QByteArray text = toUtf8(raw);
    Content content;
    const Rows rows = collecting(content);
    Handler h(rows);
    // The last argument makes parsing strict: anything but white space after the JSON value is an
    // error.
    const bool ok = nlohmann::json::sax_parse(text.constBegin(), text.constEnd(), &h,
                                              nlohmann::json::input_format_t::json, true);
    finish(h, ok);
    return content;
}

Content read(const QString& path) {
    Content content;
    read(path, collecting(content));
    return content;
}

// Rows are delivered while the file is still being read. An error further on is thrown after
// earlier rows have reached the callbacks, so the caller must be able to undo them.
void read(const QString& path, const Rows& rows) {
    OutsideFile::Reader file(path, MaxFileBytes);
    if (!file.ok())
        throw Error(file.check().message);
    // take() hands the descriptor to the stream, which closes it on every way out.
    Utf8Stream stream(file.take(), MaxFileBytes);
    std::istream in(&stream);
    Handler h(rows);
    const bool ok = nlohmann::json::sax_parse(in, &h, nlohmann::json::input_format_t::json, true);
    // Badly encoded text looks to the parser like an early end of input, so this cause is reported
    // before the JSON error it produces.
    if (!stream.problem.isEmpty())
        throw Error(stream.problem);
    finish(h, ok);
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

// Throws if the file cannot be opened. The top object is begun here and closed in finish().
Writer::Writer(const QString& path) : m_file(path) {
    if (!m_file.open())
        throw Error(m_file.error());
    m_buffer.reserve(1 << 20);
    m_buffer.append('{');
}

// The comma goes in front of each array except the first, so none is left over before the closing
// brace.
void Writer::beginArray(const char* key) {
    if (!m_firstArray)
        m_buffer.append(',');
    m_firstArray = false;
    m_buffer.append(quote(QString::fromLatin1(key)));
    m_buffer.append(":[");
    m_firstObject = true;
}

// Every value is written as a string. Keys without a value get "": three keys with two values
// still give three members, and surplus values are ignored.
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
    // Checked after a whole object, so memory stays near 1 MiB plus one row however long the
    // export is.
    if (m_buffer.size() > (1 << 20))
        flush();
}

void Writer::endArray() {
    m_buffer.append(']');
}

void Writer::finish() {
    m_buffer.append('}');
    flush();
    // Commits only after the closing brace has been written, so an export that throws earlier
    // never reaches this step.
    if (!m_file.commit())
        throw Error(m_file.error());
}

void Writer::flush() {
    if (!m_file.write(m_buffer))
        throw Error(m_file.error());
    m_buffer.clear();
}

} // namespace JsnFile
