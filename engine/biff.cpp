// SPDX-License-Identifier: AGPL-3.0-or-later
// The records of a legacy Excel workbook stream. Every length and offset read
// from the file is checked before use: a damaged workbook is a failure with a
// reason, never a read outside the stream.

#include "biff.h"

#include <unicode/ucnv.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <unordered_set>

#include "lexavo/handle.h"
#include "lexavo/text.h"
#include "utf16.h"

namespace lexavo {
namespace {

// Record types.
constexpr std::uint16_t rt_formula = 0x0006;
constexpr std::uint16_t rt_eof = 0x000A;
constexpr std::uint16_t rt_filepass = 0x002F;
constexpr std::uint16_t rt_continue = 0x003C;
constexpr std::uint16_t rt_codepage = 0x0042;
constexpr std::uint16_t rt_boundsheet = 0x0085;
constexpr std::uint16_t rt_mulrk = 0x00BD;
constexpr std::uint16_t rt_rstring = 0x00D6;
constexpr std::uint16_t rt_sst = 0x00FC;
constexpr std::uint16_t rt_labelsst = 0x00FD;
constexpr std::uint16_t rt_number = 0x0203;
constexpr std::uint16_t rt_label = 0x0204;
constexpr std::uint16_t rt_boolerr = 0x0205;
constexpr std::uint16_t rt_string = 0x0207;
constexpr std::uint16_t rt_rk = 0x027E;
constexpr std::uint16_t rt_bof = 0x0809;
// The BOF records of Excel 2, 3 and 4, whose streams are not read.
constexpr std::uint16_t rt_bof_biff2 = 0x0009;
constexpr std::uint16_t rt_bof_biff3 = 0x0209;
constexpr std::uint16_t rt_bof_biff4 = 0x0409;

constexpr std::uint16_t biff8_version = 0x0600;
constexpr std::uint16_t biff5_version = 0x0500;  // also Excel 95 (BIFF7)
constexpr std::uint16_t bof_globals = 0x0005;
constexpr std::uint8_t sheet_type_worksheet = 0x00;
constexpr std::uint16_t default_code_page = 1252;
// The bytes of a cell record before its value: row, column, format.
constexpr std::size_t cell_header = 6;

// The option byte of a BIFF8 string.
constexpr std::uint8_t string_wide = 0x01;      // two bytes a character, not one
constexpr std::uint8_t string_phonetic = 0x04;  // an extension (phonetic text) follows
constexpr std::uint8_t string_rich = 0x08;      // formatting runs follow
// The bytes that each formatting run of a rich string takes.
constexpr std::uint64_t rich_run_bytes = 4;

// An RK number: 30 bits of value and two flags.
constexpr std::uint32_t rk_divided_by_100 = 0x01;
constexpr std::uint32_t rk_integer = 0x02;  // a signed integer, else a double's top bits
constexpr std::uint32_t rk_value_bits = 0xFFFFFFFC;
// MULRK: row and first column, then column by column a format and an RK.
constexpr std::size_t mulrk_header = 4;
constexpr std::size_t mulrk_entry = 6;
constexpr std::size_t mulrk_entry_rk = 2;  // the RK's place in an entry

// BOUNDSHEET: the stream offset, the visibility, the sheet type, then the
// name's character count and the name.
constexpr std::size_t boundsheet_type = 5;
constexpr std::size_t boundsheet_name_length = 6;
constexpr std::size_t boundsheet_name = 7;

// BOOLERR: the value, then whether it is an error code.
constexpr std::size_t boolerr_is_error = cell_header + 1;

// FORMULA: the result is a number unless these two bytes are 0xFFFF; then
// its first byte says what it is and, for a boolean or an error, the third
// byte holds the value.
constexpr std::size_t formula_result_marker = cell_header + 6;
constexpr std::uint16_t formula_not_a_number = 0xFFFF;
constexpr std::size_t formula_result_value = cell_header + 2;
constexpr std::uint8_t formula_text = 0;  // in the STRING record that follows
constexpr std::uint8_t formula_boolean = 1;
constexpr std::uint8_t formula_error = 2;

[[noreturn]] void damaged(const std::string& why) {
    throw std::runtime_error("damaged workbook stream: " + why);
}

// The eight bytes hold "0x", four digits and the terminator: 0x00FC gives "0x00FC".
std::string hex16(std::uint16_t v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%04X", v);
    return buf;
}

// The caller must have checked that two bytes are there. Going through unsigned char matters where
// plain char is signed: a byte of 0xFF would otherwise widen to -1 and flood the high half.
std::uint16_t le16(const char* p) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(p[0]) |
                                      static_cast<unsigned char>(p[1]) << 8);
}

// The high half is widened to 32 unsigned bits before the shift; as a promoted int, a value of
// 0x8000 or more would be shifted into the sign bit.
std::uint32_t le32(const char* p) {
    return static_cast<std::uint32_t>(le16(p)) | static_cast<std::uint32_t>(le16(p + 2)) << 16;
}

// One record's data with reads that check their bounds.
class RecordData {
public:
    // Holds a view, not a copy, so the stream's bytes must outlive it. The type is kept only to
    // name the record in an error.
    RecordData(std::uint16_t type, std::string_view data) : type_(type), data_(data) {}

    [[nodiscard]] std::size_t size() const { return data_.size(); }
    [[nodiscard]] std::string_view bytes() const { return data_; }

    [[nodiscard]] std::uint8_t u8(std::size_t at) const {
        need(at, 1);
        return static_cast<std::uint8_t>(data_[at]);
    }
    [[nodiscard]] std::uint16_t u16(std::size_t at) const {
        need(at, 2);
        return le16(data_.data() + at);
    }
    [[nodiscard]] std::uint32_t u32(std::size_t at) const {
        need(at, 4);
        return le32(data_.data() + at);
    }
    [[nodiscard]] double f64(std::size_t at) const {
        need(at, 8);
        double v;
        std::memcpy(&v, data_.data() + at, sizeof v);  // little-endian hosts only
        return v;
    }
    // A span of zero bytes is allowed even at the very end of the data, so an empty name or text
    // passes.
    [[nodiscard]] std::string_view span(std::size_t at, std::size_t n) const {
        need(at, n);
        return data_.substr(at, n);
    }

private:
    void need(std::size_t at, std::size_t n) const {
        // The start is compared first so that the subtraction cannot wrap, and n is compared with
        // what is left because at + n could overflow. With 10 bytes of data, at 6 and n 8, 8
        // exceeds the remaining 4 and the read fails.
        if (at > data_.size() || n > data_.size() - at)
            damaged("record " + hex16(type_) + " too short");
    }

    std::uint16_t type_;
    std::string_view data_;
};

// The offset is that of the four-byte header from the start of the stream; data is what follows
// the header and points into the stream.
struct Record {
    std::uint16_t type;
    std::size_t offset;
    std::string_view data;
};

// Walks the records of the stream from a given offset.
class RecordReader {
public:
    RecordReader(std::string_view stream, std::size_t offset) : stream_(stream), pos_(offset) {}

    // The next record, or nothing at the end of the stream.
    std::optional<Record> next() {
        // Ending exactly on a record boundary is a normal end, and so is a start beyond the
        // stream. One to three leftover bytes are damage, caught by the next check.
        if (pos_ >= stream_.size()) return std::nullopt;
        if (stream_.size() - pos_ < 4)
            damaged("record header cut off at offset " + std::to_string(pos_));
        const std::uint16_t type = le16(stream_.data() + pos_);
        const std::uint16_t length = le16(stream_.data() + pos_ + 2);
        // Cannot wrap, since at least four bytes are known to remain. A length of zero is valid
        // and gives empty data.
        if (length > stream_.size() - pos_ - 4)
            damaged("record " + hex16(type) + " at offset " + std::to_string(pos_) +
                    " runs past the end of the stream");
        Record r{type, pos_, stream_.substr(pos_ + 4, length)};
        // Moves by at least four bytes, so a loop over next() ends even when the records are
        // empty. The check above keeps pos_ from passing the end of the stream.
        pos_ += 4 + std::size_t{length};
        return r;
    }

    // The data of the CONTINUE records right after the current one.
    std::vector<std::string_view> continuations() {
        std::vector<std::string_view> out;
        // Looks at the type without consuming the record, so the first other record is left for
        // the caller's next next(). The subtraction relies on pos_ being within the stream, which
        // holds once next() has returned a record. Going through next() also checks each
        // continuation's length.
        while (stream_.size() - pos_ >= 4 && le16(stream_.data() + pos_) == rt_continue) {
            out.push_back(next()->data);
        }
        return out;
    }

private:
    std::string_view stream_;
    std::size_t pos_;
};

// Decodes the byte strings of a BIFF5/7 workbook in its code page.
class CodePage {
public:
    // Opening the converter here makes an unknown code page fail before any text is decoded.
    explicit CodePage(std::uint16_t code_page) {
        UErrorCode status = U_ZERO_ERROR;
        converter_.reset(ucnv_open(icu_name(code_page).c_str(), &status));
        if (U_FAILURE(status) || !converter_)
            throw std::runtime_error("unsupported code page " + std::to_string(code_page));
    }

    // Bytes the code page leaves undefined read as U+FFFD: one odd byte
    // should not hide the rest of the workbook.
    [[nodiscard]] std::string decode(std::string_view bytes) const {
        // Pure ASCII bytes are returned as they are, without touching the converter.
        if (is_ascii(bytes)) return std::string(bytes);
        UErrorCode status = U_ZERO_ERROR;
        // The converter carries state from text to text; the reset keeps an unfinished multibyte
        // sequence in one from affecting the next. So decode changes the converter although it is
        // const, and one CodePage must not be used from two threads at once.
        ucnv_reset(converter_.get());
        const icu::UnicodeString text(bytes.data(), static_cast<std::int32_t>(bytes.size()),
                                      converter_.get(), status);
        if (U_FAILURE(status)) throw std::runtime_error("cannot decode a text of the workbook");
        std::string out;
        text.toUTF8String(out);
        return out;
    }

private:
    // Turns the number into a name for ICU: 1251 becomes "windows-1251", 437 becomes "cp437".
    // Nothing is validated here; a name ICU does not know makes the constructor throw.
    static std::string icu_name(std::uint16_t code_page) {
        switch (code_page) {
            case 367:
                return "US-ASCII";
            case 1200:
                return "UTF-16LE";
            case 10000:
            case 32768:  // Apple Roman, as Excel 2.x to 4 wrote it
                return "macintosh";
            case 10006:
                return "x-mac-greek";
            case 10007:
                return "x-mac-cyrillic";
            case 10029:
                return "x-mac-centraleurroman";
            case 10081:
                return "x-mac-turkish";
            case 32769:  // Windows Latin 1, as Excel 2.x to 4 wrote it
                return "windows-1252";
            default:
                break;
        }
        if (code_page == 874 || (code_page >= 1250 && code_page <= 1258))
            return "windows-" + std::to_string(code_page);
        return "cp" + std::to_string(code_page);
    }

    Owned<UConverter, ucnv_close> converter_;
};

// Reads data that may run on from one record into its CONTINUE records.
// Where the characters of a BIFF8 string go on in the next record, that
// record begins with a fresh option byte that says whether they are one or
// two bytes wide.
class SegmentReader {
public:
    // Segment 0 is the record itself and the rest are its continuations in file order. They are
    // views into the stream.
    SegmentReader(std::string_view first, std::vector<std::string_view> rest) {
        segments_.push_back(first);
        for (auto s : rest) segments_.push_back(s);
    }

    // Not const, because it first moves past used-up segments. Without that, a position at the end
    // of one record would look like more data even when nothing follows.
    [[nodiscard]] bool at_end() {
        skip_empty();
        return segment_ == segments_.size();
    }

    // Moves to the next segment when the current one is used up, so a number built from these
    // bytes may straddle two records. No option byte is expected at such a crossing; only
    // characters() reads one.
    std::uint8_t u8() {
        skip_empty();
        if (segment_ == segments_.size()) damaged("string data cut off");
        return static_cast<std::uint8_t>(segments_[segment_][pos_++]);
    }
    std::uint16_t u16() {
        // Read in a statement of its own because the operands of | have no fixed evaluation order,
        // and each u8() advances the position.
        const std::uint16_t lo = u8();
        return static_cast<std::uint16_t>(lo | u8() << 8);
    }
    std::uint32_t u32() {
        const std::uint32_t lo = u16();
        return lo | static_cast<std::uint32_t>(u16()) << 16;
    }

    // Crosses into later segments as plain bytes, without an option byte. With 4 bytes left in a
    // segment, skipping 10 takes those 4 and then 6 from the next.
    void skip(std::uint64_t n) {
        while (n > 0) {
            skip_empty();
            if (segment_ == segments_.size()) damaged("string data cut off");
            const std::size_t step = static_cast<std::size_t>(
                std::min<std::uint64_t>(n, segments_[segment_].size() - pos_));
            pos_ += step;
            n -= step;
        }
    }

    // `count` characters, one or two bytes each as `wide` says at first and
    // as each continuation's option byte says after it.
    std::string characters(std::size_t count, bool wide) {
        std::u16string units;
        while (count > 0) {
            if (segment_ < segments_.size() && pos_ == segments_[segment_].size()) {
                ++segment_;
                pos_ = 0;
                if (segment_ == segments_.size()) damaged("string data cut off");
                wide = (u8() & string_wide) != 0;
            }
            if (segment_ == segments_.size()) damaged("string data cut off");
            const std::string_view seg = segments_[segment_];
            const std::size_t width = wide ? 2 : 1;
            const std::size_t n = std::min(count, (seg.size() - pos_) / width);
            if (n == 0) damaged("a character split between records");
            if (wide) {
                for (std::size_t i = 0; i < n; ++i)
                    units.push_back(le16(seg.data() + pos_ + 2 * i));
            } else {
                // One-byte characters are the code points U+0000 to U+00FF.
                for (std::size_t i = 0; i < n; ++i)
                    units.push_back(static_cast<unsigned char>(seg[pos_ + i]));
            }
            pos_ += n * width;
            count -= n;
        }
        return utf8_from_utf16(units);
    }

private:
    // After the last segment it rests at segment_ == segments_.size() with pos_ 0, which the other
    // methods test as the end of the data.
    void skip_empty() {
        while (segment_ < segments_.size() && pos_ == segments_[segment_].size()) {
            ++segment_;
            pos_ = 0;
        }
    }

    std::vector<std::string_view> segments_;
    std::size_t segment_ = 0;
    std::size_t pos_ = 0;
};

// A BIFF8 string with its option byte: rich text runs and phonetic data are
// stepped over when the flags say they are there.
std::string read_unicode_string(SegmentReader& in, std::size_t count, bool with_extras) {
    const std::uint8_t flags = in.u8();
    std::uint16_t runs = 0;
    std::uint32_t ext = 0;
    if (with_extras && (flags & string_rich)) runs = in.u16();
    if (with_extras && (flags & string_phonetic)) ext = in.u32();
    std::string text = in.characters(count, (flags & string_wide) != 0);
    in.skip(std::uint64_t{runs} * rich_run_bytes + ext);
    return text;
}

std::vector<std::string> read_shared_strings(std::string_view sst,
                                             std::vector<std::string_view> continuations) {
    SegmentReader in(sst, std::move(continuations));
    // The value is not needed, but reading it moves on to the count of unique strings.
    in.u32();  // total references
    const std::uint32_t unique = in.u32();
    std::vector<std::string> strings;
    // The declared count is not trusted for the allocation.
    strings.reserve(std::min<std::size_t>(unique, sst.size()));
    // Data that ends between two strings ends the table early, with fewer strings than declared;
    // data that ends inside a string throws. The index check in read_sheet therefore uses the
    // number actually read.
    for (std::uint32_t i = 0; i < unique && !in.at_end(); ++i) {
        const std::uint16_t count = in.u16();
        strings.push_back(read_unicode_string(in, count, true));
    }
    return strings;
}

double rk_value(std::uint32_t rk) {
    double v;
    if (rk & rk_integer) {
        v = static_cast<double>(static_cast<std::int32_t>(rk) >> 2);
    } else {
        const std::uint64_t bits = static_cast<std::uint64_t>(rk & rk_value_bits) << 32;
        std::memcpy(&v, &bits, sizeof v);
    }
    return (rk & rk_divided_by_100) ? v / 100 : v;
}

struct SheetEntry {
    std::uint32_t offset;
    std::uint8_t type;
    std::string name;
};

class WorkbookParser {
public:
    explicit WorkbookParser(std::string_view stream) : stream_(stream) {}

    BiffWorkbook parse() {
        read_globals();
        // Entries that share an offset name one sheet. Its first entry is
        // searched first and answers for all, so the sheet is read once: a
        // small stream of many such entries would otherwise cost gigabytes.
        std::unordered_set<std::uint32_t> read_offsets;
        for (const SheetEntry& entry : sheet_entries_) {
            if (entry.type != sheet_type_worksheet) continue;  // chart, macro or module sheet
            if (!read_offsets.insert(entry.offset).second) continue;
            BiffSheet sheet;
            sheet.name = entry.name;
            read_sheet(entry, sheet);
            book_.sheets.push_back(std::move(sheet));
        }
        return std::move(book_);
    }

private:
    void read_globals() {
        RecordReader reader(stream_, 0);
        auto bof = reader.next();
        if (!bof || bof->type != rt_bof) {
            if (bof && (bof->type == rt_bof_biff2 || bof->type == rt_bof_biff3 ||
                        bof->type == rt_bof_biff4))
                throw std::runtime_error("unsupported BIFF version (Excel 2 to 4)");
            damaged("no BOF record at the start");
        }
        const RecordData bof_data(bof->type, bof->data);
        const std::uint16_t version = bof_data.u16(0);
        if (version == biff8_version) {
            biff8_ = true;
        } else if (version != biff5_version) {
            throw std::runtime_error("unsupported BIFF version " + hex16(version));
        }
        if (bof_data.u16(2) != bof_globals)
            damaged("the stream does not begin with the workbook globals");

        std::uint16_t code_page = default_code_page;
        std::vector<std::pair<std::uint32_t, RecordData>> raw_sheets;
        bool ended = false;
        while (auto r = reader.next()) {
            const RecordData data(r->type, r->data);
            if (r->type == rt_eof) {
                ended = true;
                break;
            }
            switch (r->type) {
                case rt_filepass:
                    throw std::runtime_error("encrypted workbook");
                case rt_codepage:
                    code_page = data.u16(0);
                    break;
                case rt_boundsheet:
                    raw_sheets.emplace_back(data.u32(0), data);
                    break;
                case rt_sst:
                    if (biff8_)
                        book_.strings = read_shared_strings(r->data, reader.continuations());
                    break;
                default:
                    break;
            }
        }
        if (!ended) damaged("the workbook globals end without an EOF record");
        // BIFF8 texts are Unicode; only BIFF5/7 byte strings need the code page.
        if (!biff8_) code_page_.emplace(code_page);
        shared_count_ = book_.strings.size();

        for (const auto& [offset, data] : raw_sheets) {
            SheetEntry entry{offset, data.u8(boundsheet_type), {}};
            const std::uint8_t name_length = data.u8(boundsheet_name_length);
            if (biff8_) {
                SegmentReader in(
                    data.bytes().substr(std::min<std::size_t>(boundsheet_name, data.size())), {});
                entry.name = read_unicode_string(in, name_length, false);
            } else {
                entry.name = code_page_->decode(data.span(boundsheet_name, name_length));
            }
            sheet_entries_.push_back(std::move(entry));
        }
    }

    // A label's text: BIFF8 Unicode string or BIFF5 byte string, with the
    // character count at `at`; CONTINUE records may carry the rest.
    std::string label_text(const RecordData& data, std::size_t at,
                           std::vector<std::string_view> continuations = {}) {
        const std::uint16_t count = data.u16(at);
        if (!biff8_) return code_page_->decode(data.span(at + 2, count));
        // Reading the count has already shown that at + 2 is within the data, so this substr
        // cannot throw.
        SegmentReader in(data.bytes().substr(at + 2), std::move(continuations));
        return read_unicode_string(in, count, false);
    }

    // Appends without looking for an equal text. With 3 shared strings, the first such text gets
    // index 3.
    BiffValue text_value(std::string text) {
        book_.strings.push_back(std::move(text));
        return BiffValue{BiffValue::Kind::text, 0,
                         static_cast<std::uint32_t>(book_.strings.size() - 1), 0};
    }

    static BiffValue number_value(double v) { return BiffValue{BiffValue::Kind::number, 0, 0, v}; }

    void read_sheet(const SheetEntry& entry, BiffSheet& sheet) {
        if (entry.offset >= stream_.size())
            damaged("sheet \"" + entry.name + "\" starts outside the stream");
        RecordReader reader(stream_, entry.offset);
        auto bof = reader.next();
        if (!bof || bof->type != rt_bof) damaged("sheet \"" + entry.name + "\" has no BOF record");

        auto& cells = sheet.cells;
        const auto add = [&](const RecordData& d, BiffValue v) {
            cells.push_back(BiffCell{d.u16(0), d.u16(2), v});
        };
        // A formula with a text result: its text is in the STRING record
        // that follows it.
        constexpr std::size_t none = SIZE_MAX;
        std::size_t pending_string = none;
        int depth = 1;  // embedded charts nest their own BOF ... EOF
        while (auto r = reader.next()) {
            const RecordData d(r->type, r->data);
            if (r->type == rt_bof) {
                ++depth;
                continue;
            }
            if (r->type == rt_eof) {
                if (--depth == 0) break;
                continue;
            }
            if (depth != 1) continue;
            switch (r->type) {
                case rt_labelsst: {
                    const std::uint32_t index = d.u32(cell_header);
                    if (index >= shared_count_) damaged("shared string index out of range");
                    add(d, BiffValue{BiffValue::Kind::text, 0, index, 0});
                    break;
                }
                case rt_label:
                case rt_rstring:
                    add(d, text_value(label_text(d, cell_header, reader.continuations())));
                    break;
                case rt_number:
                    add(d, number_value(d.f64(cell_header)));
                    break;
                case rt_rk:
                    add(d, number_value(rk_value(d.u32(cell_header))));
                    break;
                case rt_mulrk: {
                    const std::uint16_t row = d.u16(0);
                    const std::uint16_t first = d.u16(2);
                    // The last column's index closes the record.
                    constexpr std::size_t fixed = mulrk_header + 2;
                    const std::size_t count =
                        d.size() < fixed ? 0 : (d.size() - fixed) / mulrk_entry;
                    for (std::size_t i = 0; i < count && first + i <= 0xFFFF; ++i) {
                        const std::size_t rk = mulrk_header + mulrk_entry * i + mulrk_entry_rk;
                        cells.push_back(BiffCell{row, static_cast<std::uint16_t>(first + i),
                                                 number_value(rk_value(d.u32(rk)))});
                    }
                    break;
                }
                case rt_boolerr: {
                    const bool is_error = d.u8(boolerr_is_error) != 0;
                    add(d, BiffValue{is_error ? BiffValue::Kind::error : BiffValue::Kind::boolean,
                                     d.u8(cell_header), 0, 0});
                    break;
                }
                case rt_formula: {
                    pending_string = none;
                    if (d.u16(formula_result_marker) != formula_not_a_number) {
                        add(d, number_value(d.f64(cell_header)));
                        break;
                    }
                    switch (d.u8(cell_header)) {
                        case formula_text:
                            add(d, BiffValue{});
                            pending_string = cells.size() - 1;
                            break;
                        case formula_boolean:
                            add(d, BiffValue{BiffValue::Kind::boolean, d.u8(formula_result_value),
                                             0, 0});
                            break;
                        case formula_error:
                            add(d, BiffValue{BiffValue::Kind::error, d.u8(formula_result_value), 0,
                                             0});
                            break;
                        default:  // the empty text
                            add(d, BiffValue{});
                            break;
                    }
                    break;
                }
                case rt_string:
                    if (pending_string != none) {
                        cells[pending_string].value =
                            text_value(label_text(d, 0, reader.continuations()));
                        pending_string = none;
                    }
                    break;
                default:
                    break;
            }
        }
        if (depth != 0) damaged("sheet \"" + entry.name + "\" ends without an EOF record");
        order_cells(cells);
    }

    // Row by row, left to right; of two records for one cell the later wins.
    static void order_cells(std::vector<BiffCell>& cells) {
        const auto before = [](const BiffCell& a, const BiffCell& b) {
            return a.row != b.row ? a.row < b.row : a.col < b.col;
        };
        // Strict, so two records for one cell also count as out of order. A sheet already in order
        // skips the sort and the second vector.
        const auto strictly_ordered = [&] {
            for (std::size_t i = 1; i < cells.size(); ++i) {
                if (!before(cells[i - 1], cells[i])) return false;
            }
            return true;
        };
        if (strictly_ordered()) return;
        // Must be stable: records for the same cell have to stay in file order for the later one
        // to win.
        std::stable_sort(cells.begin(), cells.end(), before);
        std::vector<BiffCell> unique;
        unique.reserve(cells.size());
        for (const BiffCell& c : cells) {
            // In sorted cells, not being before means being the same cell. (2,1)=5, (1,0)=7,
            // (2,1)=9 sorts to (1,0)=7, (2,1)=5, (2,1)=9, and the 9 then replaces the 5.
            if (!unique.empty() && !before(unique.back(), c)) {
                unique.back() = c;
            } else {
                unique.push_back(c);
            }
        }
        cells = std::move(unique);
    }

    std::string_view stream_;
    bool biff8_ = false;
    // Filled only for BIFF5/7, so code must check biff8_ before using it.
    std::optional<CodePage> code_page_;
    std::vector<SheetEntry> sheet_entries_;
    std::size_t shared_count_ = 0;
    BiffWorkbook book_;
};

}  // namespace

BiffWorkbook parse_biff_workbook(std::string_view stream) { return WorkbookParser(stream).parse(); }

}  // namespace lexavo
