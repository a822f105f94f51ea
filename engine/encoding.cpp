// SPDX-License-Identifier: AGPL-3.0-or-later
// Encoding detection (own ASCII and UTF-8 checks, then uchardet) and strict
// decoding: single-byte code pages through tables of 256 code points, the
// others through ICU converters.

#include "encoding.h"

#include <uchardet/uchardet.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "encoding_tables.h"
#include "lexavo/text.h"

namespace lexavo {
namespace {

struct ConverterCloser {
    void operator()(UConverter* c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

constexpr std::string_view utf8_signature = "\xEF\xBB\xBF";

bool starts_with(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// Names the detector gives that ICU does not know.
constexpr struct {
    const char* name;
    const char* icu_name;
} detector_aliases[] = {
    {"UHC", "windows-949"},
};

// ICU's ISO-2022-KR (version 0) reads its single bytes through a table that
// has 0x5C as the won sign and moves the controls 0x1A, 0x1C and 0x7F;
// version 1 reads them as ASCII, as the encoding defines.
constexpr std::string_view iso2022kr_version0 = "ISO_2022,locale=ko,version=0";
constexpr const char* iso2022kr_version1 = "ISO_2022,locale=ko,version=1";

// How one encoding decodes: a single-byte code page through its table, any
// other through an ICU converter opened for each content.
struct Codec {
    bool single_byte = false;
    ByteTable table{};
    bool ascii_identity = false;                  // the table maps 0x00..0x7F to themselves
    std::array<std::array<char, 4>, 256> utf8{};  // each defined byte's UTF-8 form
    std::array<unsigned char, 256> utf8_size{};

    std::string icu_name;
    std::string canonical;
    // ICU's tables give the bytes that East Asian code pages leave undefined
    // a C1 control or a private-use character (a lone 0xFF in GBK and Big5),
    // and no defined character of those code pages is either.
    bool refuse_c1_and_private_use = false;
    bool rotated_controls = false;
    bool hz = false;
};

Converter open_converter(const std::string& icu_name) {
    UErrorCode status = U_ZERO_ERROR;
    Converter cnv(ucnv_open(icu_name.c_str(), &status));
    if (U_FAILURE(status)) cnv.reset();
    if (cnv) {
        status = U_ZERO_ERROR;
        ucnv_setToUCallBack(cnv.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    }
    return cnv;
}

// What the converter makes of one byte on its own: one code point, or
// undefined_byte when it refuses the byte or wants more.
char32_t decode_one_byte(UConverter* cnv, unsigned char byte) {
    const char source = static_cast<char>(byte);
    UChar out[4];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t n = ucnv_toUChars(cnv, out, 4, &source, 1, &status);
    ucnv_reset(cnv);
    if (U_FAILURE(status) || n == 0) return undefined_byte;
    if (n == 1) return out[0];
    if (n == 2 && U16_IS_LEAD(out[0]) && U16_IS_TRAIL(out[1]))
        return U16_GET_SUPPLEMENTARY(out[0], out[1]);
    return undefined_byte;
}

Codec make_codec(const std::string& name) {
    Codec codec;
    if (const ByteTable* table = builtin_table(name)) {
        codec.single_byte = true;
        codec.table = *table;
    } else {
        codec.icu_name = name;
        for (const auto& alias : detector_aliases) {
            if (ucnv_compareNames(name.c_str(), alias.name) == 0) codec.icu_name = alias.icu_name;
        }
        Converter cnv = open_converter(codec.icu_name);
        if (!cnv) throw UnsupportedEncoding("unknown encoding: " + name);
        UErrorCode status = U_ZERO_ERROR;
        codec.canonical = ucnv_getName(cnv.get(), &status);
        if (codec.canonical == iso2022kr_version0) {
            codec.icu_name = iso2022kr_version1;
            cnv = open_converter(codec.icu_name);
            if (!cnv) throw UnsupportedEncoding("unknown encoding: " + name);
        }
        const UConverterType type = ucnv_getType(cnv.get());
        if (type == UCNV_SBCS || type == UCNV_LATIN_1 || type == UCNV_US_ASCII) {
            codec.single_byte = true;
            for (unsigned b = 0; b < 256; ++b) {
                codec.table[b] = decode_one_byte(cnv.get(), static_cast<unsigned char>(b));
            }
            mend_icu_table(codec.canonical, codec.table);
        } else {
            if (!starts_with(codec.canonical, "UTF-") && !starts_with(codec.canonical, "gb18030")) {
                codec.refuse_c1_and_private_use = true;
            }
            // ICU's Shift_JIS tables move the controls as its IBM PC tables do.
            codec.rotated_controls =
                rotates_controls(decode_one_byte(cnv.get(), 0x1A), decode_one_byte(cnv.get(), 0x1C),
                                 decode_one_byte(cnv.get(), 0x7F));
            codec.hz = codec.canonical == "HZ";
        }
    }
    if (codec.single_byte) {
        codec.ascii_identity = true;
        for (unsigned b = 0; b < 0x80; ++b) codec.ascii_identity &= codec.table[b] == b;
        for (unsigned b = 0; b < 256; ++b) {
            if (codec.table[b] == undefined_byte) continue;
            std::string form;
            append_utf8(form, codec.table[b]);
            form.copy(codec.utf8[b].data(), form.size());
            codec.utf8_size[b] = static_cast<unsigned char>(form.size());
        }
    }
    return codec;
}

// Building a table asks ICU 256 times, so each name is resolved once. The
// names come from the detector, the fallback list and the system: a small
// set.
std::shared_ptr<const Codec> codec_for(std::string_view encoding) {
    static std::mutex mutex;
    static std::map<std::string, std::shared_ptr<const Codec>, std::less<>> codecs;
    {
        std::lock_guard lock(mutex);
        if (auto it = codecs.find(encoding); it != codecs.end()) return it->second;
    }
    auto codec = std::make_shared<const Codec>(make_codec(std::string(encoding)));
    std::lock_guard lock(mutex);
    return codecs.emplace(std::string(encoding), std::move(codec)).first->second;
}

bool is_c1_or_private_use(UChar u) {
    return (u >= 0x80 && u <= 0x9F) || (u >= 0xE000 && u <= 0xF8FF);
}

// Puts the controls that a rotating table moved back in their places.
UChar unrotated(UChar u) {
    switch (u) {
        case 0x1C:
            return 0x1A;
        case 0x7F:
            return 0x1C;
        case 0x1A:
            return 0x7F;
        default:
            return u;
    }
}

// Turns the converter's UTF-16 into UTF-8, CR LF and lone CR into LF, chunk
// by chunk: a surrogate pair or a CR LF pair may cross the end of a chunk.
class Utf16ToUtf8 {
public:
    void append(std::string& out, const UChar* begin, const UChar* end) {
        const std::size_t old_size = out.size();
        // At most three bytes for each unit, four for a pair.
        out.resize(old_size + 3 * static_cast<std::size_t>(end - begin) + 3);
        char* to = out.data() + old_size;
        for (const UChar* p = begin; p < end; ++p) {
            const char16_t u = *p;
            if (pending_high_) {
                const char16_t high = pending_high_;
                pending_high_ = 0;
                if (u >= 0xDC00 && u <= 0xDFFF) {
                    to = put_utf8_form(to,
                                       0x10000 + ((char32_t(high) - 0xD800) << 10) + (u - 0xDC00));
                    continue;
                }
                to = put_utf8_form(to, 0xFFFD);
            }
            const bool lf_after_cr = u == '\n' && after_cr_;
            after_cr_ = u == '\r';
            if (lf_after_cr) continue;
            if (u >= 0xD800 && u <= 0xDBFF) {
                pending_high_ = u;
            } else if (u >= 0xDC00 && u <= 0xDFFF) {
                to = put_utf8_form(to, 0xFFFD);
            } else {
                to = put_utf8_form(to, u == '\r' ? '\n' : u);
            }
        }
        out.resize(static_cast<std::size_t>(to - out.data()));
    }
    void finish(std::string& out) {
        if (pending_high_) append_utf8(out, 0xFFFD);
        pending_high_ = 0;
    }

private:
    char16_t pending_high_ = 0;
    bool after_cr_ = false;
};

[[noreturn]] void throw_decode_error(std::string_view encoding, std::size_t offset,
                                     std::string_view what) {
    throw DecodeError("cannot decode as " + std::string(encoding) + ": " + std::string(what) +
                      " at byte offset " + std::to_string(offset));
}

std::string hex_byte(unsigned char b) {
    static const char* hex = "0123456789ABCDEF";
    return std::string("0x") + hex[b >> 4] + hex[b & 15];
}

bool holds_byte(std::uint64_t word, unsigned char b) {
    const std::uint64_t x = word ^ (0x0101010101010101ULL * b);
    return ((x - 0x0101010101010101ULL) & ~x & 0x8080808080808080ULL) != 0;
}

// Decodes through the table and turns CR LF and lone CR into LF on the way.
std::string decode_with_table(std::string_view bytes, const Codec& codec,
                              std::string_view encoding) {
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    // The size of the text (CR LF counted as two), and the first undefined
    // byte before anything is written.
    std::size_t size = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char one = codec.utf8_size[in[i]];
        if (one == 0) throw_decode_error(encoding, i, "undefined byte " + hex_byte(in[i]));
        size += one;
    }
    std::string out;
    out.reserve(size);
    char buffer[1 << 14];
    char* to = buffer;
    const auto one_byte = [&](std::size_t& i) {
        const unsigned char b = in[i++];
        if (codec.table[b] == U'\r') {
            *to++ = '\n';
            if (i < n && codec.table[in[i]] == U'\n') ++i;
            return;
        }
        std::memcpy(to, codec.utf8[b].data(), 4);
        to += codec.utf8_size[b];
    };
    std::size_t i = 0;
    while (i + 8 <= n) {
        // Room for eight characters of up to four bytes each.
        if (to > buffer + sizeof buffer - 32) {
            out.append(buffer, static_cast<std::size_t>(to - buffer));
            to = buffer;
        }
        std::uint64_t word;
        std::memcpy(&word, in + i, 8);
        if (codec.ascii_identity && (word & 0x8080808080808080ULL) == 0 &&
            !holds_byte(word, '\r')) {
            std::memcpy(to, &word, 8);
            to += 8;
            i += 8;
            continue;
        }
        // Eight bytes, and the LF of a CR LF pair that crosses their end.
        const std::size_t word_end = i + 8;
        while (i < word_end) one_byte(i);
    }
    out.append(buffer, static_cast<std::size_t>(to - buffer));
    to = buffer;
    while (i < n) one_byte(i);
    out.append(buffer, static_cast<std::size_t>(to - buffer));
    return out;
}

// ICU's HZ converter drops, without a failure, an escape ("~") or the first
// byte of a GB character that the content ends in. Bytes that it decoded
// follow its rules, so only the state at the end needs tracking: "~" and the byte after it are
// an escape in either mode ("~{" enters GB mode, "~}" leaves it), and in GB
// mode any other byte starts a character of two bytes.
void check_hz_ending(std::string_view bytes, std::string_view encoding) {
    bool gb = false;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '~') {
            if (i + 1 == bytes.size()) {
                throw_decode_error(encoding, i, "the content ends inside an escape sequence");
            }
            ++i;
            if (bytes[i] == '{') gb = true;
            if (bytes[i] == '}') gb = false;
        } else if (gb) {
            if (i + 1 == bytes.size()) {
                throw_decode_error(encoding, i, "the content ends inside a character");
            }
            ++i;
        }
    }
}

// Decodes through ICU and turns CR LF and lone CR into LF on the way.
std::string decode_with_icu(std::string_view bytes, const Codec& codec, std::string_view encoding) {
    Converter cnv = open_converter(codec.icu_name);
    if (!cnv) throw UnsupportedEncoding("unknown encoding: " + std::string(encoding));

    std::string out;
    out.reserve(bytes.size() + bytes.size() / 2);
    const char* source = bytes.data();
    const char* const source_end = bytes.data() + bytes.size();
    UChar buffer[1 << 14];
    int32_t offsets[1 << 14];
    Utf16ToUtf8 utf8;
    for (;;) {
        UChar* target = buffer;
        const std::size_t chunk_start = static_cast<std::size_t>(source - bytes.data());
        UErrorCode status = U_ZERO_ERROR;
        ucnv_toUnicode(cnv.get(), &target, buffer + std::size(buffer), &source, source_end,
                       codec.refuse_c1_and_private_use ? offsets : nullptr, /*flush=*/true,
                       &status);
        for (UChar* p = buffer; p < target; ++p) {
            if (codec.rotated_controls) *p = unrotated(*p);
            if (!codec.refuse_c1_and_private_use || !is_c1_or_private_use(*p)) continue;
            // A unit carried over from the previous chunk has no offset.
            const int32_t in_chunk = offsets[p - buffer];
            const std::size_t offset =
                chunk_start + static_cast<std::size_t>(in_chunk < 0 ? 0 : in_chunk);
            throw_decode_error(
                encoding, offset,
                "undefined byte " + hex_byte(static_cast<unsigned char>(bytes[offset])));
        }
        utf8.append(out, buffer, target);
        if (status == U_BUFFER_OVERFLOW_ERROR) continue;
        if (U_FAILURE(status)) {
            char invalid[32];
            int8_t invalid_len = sizeof invalid;
            UErrorCode ignored = U_ZERO_ERROR;
            ucnv_getInvalidChars(cnv.get(), invalid, &invalid_len, &ignored);
            const std::size_t offset = static_cast<std::size_t>(source - bytes.data()) -
                                       static_cast<std::size_t>(invalid_len);
            if (status == U_TRUNCATED_CHAR_FOUND) {
                throw_decode_error(encoding, offset, "the content ends inside a character");
            }
            throw_decode_error(
                encoding, offset,
                (status == U_INVALID_CHAR_FOUND ? "undefined byte " : "invalid byte ") +
                    hex_byte(static_cast<unsigned char>(bytes[offset])));
        }
        break;
    }
    utf8.finish(out);
    if (codec.hz) check_hz_ending(bytes, encoding);
    return out;
}

// ESC starts the escape sequences of ISO-2022-JP, -KR and -CN, "~{" the GB
// text of HZ. Both encodings are all ASCII.
bool holds_escape(std::string_view bytes) {
    return bytes.find('\x1B') != std::string_view::npos ||
           bytes.find("~{") != std::string_view::npos;
}

std::size_t non_ascii_count(std::string_view bytes) {
    std::size_t n = 0;
    std::size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes.data() + i, 8);
        n += static_cast<std::size_t>(std::popcount(word & 0x8080808080808080ULL));
    }
    for (; i < bytes.size(); ++i) n += static_cast<unsigned char>(bytes[i]) >> 7;
    return n;
}

// Whether the block at `at` holds anything that tells encodings apart: a
// non-ASCII byte, an ESC or "~{" (also one whose "{" opens the next block).
bool tells_encoding(std::string_view bytes, std::size_t at, std::size_t size,
                    std::size_t& non_ascii) {
    const std::string_view block = bytes.substr(at, size);
    non_ascii = non_ascii_count(block);
    if (non_ascii > 0 || holds_escape(block)) return true;
    return block.back() == '~' && at + size < bytes.size() && bytes[at + size] == '{';
}

// The first offset from `end` on, a multiple of 4, that follows four ASCII
// bytes other than ESC and "~": no character of a multi-byte encoding, no
// escape sequence and no code unit of UTF-16 or UTF-32 goes on past it, so
// what the detector is given next does not join onto a cut character.
std::size_t clean_end(std::string_view bytes, std::size_t end) {
    const auto clean = [](unsigned char b) { return b < 0x80 && b != 0x1B && b != '~'; };
    while (end + 4 <= bytes.size()) {
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + end);
        end += 4;
        if (clean(p[0]) && clean(p[1]) && clean(p[2]) && clean(p[3])) return end;
    }
    return bytes.size();
}

}  // namespace

std::string detector_sample(std::string_view bytes) {
    std::string sample;
    std::size_t given = 0;
    std::size_t non_ascii = 0;
    const auto budget_left = [&](std::size_t pending) {
        return non_ascii < detector_sample_non_ascii && given + pending < detector_sample_cap;
    };
    std::size_t at = 0;
    while (at < bytes.size() && budget_left(0)) {
        std::size_t in_block = 0;
        std::size_t size = std::min(detector_block, bytes.size() - at);
        if (!tells_encoding(bytes, at, size, in_block)) {
            at += size;
            continue;
        }
        // A run of telling blocks is given as one piece.
        const std::size_t begin = at;
        for (;;) {
            non_ascii += in_block;
            at += size;
            if (at == bytes.size() || !budget_left(at - begin)) break;
            size = std::min(detector_block, bytes.size() - at);
            if (!tells_encoding(bytes, at, size, in_block)) break;
        }
        // The piece ends where the detector stops or a clean cut follows.
        const std::size_t end = budget_left(at - begin) ? clean_end(bytes, at) : at;
        sample += bytes.substr(begin, end - begin);
        given += end - begin;
        at = (end + detector_block - 1) / detector_block * detector_block;
    }
    return sample;
}

std::optional<std::string> detector_guess(std::string_view bytes) {
    std::unique_ptr<std::remove_pointer_t<uchardet_t>, void (*)(uchardet_t)> detector(
        uchardet_new(), uchardet_delete);
    if (!detector) throw std::runtime_error("cannot create the encoding detector");
    if (uchardet_handle_data(detector.get(), bytes.data(), bytes.size()) != 0) {
        throw std::runtime_error("the encoding detector failed");
    }
    uchardet_data_end(detector.get());
    const char* name = uchardet_get_charset(detector.get());
    if (name == nullptr || *name == '\0') return std::nullopt;
    // The detector cannot tell TIS-620 from windows-874, which adds the euro
    // sign, the dashes and the curly quotes; Thai text is written in the
    // Windows code page, and its table reads every TIS-620 text the same way.
    if (std::string_view(name) == "TIS-620") return "windows-874";
    return std::string(name);
}

EncodingGuess guess_encoding(std::string_view bytes) {
    if (bytes.empty()) return {};
    // uchardet alone takes mostly-ASCII UTF-8 for a Latin code page. The
    // escape sequence encodings use no byte above 0x7F, so only all-ASCII
    // content can be one of them.
    if (is_ascii(bytes)) {
        if (!holds_escape(bytes)) return {"ASCII", true};
    } else if (is_valid_utf8(bytes)) {
        return {"UTF-8", true};
    }
    // uchardet reads only 2 to 8 MB/s, and its answer is settled long before
    // the end of a text: it is given a sample.
    return {detector_guess(detector_sample(bytes)), false};
}

std::optional<std::string> detect_encoding(std::string_view bytes) {
    return guess_encoding(bytes).encoding;
}

std::string decode_strict(std::string_view bytes, std::string_view encoding) {
    const std::shared_ptr<const Codec> codec = codec_for(encoding);
    if (codec->single_byte) return decode_with_table(bytes, *codec, encoding);
    if (codec->canonical == "UTF-8" && is_valid_utf8(bytes)) {
        return decode_valid_utf8(std::string(bytes));
    }
    std::string out = decode_with_icu(bytes, *codec, encoding);
    // A byte order mark is a signature of the encoding, not text.
    if (starts_with(codec->canonical, "UTF-") && starts_with(out, utf8_signature)) out.erase(0, 3);
    return out;
}

std::string decode_valid_utf8(std::string bytes) {
    if (starts_with(bytes, utf8_signature)) bytes.erase(0, 3);
    normalize_newlines(bytes);
    return bytes;
}

std::string windows_code_page_encoding(unsigned code_page) {
    return "windows-" + std::to_string(code_page);
}

}  // namespace lexavo
