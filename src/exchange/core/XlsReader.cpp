// .xls workbooks: the compound file's "Workbook" (BIFF8) or "Book" (BIFF5/7) stream, read from
// memory. Every length, offset, sector number and chain read from the file is checked against
// what was actually read before it is used, so a damaged or hostile file is refused with a
// message and never reaches memory outside its own bytes.

#include "exchange/core/Workbook.h"

#include <QDate>
#include <QDir>
#include <QHash>
#include <QStringDecoder>
#include <QTime>

#include <cmath>
#include <cstring>
#include <vector>

namespace Workbook {

namespace {

// Thrown inside the reader for any inconsistency; read() turns it into the user's message.
struct Damaged {};

// Each byte goes through quint8 first: a plain char may be signed, and 0xD0 would then spread ones
// over the upper bits. Bytes 34 12 give 0x1234.
quint16 le16(const char* p) {
    return quint16(quint8(p[0]) | (quint8(p[1]) << 8));
}
quint32 le32(const char* p) {
    return quint32(le16(p)) | (quint32(le16(p + 2)) << 16);
}
// The integer is built from the last byte down, so the result does not depend on the machine's
// byte order. memcpy then moves the bits into the double without an aliasing or alignment problem.
double leDouble(const char* p) {
    quint64 v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | quint8(p[i]);
    double d = 0;
    std::memcpy(&d, &v, sizeof d);
    return d;
}

// A bounded view: every read checks the length first.
class View {
public:
    // The empty view lets a Record exist before next() fills it; any read of one byte or more from
    // it throws Damaged.
    View() = default;
    View(const char* data, qsizetype size) : m_data(data), m_size(size) {}
    qsizetype size() const { return m_size; }
    qsizetype left() const { return m_size - m_pos; }
    qsizetype pos() const { return m_pos; }
    // The one place where the position moves. The length is tested before the move, and the
    // returned pointer is good for exactly n bytes. The view does not own them, so the stream
    // behind it must stay alive.
    const char* need(qsizetype n) {
        if (n < 0 || n > left())
            throw Damaged();
        const char* p = m_data + m_pos;
        m_pos += n;
        return p;
    }
    quint8 u8() { return quint8(*need(1)); }
    quint16 u16() { return le16(need(2)); }
    quint32 u32() { return le32(need(4)); }
    double f64() { return leDouble(need(8)); }
    void skip(qsizetype n) { need(n); }

private:
    // A copied view keeps a position of its own over the same bytes, so reading the copy leaves
    // the original where it was.
    const char* m_data = nullptr;
    qsizetype m_size = 0;
    qsizetype m_pos = 0;
};

// --- the compound file ---

constexpr quint32 FreeSect = 0xFFFFFFFF;
// Ends a sector chain in the allocation table. It lies above MaxRegSect, so it has to be tested
// before a value is used as a sector number.
constexpr quint32 EndOfChain = 0xFFFFFFFE;
constexpr quint32 MaxRegSect = 0xFFFFFFFA;

// Turns the file's sectors into named streams. The constructor loads the tables in the order they
// depend on each other: the FAT first, since chain() follows it, then the directory and the mini
// FAT, then the mini stream, whose start and size stand in the root directory entry. After that
// stream() only reads.
class CompoundFile {
public:
    explicit CompoundFile(const QByteArray& file) : m_file(file) {
        if (file.size() < 512)
            throw Damaged();
        const char* h = file.constData();
        // The byte-order mark of the header; this value means little-endian, which is what le16()
        // and le32() assume.
        if (le16(h + 0x1C) != 0xFFFE)
            throw Damaged();
        const quint16 shift = le16(h + 0x1E);
        const quint16 miniShift = le16(h + 0x20);
        // Sector shifts 9 and 12 give 512 and 4096 bytes. The mini shift must be 6 because
        // miniChain() works with a fixed 64 bytes.
        if ((shift != 9 && shift != 12) || miniShift != 6)
            throw Damaged();
        m_sectorSize = qsizetype(1) << shift;
        m_miniCutoff = le32(h + 0x38);
        // The header takes one sector's space and the rest is rounded up. With 512-byte sectors a
        // file of 1536 bytes has two, one of 1537 has three, and sector() refuses the incomplete
        // third.
        m_sectorCount = (file.size() - m_sectorSize + m_sectorSize - 1) / m_sectorSize;
        if (file.size() <= m_sectorSize)
            throw Damaged();

        // The FAT's own sectors: 109 in the header, the rest in the DIFAT chain.
        std::vector<quint32> fatSectors;
        const quint32 fatCount = le32(h + 0x2C);
        // Checked before the count drives any loop or reservation: a table cannot have more
        // sectors than the file.
        if (qsizetype(fatCount) > m_sectorCount)
            throw Damaged();
        for (int i = 0; i < 109 && fatSectors.size() < fatCount; ++i)
            fatSectors.push_back(le32(h + 0x4C + 4 * i));
        quint32 difat = le32(h + 0x44);
        qsizetype guard = 0;
        // The last four bytes of a DIFAT sector link to the next one, so a 512-byte sector lists
        // 127 FAT sectors and not 128.
        const qsizetype perDifat = m_sectorSize / 4 - 1;
        while (fatSectors.size() < fatCount && difat <= MaxRegSect) {
            // A DIFAT chain that leads back into itself would otherwise go round for as long as
            // the links allow; more steps than the file has sectors proves a loop.
            if (++guard > m_sectorCount)
                throw Damaged();
            const char* s = sector(difat);
            for (qsizetype i = 0; i < perDifat && fatSectors.size() < fatCount; ++i)
                fatSectors.push_back(le32(s + 4 * i));
            difat = le32(s + 4 * perDifat);
        }
        if (fatSectors.size() < fatCount)
            throw Damaged();
        const qsizetype perSector = m_sectorSize / 4;
        m_fat.reserve(size_t(qsizetype(fatSectors.size()) * perSector));
        // The entries are joined in the listed order, so m_fat[n] is the sector that follows
        // sector n. Reordering fatSectors would break every chain.
        for (const quint32 fs : fatSectors) {
            const char* s = sector(fs);
            for (qsizetype i = 0; i < perSector; ++i)
                m_fat.push_back(le32(s + 4 * i));
        }

        // The directory's length is not taken from the header, so its chain is followed to the end
        // marker.
        m_directory = chain(le32(h + 0x30), -1);
        // A file without small streams has no mini FAT, and its start is then an end or free
        // marker. That is accepted here, while for the directory it counts as damage.
        const QByteArray miniFatBytes = chain(le32(h + 0x3C), -1, /*mayBeEmpty=*/true);
        for (qsizetype i = 0; i + 4 <= miniFatBytes.size(); i += 4)
            m_miniFat.push_back(le32(miniFatBytes.constData() + i));
        if (m_directory.size() < 128)
            throw Damaged();
        // The root entry holds the mini stream.
        const char* root = m_directory.constData();
        // Type 5 is the root storage. It must be the first directory entry, because its start and
        // size fields describe the mini stream.
        if (quint8(root[0x42]) != 5)
            throw Damaged();
        const quint32 rootSize = le32(root + 0x78);
        if (rootSize > 0)
            m_miniStream = chain(le32(root + 0x74), rootSize, true);
    }

    // The named stream (case-insensitive); empty when there is none.
    bool stream(const QString& name, QByteArray* out) const {
        // Walks the 128-byte directory entries one after another and takes the first stream with
        // the name, without following the tree links between them.
        for (qsizetype off = 0; off + 128 <= m_directory.size(); off += 128) {
            const char* e = m_directory.constData() + off;
            if (quint8(e[0x42]) != 2)
                continue;
            const quint16 nameBytes = le16(e + 0x40);
            // The length is in bytes and includes the closing zero, with 64 bytes for the whole
            // field. An entry with an impossible length is passed over and the search goes on.
            if (nameBytes < 2 || nameBytes > 64 || nameBytes % 2)
                continue;
            QString n;
            // Stops short of the closing zero: "Workbook" is stored with a length of 18 and yields
            // eight characters.
            for (int i = 0; i + 2 < nameBytes; i += 2)
                n.append(QChar(le16(e + i)));
            if (n.compare(name, Qt::CaseInsensitive) != 0)
                continue;
            const quint32 start = le32(e + 0x74);
            const quint32 size = le32(e + 0x78);
            // An empty stream is answered before its start is looked at, since that may be an end
            // marker, which chain() and miniChain() refuse for a stream with bytes. Below the
            // cutoff the sectors come from the mini stream, from the cutoff on from the file
            // itself.
            if (size == 0) {
                *out = QByteArray();
                return true;
            }
            *out = size < m_miniCutoff ? miniChain(start, size) : chain(start, size);
            return true;
        }
        // The result tells a stream that does not exist from one that is empty; `out` is left as
        // it was.
        return false;
    }

private:
    const char* sector(quint32 n) const {
        if (n > MaxRegSect || qsizetype(n) >= m_sectorCount)
            throw Damaged();
        // Sector 0 starts after the header, which fills one sector's space: with 512-byte sectors,
        // sector 3 starts at byte 2048.
        const qsizetype off = (qsizetype(n) + 1) * m_sectorSize;
        if (off + m_sectorSize > m_file.size())
            throw Damaged();
        return m_file.constData() + off;
    }

    // The bytes of a chain of sectors; `size` < 0: the whole chain.
    QByteArray chain(quint32 start, qint64 size, bool mayBeEmpty = false) const {
        QByteArray out;
        if (start == EndOfChain || start == FreeSect) {
            if (mayBeEmpty && size <= 0)
                return out;
            throw Damaged();
        }
        // A stream cannot be longer than its file; testing this first keeps a false size from
        // driving the copying below.
        if (size > m_file.size())
            throw Damaged();
        // One flag per sector: meeting a sector twice means the chain is a loop. It also bounds
        // the output to the size of the file when no length is given.
        std::vector<bool> seen(size_t(m_sectorCount), false);
        quint32 s = start;
        // With a known size the walk ends as soon as enough bytes are there, whatever the table
        // says next. A stream of 1000 bytes takes two 512-byte sectors and is cut from 1024 to
        // 1000.
        while (s != EndOfChain && (size < 0 || out.size() < size)) {
            if (s > MaxRegSect || qsizetype(s) >= m_sectorCount || seen[s] || s >= m_fat.size())
                throw Damaged();
            seen[s] = true;
            out.append(sector(s), m_sectorSize);
            s = m_fat[s];
        }
        if (size >= 0) {
            // The end marker came before the stated size was reached.
            if (out.size() < size)
                throw Damaged();
            out.truncate(qsizetype(size));
        }
        return out;
    }

    // The counterpart of chain() for small streams: the numbers count 64-byte pieces of
    // m_miniStream and the links come from m_miniFat. The constructor must have loaded both.
    QByteArray miniChain(quint32 start, quint32 size) const {
        QByteArray out;
        const qsizetype miniSize = 64;
        // Rounds down, so an incomplete piece at the end of the mini stream cannot be addressed.
        const qsizetype count = m_miniStream.size() / miniSize;
        if (qsizetype(size) > m_miniStream.size())
            throw Damaged();
        std::vector<bool> seen(size_t(count), false);
        quint32 s = start;
        while (out.size() < qsizetype(size)) {
            // End and free markers need no test of their own: they are far above `count`, so a
            // chain that ends before `size` bytes is refused here. A size of 100 takes two pieces,
            // cut from 128 bytes to 100.
            if (qsizetype(s) >= count || s >= m_miniFat.size() || seen[s])
                throw Damaged();
            seen[s] = true;
            out.append(m_miniStream.constData() + qsizetype(s) * miniSize, miniSize);
            s = m_miniFat[s];
        }
        out.truncate(qsizetype(size));
        return out;
    }

    // A reference: the file's bytes must outlive this object. The streams handed out by stream()
    // are copies and do not depend on it.
    const QByteArray& m_file;
    qsizetype m_sectorSize = 512;
    qsizetype m_sectorCount = 0;
    quint32 m_miniCutoff = 4096;
    std::vector<quint32> m_fat;
    std::vector<quint32> m_miniFat;
    QByteArray m_directory;
    QByteArray m_miniStream;
};

// --- BIFF records ---

struct Record {
    quint16 type = 0;
    View data;
    qsizetype offset = 0; // of the record's header in the stream
};

// Steps through the stream's records, each a four-byte header (type, length) and its data. There
// is one position for the whole stream, so whoever takes a record moves it on for everyone else.
class Records {
public:
    explicit Records(const QByteArray& stream) : m_stream(stream) {}
    void seek(qsizetype offset) {
        // An offset equal to the stream's size is allowed; the following next() then returns
        // false.
        if (offset < 0 || offset > m_stream.size())
            throw Damaged();
        m_pos = offset;
    }
    // False at the end of the stream.
    bool next(Record* r) {
        // Fewer than four bytes cannot hold a header and count as the end. A header whose data
        // would run past the stream is damage instead.
        if (m_pos + 4 > m_stream.size())
            return false;
        const char* h = m_stream.constData() + m_pos;
        const quint16 len = le16(h + 2);
        if (m_pos + 4 + len > m_stream.size())
            throw Damaged();
        // Sheets never overlap in a sound stream: scanning far more than the stream holds means
        // sheet offsets that lead back into each other.
        m_scanned += 4 + len;
        // A record that nextIf() looks at and puts back is counted again when it is read. For a
        // stream of 1000 bytes the limit is 4024.
        if (m_scanned > 3 * m_stream.size() + 1024)
            throw Damaged();
        r->type = le16(h);
        r->data = View(h + 4, len);
        r->offset = m_pos;
        m_pos += 4 + len;
        return true;
    }
    // The next record when it is of `type` (consumed), else nothing is consumed.
    bool nextIf(quint16 type, Record* r) {
        const qsizetype at = m_pos;
        if (next(r) && r->type == type)
            return true;
        // Only the position is restored. `r` may have been overwritten with the record that did
        // not match, so callers use it only after true.
        m_pos = at;
        return false;
    }

private:
    const QByteArray& m_stream;
    qsizetype m_pos = 0;
    qint64 m_scanned = 0;
};

// Types missing from this list fall to the default branches and are passed over whole, since
// next() has already moved by their length.
enum : quint16 {
    RFormula = 0x0006,
    REof = 0x000A,
    RFilePass = 0x002F,
    RDateMode = 0x0022,
    RContinue = 0x003C,
    RCodePage = 0x0042,
    RBoundSheet = 0x0085,
    RMulRk = 0x00BD,
    RRString = 0x00D6,
    RXf = 0x00E0,
    RSst = 0x00FC,
    RLabelSst = 0x00FD,
    RNumber = 0x0203,
    RLabel = 0x0204,
    RBoolErr = 0x0205,
    RString = 0x0207,
    RRk = 0x027E,
    RFormat = 0x041E,
    RBof = 0x0809,
};

// 8-bit text of BIFF5 files, in the workbook's code page; the shop's files are Cyrillic.
QString codePageText(const char* p, qsizetype n, quint16 codePage) {
    static const char16_t cp1251High[64] = {
        0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409,
        0x2039, 0x040A, 0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0xFFFD, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0,
        0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB,
        0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6,
        0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457};
    // Converted by hand, so the result does not depend on which decoders the Qt build offers.
    // Codes below 0x80 are ASCII and 0x80 to 0xBF go through the table. From 0xC0 on the letters
    // are consecutive: 0xE0 is 0x20 past 0xC0 and becomes U+0430.
    if (codePage == 1251) {
        QString out;
        out.reserve(n);
        for (qsizetype i = 0; i < n; ++i) {
            const quint8 c = quint8(p[i]);
            if (c < 0x80)
                out.append(QChar(c));
            else if (c < 0xC0)
                out.append(QChar(cp1251High[c - 0x80]));
            else
                out.append(QChar(char16_t(0x0410 + (c - 0xC0))));
        }
        return out;
    }
    // Other pages are asked for by name, such as "windows-1250". When there is no such decoder the
    // bytes are taken as Latin-1, so the text still comes out with one character per byte.
    if (codePage != 1252 && codePage != 367 && codePage != 0x8000) {
        QStringDecoder dec(QByteArray("windows-" + QByteArray::number(codePage)).constData());
        if (dec.isValid())
            return dec.decode(QByteArrayView(p, n));
    }
    return QString::fromLatin1(p, n);
}

// Reads a workbook stream in two stages: the global records first, then each worksheet at its
// offset. The globals fill the shared strings, cell formats and date mode that cell records refer
// to by index, so no sheet may be read before them. One object serves one stream; read() starts
// from the beginning and does not reset the tables.
class BiffReader {
public:
    BiffReader(const QByteArray& stream, bool biff8, const QString& path)
        : m_records(stream), m_biff8(biff8), m_budget(path) {}

    QVector<Sheet> read() {
        Record r;
        // The stream must open with the BOF of the globals.
        if (!m_records.next(&r) || r.type != RBof)
            throw Damaged();
        struct Bound {
            quint32 offset;
            QString name;
        };
        QVector<Bound> bounds;
        bool ended = false;
        while (!ended && m_records.next(&r)) {
            switch (r.type) {
            case REof:
                ended = true;
                break;
            // Given up at once: the records after this one are encrypted and would be read as
            // nonsense.
            case RFilePass:
                throw Protected();
            case RCodePage:
                m_codePage = r.data.u16();
                break;
            case RDateMode:
                m_date1904 = r.data.u16() != 0;
                break;
            case RFormat: {
                const quint16 index = r.data.u16();
                // The string's length field has two bytes in BIFF8 and one in the older format. A
                // second format with the same index replaces the first.
                m_formats.insert(index, m_biff8 ? unicodeString(r.data, 2) : byteString(r.data, 1));
                break;
            }
            // Cells name their format by the position of its XF record, so every one is appended,
            // in file order. Leaving one out would shift the formats of all that follow.
            case RXf:
                r.data.skip(2);
                m_xfFormats.append(r.data.u16());
                break;
            case RSst:
                readSst(r);
                break;
            case RBoundSheet: {
                Bound b;
                // Counted from the start of the stream; readSheet() seeks to it later and checks
                // that a BOF stands there.
                b.offset = r.data.u32();
                r.data.skip(1);
                // The name follows the kind in the record, so it is parsed for every sheet, and
                // the kind decides afterwards whether the sheet is kept.
                const quint8 kind = r.data.u8();
                b.name = m_biff8 ? unicodeString(r.data, 1) : byteString(r.data, 1);
                if (kind == 0) { // worksheets only: charts and macros hold no rows
                    m_budget.sheet();
                    bounds.append(b);
                }
                break;
            }
            default:
                break;
            }
        }
        if (!ended)
            throw Damaged();
        QVector<Sheet> sheets;
        // The sheets are read in the order of their entries in the globals, whatever the order of
        // their offsets. A damaged sheet throws, so no partial list is returned.
        for (const Bound& b : std::as_const(bounds)) {
            Sheet s = readSheet(b.offset);
            s.name = b.name;
            sheets.append(std::move(s));
        }
        return sheets;
    }

    // Thrown for an encrypted workbook; it carries nothing, as readXls() knows the path and writes
    // the message.
    struct Protected {};

private:
    // --- strings ---

    QString byteString(View& v, int lengthBytes) {
        const qsizetype n = lengthBytes == 1 ? v.u8() : v.u16();
        return codePageText(v.need(n), n, m_codePage);
    }

    // XLUnicodeString inside one record: a character count of `lengthBytes`, the flags, the
    // characters (rich-text runs and phonetic data after them are skipped when present).
    QString unicodeString(View& v, int lengthBytes) {
        const qsizetype n = lengthBytes == 1 ? v.u8() : v.u16();
        // Bit 0x01 means two bytes per character, 0x08 that a count of formatting runs follows,
        // 0x04 that a size of phonetic data follows. The two fields come in this order, ahead of
        // the characters.
        const quint8 flags = v.u8();
        quint16 runs = 0;
        quint32 ext = 0;
        if (flags & 0x08)
            runs = v.u16();
        if (flags & 0x04)
            ext = v.u32();
        const QString out = characters(v, n, flags & 0x01);
        // A run takes four bytes. When the record is too short for these extras they are left
        // unread and the text, already complete, is kept.
        if (v.left() >= qsizetype(runs) * 4 + qsizetype(ext))
            v.skip(qsizetype(runs) * 4 + qsizetype(ext));
        return out;
    }

    static QString characters(View& v, qsizetype n, bool wide) {
        QString out;
        if (wide) {
            // need() checks the length before anything is reserved, so a false count throws
            // without a large allocation.
            const char* p = v.need(n * 2);
            out.reserve(n);
            for (qsizetype i = 0; i < n; ++i)
                out.append(QChar(le16(p + 2 * i)));
        } else {
            // The narrow form stores the low byte of each UTF-16 unit, which is exactly Latin-1.
            // The workbook's code page plays no part here.
            out = QString::fromLatin1(v.need(n), n);
        }
        return out;
    }

    // The shared strings, continued across CONTINUE records: a string's characters that run
    // into the next record resume there after a fresh flags byte.
    void readSst(Record& first) {
        // Copies of the views, each with its own position; `part` is the one being read. All
        // continuation records are gathered before parsing, so the record position already stands
        // behind the table when parsing begins.
        std::vector<View> parts{first.data};
        Record c;
        while (m_records.nextIf(RContinue, &c))
            parts.push_back(c.data);
        size_t part = 0;
        // Moves over used-up parts and stays on the last one when nothing is left. It reads no
        // flags byte, so it suits headers and trailing data but not the characters of a string.
        auto current = [&]() -> View& {
            while (parts[part].left() == 0 && part + 1 < parts.size())
                ++part;
            return parts[part];
        };
        // Reads `n` bytes that may span records (the fixed parts of a string's header).
        auto take = [&](qsizetype n) {
            QByteArray out;
            while (n > 0) {
                View& v = current();
                const qsizetype k = qMin(n, v.left());
                // The last part is used up while bytes are still wanted.
                if (k == 0)
                    throw Damaged();
                out.append(v.need(k), k);
                n -= k;
            }
            return out;
        };
        current().skip(4); // total count
        const quint32 unique = le32(take(4).constData());
        // The count is only a claim of the file, so the reservation is capped at MaxCells; the
        // list itself grows by the strings really found.
        m_sst.reserve(qsizetype(qMin<quint32>(unique, quint32(MaxCells))));
        for (quint32 i = 0; i < unique; ++i) {
            if (m_sst.size() >= MaxCells)
                throw TooMany();
            // A table that ends early: the strings that are there are kept.
            if (current().left() == 0)
                break;
            const qsizetype n = le16(take(2).constData());
            quint8 flags = quint8(take(1)[0]);
            quint16 runs = 0;
            quint32 ext = 0;
            if (flags & 0x08)
                runs = le16(take(2).constData());
            if (flags & 0x04)
                ext = le32(take(4).constData());
            QString text;
            text.reserve(n);
            qsizetype left = n;
            while (left > 0) {
                // Taken directly and not through current(), because crossing into the next part
                // within the characters means reading its flags byte first.
                View* v = &parts[part];
                if (v->left() == 0) {
                    if (part + 1 >= parts.size())
                        throw Damaged();
                    ++part;
                    v = &parts[part];
                    // Only the width bit matters from here on. The run count and phonetic size
                    // were read with the string's header and stay valid.
                    flags = v->u8(); // the continuation says again how wide its characters are
                }
                const qsizetype width = (flags & 0x01) ? 2 : 1;
                // Whole characters only: with 12 bytes left of a wide string of ten, six are taken
                // here and four from the next part.
                const qsizetype k = qMin(left, v->left() / width);
                // Nothing fits: a single byte is left for a wide character, or a continuation
                // holds no more than its flags. Without this the loop would not end.
                if (k == 0)
                    throw Damaged();
                text += characters(*v, k, flags & 0x01);
                left -= k;
            }
            // Runs and phonetic data, skipped across records as plain bytes.
            qint64 skip = qint64(runs) * 4 + qint64(ext);
            // Must be passed exactly, as the next string's header follows directly. No flags byte
            // is expected when this data crosses into another part.
            while (skip > 0) {
                View& v = current();
                const qsizetype k = qsizetype(qMin<qint64>(skip, v.left()));
                if (k == 0)
                    throw Damaged();
                v.skip(k);
                skip -= k;
            }
            // Empty strings are appended too: cells refer to the table by position.
            m_sst.append(text);
        }
    }

    // --- cells ---

    enum class DateKind { None, Date, Time, DateTime };

    DateKind formatKind(quint16 xf) {
        // A cell pointing past the known formats is shown as a plain number.
        if (xf >= m_xfFormats.size())
            return DateKind::None;
        const quint16 f = m_xfFormats[xf];
        // The built-in formats are known by number and answered before m_formats is asked, so a
        // format record with one of these numbers has no effect on the kind.
        if ((f >= 14 && f <= 17) || f == 0x1B || f == 0x1C || f == 0x1D || f == 0x1E || f == 0x1F ||
            f == 0x24)
            return DateKind::Date;
        if ((f >= 18 && f <= 21) || (f >= 45 && f <= 47))
            return DateKind::Time;
        if (f == 22)
            return DateKind::DateTime;
        const auto it = m_formats.constFind(f);
        if (it == m_formats.constEnd())
            return DateKind::None;
        // Quoted text, escapes and bracketed parts (colours, locales, elapsed time) say
        // nothing of dates; "m" is the month unless hours or seconds make it minutes.
        bool dayOrYear = false;
        bool month = false;
        bool time = false;
        bool quoted = false;
        bool bracket = false;
        const QString& s = *it;
        // Classifies the code by its letters. "dd.mm.yyyy hh:mm" has day, year and hours and is a
        // DateTime; "mm:ss" has an m but also seconds and is a Time; "[Red]0.00" is None, as the d
        // in brackets is passed over. A backslash, underscore or asterisk takes the next character
        // with it.
        for (qsizetype i = 0; i < s.size(); ++i) {
            const QChar c = s[i].toLower();
            if (quoted) {
                quoted = c != QLatin1Char('"');
                continue;
            }
            if (bracket) {
                bracket = c != QLatin1Char(']');
                continue;
            }
            if (c == QLatin1Char('"'))
                quoted = true;
            else if (c == QLatin1Char('['))
                bracket = true;
            else if (c == QLatin1Char('\\') || c == QLatin1Char('_') || c == QLatin1Char('*'))
                ++i;
            else if (c == QLatin1Char('d') || c == QLatin1Char('y'))
                dayOrYear = true;
            else if (c == QLatin1Char('m'))
                month = true;
            else if (c == QLatin1Char('h') || c == QLatin1Char('s'))
                time = true;
        }
        // A lone month makes a date ("mmmm"), while an m next to hours or seconds is taken as
        // minutes unless a day or year is there too.
        const bool date = dayOrYear || (month && !time);
        if (date && time)
            return DateKind::DateTime;
        if (date)
            return DateKind::Date;
        if (time)
            return DateKind::Time;
        return DateKind::None;
    }

    // A number in a date-formatted cell as ISO text ("2024-03-01", "2024-03-01 12:30:00",
    // "12:30:00"); serials outside the calendar stay numbers.
    QString dateText(double serial, DateKind kind) const {
        // 2958465 is 31.12.9999 in the count from 1900, so the first number refused is the day
        // after it. The finite test comes first because a NaN would pass both comparisons.
        if (!std::isfinite(serial) || serial < 0 || serial >= 2958466.0)
            return numberText(serial);
        qint64 days = qint64(std::floor(serial));
        // Rounded to whole seconds, since the fraction is rarely exact: 45359.5208333 leaves about
        // 45000 seconds, which is 12:30:00 on 2024-03-08.
        qint64 seconds = qint64(std::llround((serial - double(days)) * 86400.0));
        // Rounding can reach a full day: a fraction of 0.999999 gives 86400 seconds and becomes
        // 00:00:00 of the next day. QTime would wrap without moving the date.
        if (seconds >= 86400) {
            ++days;
            seconds -= 86400;
        }
        QDate date;
        // The count from 1900 includes a 29 February that did not exist, so the base day shifts by
        // one around it: 59 gives 28.02.1900, 60 the same day, 61 gives 01.03.1900. In the 1904
        // count day 0 is the first of January and no such shift is needed.
        if (m_date1904)
            date = QDate(1904, 1, 1).addDays(days);
        else if (days >= 61)
            date = QDate(1899, 12, 30).addDays(days);
        else if (days == 60) // the 29th of February 1900 of the 1900 calendar's old error
            date = QDate(1900, 2, 28);
        else
            date = QDate(1899, 12, 31).addDays(days);
        const QTime time = QTime(0, 0).addSecs(int(seconds));
        const QString d = date.toString(QStringLiteral("yyyy-MM-dd"));
        const QString t = time.toString(QStringLiteral("HH:mm:ss"));
        // The cell's format decides what is shown: 1.5 in a time format gives "12:00:00", its
        // whole day dropped, and a date format drops the time.
        switch (kind) {
        case DateKind::Date:
            return d;
        case DateKind::Time:
            return t;
        case DateKind::DateTime:
        case DateKind::None:
            break;
        }
        return d + QLatin1Char(' ') + t;
    }

    QString numberCell(double v, quint16 xf) {
        // Two steps for a date: dateText() gives ISO text, which isoDateText() turns into the
        // local form. A serial outside the calendar is number text by then.
        const DateKind kind = formatKind(xf);
        // The date as the import reads a cell: in the system's short format.
        return kind == DateKind::None ? numberText(v) : isoDateText(dateText(v, kind));
    }

    // Unpacks a number squeezed into 32 bits. The two low bits are flags: 0x02 for an integer in
    // the upper 30 bits, 0x01 for a value to be divided by 100. 4938 is 1234 with the integer
    // flag; 4939 has both and gives 12.34.
    QString rkCell(quint32 rk, quint16 xf) {
        double v = 0;
        bool whole = false;
        if (rk & 0x02) {
            // The shift is done on the signed value so that negative integers keep their sign.
            v = double(qint32(rk) >> 2);
            whole = !(rk & 0x01);
        } else {
            // Without the integer flag these are the upper 30 bits of a double whose other 34 bits
            // are zero: 0x3FF00000 gives 1.0. The flags are masked out so they do not become part
            // of the value.
            const quint64 bits = quint64(rk & 0xFFFFFFFC) << 32;
            std::memcpy(&v, &bits, sizeof v);
        }
        if (rk & 0x01)
            v /= 100.0;
        // Undivided integers are printed directly, but only in cells that are not dates: 45359 in
        // a date format has to go on to numberCell() to become a day.
        if (whole && formatKind(xf) == DateKind::None)
            return QString::number(qint32(rk) >> 2);
        return numberCell(v, xf);
    }

    void put(Sheet& s, quint16 row, quint16 column, const QString& text) {
        // The file counts rows and columns from 0, Sheet from 1: row 2, column 0 is A3. The budget
        // does the storing, so the caps hold for cells of all kinds.
        m_budget.set(s, int(row) + 1, int(column) + 1, text);
    }

    Sheet readSheet(quint32 offset) {
        Sheet s;
        m_records.seek(qsizetype(offset));
        Record r;
        // Proves that the offset from the globals leads to the start of a substream and not into
        // the middle of a record.
        if (!m_records.next(&r) || r.type != RBof)
            throw Damaged();
        while (m_records.next(&r)) {
            View& d = r.data;
            switch (r.type) {
            case REof:
                return s;
            // Its cells and its EOF must not be taken for the sheet's own; without the skip the
            // sheet would end at the chart's EOF.
            case RBof: // an embedded chart: skipped to its own end
                skipSubstream();
                break;
            case RLabelSst: {
                // Initializers in one declaration run from left to right, so the row is read
                // before the column. Inside one function call the order would be open.
                const quint16 row = d.u16(), col = d.u16();
                d.skip(2);
                const quint32 i = d.u32();
                // An index past the table leaves the cell empty. This can happen when readSst()
                // kept a table that ended early.
                if (i < quint32(m_sst.size()))
                    put(s, row, col, m_sst[qsizetype(i)]);
                break;
            }
            case RLabel:
            case RRString: {
                const quint16 row = d.u16(), col = d.u16();
                d.skip(2);
                // Here the text stands in the cell record itself, with a two-byte length in both
                // formats.
                put(s, row, col, m_biff8 ? unicodeString(d, 2) : byteString(d, 2));
                break;
            }
            case RNumber: {
                const quint16 row = d.u16(), col = d.u16(), xf = d.u16();
                put(s, row, col, numberCell(d.f64(), xf));
                break;
            }
            case RRk: {
                const quint16 row = d.u16(), col = d.u16(), xf = d.u16();
                put(s, row, col, rkCell(d.u32(), xf));
                break;
            }
            case RMulRk: {
                const quint16 row = d.u16(), first = d.u16();
                // After the row and first column come six bytes per cell and then the last column.
                // Three cells leave 20 bytes: 18 for the cells and 2 for the column. The cell
                // count is taken from this length.
                if (d.left() < 2 || (d.left() - 2) % 6 != 0)
                    throw Damaged();
                const qsizetype n = (d.left() - 2) / 6;
                for (qsizetype i = 0; i < n; ++i) {
                    const quint16 xf = d.u16();
                    const quint32 rk = d.u32();
                    // Both fields are read before this test so the next cell starts at the right
                    // byte. A column above 65535 is dropped, as the cast would wrap it round to
                    // the left edge.
                    if (int(first) + i <= 0xFFFF)
                        put(s, row, quint16(first + i), rkCell(rk, xf));
                }
                break;
            }
            case RBoolErr: {
                const quint16 row = d.u16(), col = d.u16();
                d.skip(2);
                const quint8 value = d.u8();
                const quint8 isError = d.u8();
                if (!isError) // as a number, the way these workbooks were always read
                    put(s, row, col, value ? QStringLiteral("1") : QStringLiteral("0"));
                break;
            }
            // May take the following record as well, when the result is a text.
            case RFormula:
                formula(s, d);
                break;
            default:
                break;
            }
        }
        throw Damaged(); // the sheet never ended
    }

    void skipSubstream() {
        Record r;
        // Starts at 1 because the caller has already taken the opening BOF; substreams nested
        // within are counted in and out, so the loop ends at the matching EOF.
        int depth = 1;
        while (depth > 0) {
            if (!m_records.next(&r))
                throw Damaged();
            if (r.type == RBof)
                ++depth;
            else if (r.type == REof)
                --depth;
        }
    }

    // A formula's cached result: a number, or a text in the STRING record that follows it.
    void formula(Sheet& s, View& d) {
        const quint16 row = d.u16(), col = d.u16(), xf = d.u16();
        const char* result = d.need(8);
        // A result with both top bytes FF would be a NaN as a double, so the pattern is free to
        // mark results that are not numbers. The first byte then tells the kind.
        if (le16(result + 6) != 0xFFFF) {
            put(s, row, col, numberCell(leDouble(result), xf));
            return;
        }
        switch (quint8(result[0])) {
        case 0: { // text
            Record r;
            // nextIf() leaves any other record in place for readSheet(), so a formula without its
            // text record does not swallow the next cell.
            if (m_records.nextIf(RString, &r))
                put(s, row, col, m_biff8 ? unicodeString(r.data, 2) : byteString(r.data, 2));
            break;
        }
        case 1:
            // The third byte holds the truth value, written as 1 or 0 like the cells of RBoolErr.
            put(s, row, col, result[2] ? QStringLiteral("1") : QStringLiteral("0"));
            break;
        default: // an error or an empty text
            break;
        }
    }

public:
    // Thrown by readSst() when the shared strings pass MaxCells, before any cell has been counted
    // by the budget.
    struct TooMany {};

private:
    // Holds a reference to the stream, which must therefore outlive the reader.
    Records m_records;
    bool m_biff8;
    // One budget for the whole workbook: its counts run on from sheet to sheet, so many middling
    // sheets are limited as one huge sheet is.
    Budget m_budget;
    // Used until a code page record says otherwise, and only for the 8-bit strings of the older
    // format.
    quint16 m_codePage = 1251;
    bool m_date1904 = false;
    QStringList m_sst;
    // Indexed by a cell's XF number and giving a format number, which formatKind() then looks up
    // in m_formats if it is not a built-in one.
    QVector<quint16> m_xfFormats;
    QHash<quint16, QString> m_formats;
};

} // namespace

// Finds the workbook stream in the compound file, settles its format and runs the reader. The
// private exceptions end here and become an Error with the path in it; an Error thrown further in,
// such as the one for a workbook without sheets, passes through unchanged.
QVector<Sheet> readXls(const QByteArray& file, const QString& path) {
    const QString shown = QDir::toNativeSeparators(path);
    const auto damaged = [&] {
        return Error(QStringLiteral("Файл \"%1\" повреждён или не является книгой Excel (.xls).")
                         .arg(shown));
    };
    try {
        const CompoundFile cf(file);
        QByteArray stream;
        bool biff8 = true;
        // "Workbook" is preferred, so a file holding both streams is read from it and "Book" is
        // not looked at.
        if (!cf.stream(QStringLiteral("Workbook"), &stream)) {
            if (!cf.stream(QStringLiteral("Book"), &stream))
                throw damaged();
            biff8 = false;
        }
        if (stream.size() >= 8) {
            // The BOF's version: 0x0600 is BIFF8, 0x0500 BIFF5/7, whatever the stream's name.
            const quint16 version = le16(stream.constData() + 4);
            // The version follows the BOF's four-byte header. Any other value leaves the guess
            // made from the stream's name. The choice matters because the two formats lay out
            // their strings differently.
            if (version == 0x0600)
                biff8 = true;
            else if (version == 0x0500)
                biff8 = false;
        }
        // `stream` is declared before the reader and destroyed after it, as the reader's reference
        // requires.
        BiffReader reader(stream, biff8, path);
        QVector<Sheet> sheets = reader.read();
        // Possible in an intact file too: charts and macro sheets are not kept, so a book of
        // nothing else comes back empty.
        if (sheets.isEmpty())
            throw Error(QStringLiteral("В книге \"%1\" не найдены листы.").arg(shown));
        return sheets;
    } catch (const Damaged&) {
        throw damaged();
    } catch (const BiffReader::Protected&) {
        throw Error(QStringLiteral("Книга \"%1\" защищена паролем.").arg(shown));
    } catch (const BiffReader::TooMany&) {
        throw Error(QStringLiteral("Книга \"%1\" слишком большая: в ней больше %2 строк текста.")
                        .arg(shown)
                        .arg(MaxCells));
    }
}

} // namespace Workbook
