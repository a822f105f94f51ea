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
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "encoding_tables.h"
#include "lexavo/handle.h"
#include "lexavo/text.h"

namespace lexavo {
namespace {

using Converter = Owned<UConverter, ucnv_close>;

constexpr std::string_view utf8_signature = "\xEF\xBB\xBF";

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
            if (!codec.canonical.starts_with("UTF-") && !codec.canonical.starts_with("gb18030")) {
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
bool is_low_surrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

char32_t pair_code_point(char16_t high, char16_t low) {
    return 0x10000 + ((char32_t{high} - 0xD800) << 10) + (char32_t{low} - 0xDC00);
}

class Utf16ToUtf8 {
public:
    void append(std::string& out, const UChar* begin, const UChar* end) {
        const std::size_t old_size = out.size();
        // At most three bytes for each unit, four for a pair.
        out.resize(old_size + 3 * static_cast<std::size_t>(end - begin) + 3);
        char* to = out.data() + old_size;
        const UChar* p = begin;
        // What the last call left: the first unit of a pair, or a CR.
        if (p < end && pending_high_ != 0) {
            const char16_t high = pending_high_;
            pending_high_ = 0;
            if (is_low_surrogate(*p)) {
                to = put_utf8_form(to, pair_code_point(high, *p++));
            } else {
                to = put_utf8_form(to, 0xFFFD);
            }
        }
        if (p < end && after_cr_) {
            after_cr_ = false;
            if (*p == '\n') ++p;
        }
        for (; p < end; ++p) {
            const char16_t u = *p;
            if (u < 0x80) {
                if (u != '\r') {
                    *to++ = static_cast<char>(u);
                    continue;
                }
                *to++ = '\n';
                if (p + 1 == end) {
                    after_cr_ = true;
                } else if (p[1] == '\n') {
                    ++p;
                }
            } else if (u < 0xD800 || u > 0xDFFF) {
                to = put_utf8_form(to, u);
            } else if (u > 0xDBFF) {
                to = put_utf8_form(to, 0xFFFD);  // the second unit of a pair, alone
            } else if (p + 1 == end) {
                pending_high_ = u;
            } else if (is_low_surrogate(p[1])) {
                to = put_utf8_form(to, pair_code_point(u, p[1]));
                ++p;
            } else {
                to = put_utf8_form(to, 0xFFFD);
            }
        }
        out.resize(static_cast<std::size_t>(to - out.data()));
    }
    void finish(std::string& out) {
        if (pending_high_) append_utf8(out, 0xFFFD);
        pending_high_ = 0;
    }
    // Whether the text so far ends in a CR (turned into LF already).
    bool& after_cr() { return after_cr_; }

private:
    char16_t pending_high_ = 0;
    bool after_cr_ = false;
};

[[noreturn]] void throw_decode_error(std::string_view encoding, std::uint64_t offset,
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

// Appends the bytes with CR LF and lone CR turned into LF; `after_cr` says
// whether the text before them ended in a CR.
void append_with_newlines(std::string& out, std::string_view text, bool& after_cr) {
    std::size_t i = 0;
    if (after_cr && !text.empty() && text[0] == '\n') i = 1;
    after_cr = false;
    while (i < text.size()) {
        const std::size_t cr = text.find('\r', i);
        if (cr == std::string_view::npos) {
            out.append(text.substr(i));
            return;
        }
        out.append(text.substr(i, cr - i));
        out += '\n';
        i = cr + 1;
        if (i == text.size()) {
            after_cr = true;
        } else if (text[i] == '\n') {
            ++i;
        }
    }
}

// Decodes the bytes at `offset` of the content through the table, CR LF and
// lone CR into LF on the way.
void decode_with_table(std::string_view bytes, std::uint64_t offset, const Codec& codec,
                       std::string_view encoding, bool& after_cr, std::string& out) {
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    // The size of the text (CR LF counted as two), and the first undefined
    // byte before anything is written.
    std::size_t size = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char one = codec.utf8_size[in[i]];
        if (one == 0) throw_decode_error(encoding, offset + i, "undefined byte " + hex_byte(in[i]));
        size += one;
    }
    out.reserve(out.size() + size);
    char buffer[1 << 14];
    char* to = buffer;
    const auto one_byte = [&](std::size_t& i) {
        const unsigned char b = in[i++];
        if (codec.table[b] == U'\r') {
            *to++ = '\n';
            if (i == n) {
                after_cr = true;
            } else if (codec.table[in[i]] == U'\n') {
                ++i;
            }
            return;
        }
        std::memcpy(to, codec.utf8[b].data(), 4);
        to += codec.utf8_size[b];
    };
    std::size_t i = 0;
    // The LF of a CR LF pair that crosses the start of these bytes.
    if (after_cr && n > 0 && codec.table[in[0]] == U'\n') i = 1;
    after_cr = false;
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
}

// ICU's HZ converter drops, without a failure, an escape ("~") or the first
// byte of a GB character that the content ends in. Bytes that it decoded
// follow its rules, so only the state at the end needs tracking: "~" and the
// byte after it are an escape in either mode ("~{" enters GB mode, "~}"
// leaves it), and in GB mode any other byte starts a character of two bytes.
class HzEnding {
public:
    void feed(std::string_view bytes, std::uint64_t offset) {
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            const char b = bytes[i];
            switch (open_) {
                case Open::escape:
                    if (b == '{') gb_ = true;
                    if (b == '}') gb_ = false;
                    open_ = Open::none;
                    break;
                case Open::character:
                    open_ = Open::none;
                    break;
                case Open::none:
                    if (b == '~' || gb_) {
                        open_ = b == '~' ? Open::escape : Open::character;
                        open_at_ = offset + i;
                    }
                    break;
            }
        }
    }
    void finish(std::string_view encoding) const {
        if (open_ == Open::escape) {
            throw_decode_error(encoding, open_at_, "the content ends inside an escape sequence");
        }
        if (open_ == Open::character) {
            throw_decode_error(encoding, open_at_, "the content ends inside a character");
        }
    }

private:
    enum class Open { none, escape, character };
    Open open_ = Open::none;
    bool gb_ = false;
    std::uint64_t open_at_ = 0;
};

// Decodes through an ICU converter, block by block, CR LF and lone CR into
// LF on the way.
class IcuDecoder {
public:
    IcuDecoder(const Codec& codec, std::string_view encoding)
        : codec_(codec), encoding_(encoding), cnv_(open_converter(codec.icu_name)) {
        if (!cnv_) throw UnsupportedEncoding("unknown encoding: " + std::string(encoding));
    }

    // Decodes the next bytes of the content; `flush` at its end.
    void decode(std::string_view bytes, bool flush, std::string& out) {
        const char* source = bytes.data();
        const char* const source_end = bytes.data() + bytes.size();
        UChar buffer[1 << 14];
        int32_t offsets[1 << 14];
        for (;;) {
            UChar* target = buffer;
            const std::uint64_t call_at =
                offset_ + static_cast<std::uint64_t>(source - bytes.data());
            // A unit without an offset belongs to a character begun before
            // this call: one whose bytes wait in the converter, or one whose
            // units did not all fit into the buffer.
            UErrorCode pending_status = U_ZERO_ERROR;
            const int32_t pending = ucnv_toUCountPending(cnv_.get(), &pending_status);
            const std::uint64_t carried_at =
                pending > 0 ? call_at - static_cast<std::uint64_t>(pending) : last_unit_at_;
            UErrorCode status = U_ZERO_ERROR;
            ucnv_toUnicode(cnv_.get(), &target, buffer + std::size(buffer), &source, source_end,
                           codec_.refuse_c1_and_private_use ? offsets : nullptr, flush, &status);
            const auto unit_at = [&](const UChar* p) {
                const int32_t in_call = offsets[p - buffer];
                return in_call < 0 ? carried_at : call_at + static_cast<std::uint64_t>(in_call);
            };
            const bool each_unit = codec_.rotated_controls || codec_.refuse_c1_and_private_use;
            for (UChar* p = buffer; each_unit && p < target; ++p) {
                if (codec_.rotated_controls) *p = unrotated(*p);
                if (codec_.refuse_c1_and_private_use && is_c1_or_private_use(*p)) {
                    const std::uint64_t at = unit_at(p);
                    throw_decode_error(encoding_, at,
                                       "undefined byte " + hex_byte(byte_at(bytes, at)));
                }
            }
            if (codec_.refuse_c1_and_private_use && target > buffer) {
                last_unit_at_ = unit_at(target - 1);
            }
            utf8_.append(out, buffer, target);
            if (status == U_BUFFER_OVERFLOW_ERROR) continue;
            if (U_FAILURE(status)) {
                char invalid[32];
                int8_t invalid_len = sizeof invalid;
                UErrorCode ignored = U_ZERO_ERROR;
                ucnv_getInvalidChars(cnv_.get(), invalid, &invalid_len, &ignored);
                const std::uint64_t at = offset_ +
                                         static_cast<std::uint64_t>(source - bytes.data()) -
                                         static_cast<std::uint64_t>(invalid_len);
                if (status == U_TRUNCATED_CHAR_FOUND) {
                    throw_decode_error(encoding_, at, "the content ends inside a character");
                }
                throw_decode_error(
                    encoding_, at,
                    (status == U_INVALID_CHAR_FOUND ? "undefined byte " : "invalid byte ") +
                        hex_byte(static_cast<unsigned char>(invalid[0])));
            }
            break;
        }
        if (codec_.hz) hz_.feed(bytes, offset_);
        offset_ += bytes.size();
        const std::size_t keep = std::min(bytes.size(), sizeof tail_);
        if (keep > 0) {
            std::memmove(tail_, tail_ + keep, sizeof tail_ - keep);
            bytes.substr(bytes.size() - keep).copy(tail_ + sizeof tail_ - keep, keep);
        }
        if (flush) {
            utf8_.finish(out);
            if (codec_.hz) hz_.finish(encoding_);
        }
    }

    // Where the content is at: its offset and whether it ends in a CR.
    void start_at(std::uint64_t offset, bool after_cr) {
        offset_ = offset;
        utf8_.after_cr() = after_cr;
    }

private:
    // The byte at `at`: in these bytes, or in the last few before them.
    unsigned char byte_at(std::string_view bytes, std::uint64_t at) const {
        if (at >= offset_) return static_cast<unsigned char>(bytes[at - offset_]);
        const std::uint64_t back = offset_ - at;
        return back <= sizeof tail_ ? static_cast<unsigned char>(tail_[sizeof tail_ - back]) : 0;
    }

    const Codec& codec_;
    std::string encoding_;
    Converter cnv_;
    Utf16ToUtf8 utf8_;
    HzEnding hz_;
    std::uint64_t offset_ = 0;        // of the next byte in the content
    std::uint64_t last_unit_at_ = 0;  // the offset of the last unit written
    char tail_[16]{};                 // the last bytes before offset_
};

std::size_t utf8_sequence_length(unsigned char lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 1;
}

// The length of the bytes without a sequence at their end that is cut off
// (and may go on in the next block).
std::size_t without_cut_sequence(std::string_view bytes) {
    std::size_t i = bytes.size();
    for (int k = 0; k < 3 && i > 0 && (static_cast<unsigned char>(bytes[i - 1]) & 0xC0) == 0x80;
         ++k) {
        --i;
    }
    if (i == 0) return bytes.size();
    const std::size_t lead = i - 1;
    return lead + utf8_sequence_length(static_cast<unsigned char>(bytes[lead])) > bytes.size()
               ? lead
               : bytes.size();
}

// Checks that a content given in blocks is valid UTF-8, and hands on each
// block's whole characters; a character cut by the end of a block is kept
// until the next one completes it.
class Utf8Blocks {
public:
    // Calls `whole(text, offset)` with the valid characters of the block, in
    // order; returns false, with `rest` the bytes from the first that
    // cannot be handed on (a character begun in an earlier block included)
    // and `rest_at` their offset, once something is invalid.
    template <typename Whole>
    bool feed(std::string_view block, Whole&& whole, std::string& rest, std::uint64_t& rest_at) {
        if (!cut_.empty()) {
            const std::size_t want =
                utf8_sequence_length(static_cast<unsigned char>(cut_[0])) - cut_.size();
            const std::size_t take = std::min(want, block.size());
            cut_.append(block.substr(0, take));
            block.remove_prefix(take);
            offset_ += take;
            if (take < want) return true;
            if (!is_valid_utf8(cut_)) {
                rest = cut_;
                rest.append(block);
                rest_at = offset_ - cut_.size();
                return false;
            }
            whole(std::string_view(cut_));
            cut_.clear();
        }
        const std::size_t end = without_cut_sequence(block);
        const std::string_view complete = block.substr(0, end);
        if (!is_valid_utf8(complete)) {
            rest.assign(block);
            rest_at = offset_;
            return false;
        }
        whole(complete);
        cut_.assign(block.substr(end));
        offset_ += block.size();
        return true;
    }
    // The bytes of a character cut off by the end of the content, and their
    // offset.
    [[nodiscard]] const std::string& cut() const { return cut_; }
    [[nodiscard]] std::uint64_t cut_at() const { return offset_ - cut_.size(); }

private:
    std::string cut_;           // a character begun and not yet complete
    std::uint64_t offset_ = 0;  // of the next byte given
};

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
        // The high bits, one to a byte, summed into the top byte (without a
        // call: the baseline instruction set has no population count).
        n += static_cast<std::size_t>(
            (((word & 0x8080808080808080ULL) >> 7) * 0x0101010101010101ULL) >> 56);
    }
    for (; i < bytes.size(); ++i) n += static_cast<unsigned char>(bytes[i]) >> 7;
    return n;
}

bool is_clean(unsigned char b) { return b < 0x80 && b != 0x1B && b != '~'; }

}  // namespace

// The sample is taken as the content comes: blocks of detector_block bytes
// at their offsets in the content. A block that holds a non-ASCII byte, an
// ESC or "~{" (also one whose "{" opens the next block) tells encodings
// apart; a run of such blocks is one piece of the sample, carried on to the
// first multiple of 4 bytes after it that follows four ASCII bytes other
// than ESC and "~": no character of a multi-byte encoding, no escape
// sequence and no code unit of UTF-16 or UTF-32 goes on past it, so the
// next piece does not join onto a cut character. That carrying on stops
// after detector_sample_cap bytes, so the sample stays bounded.
void DetectorSampler::feed(std::string_view bytes) {
    if (done_) return;
    buffer_.append(bytes);
    take(false);
}

std::string DetectorSampler::finish() {
    if (!done_) take(true);
    done_ = true;
    std::string().swap(buffer_);
    return std::move(sample_);
}

bool DetectorSampler::budget_left(std::size_t pending) const {
    return non_ascii_ < detector_sample_non_ascii && given_ + pending < detector_sample_cap;
}

void DetectorSampler::end_piece(std::uint64_t end) {
    given_ += static_cast<std::size_t>(end - begin_);
    at_ = (end + detector_block - 1) / detector_block * detector_block;
    step_ = Step::seek;
}

void DetectorSampler::take(bool at_end) {
    const std::string_view have = buffer_;
    const std::uint64_t available = buffer_at_ + have.size();
    const auto bytes_at = [&](std::uint64_t at, std::size_t size) {
        return have.substr(static_cast<std::size_t>(at - buffer_at_), size);
    };
    // Waits for more of the content, keeping only what the step needs.
    const auto wait = [&] {
        const std::uint64_t from = std::min(step_ == Step::clean ? clean_at_ : at_, available);
        buffer_.erase(0, static_cast<std::size_t>(from - buffer_at_));
        buffer_at_ = from;
    };
    for (;;) {
        if (step_ == Step::clean) {
            if (clean_at_ + 4 > available) {
                if (!at_end) return wait();
                // The content ends within four bytes: the piece goes to its end.
                sample_.append(bytes_at(clean_at_, 4));
                end_piece(available);
                continue;
            }
            const std::string_view group = bytes_at(clean_at_, 4);
            sample_.append(group);
            clean_at_ += 4;
            const bool clean = std::all_of(group.begin(), group.end(), [](char b) {
                return is_clean(static_cast<unsigned char>(b));
            });
            if (clean || clean_at_ - clean_from_ >= detector_sample_cap) end_piece(clean_at_);
            continue;
        }

        if (step_ == Step::seek && !budget_left(0)) break;
        if (at_ >= available) {
            if (!at_end) return wait();
            if (step_ == Step::run) end_piece(at_);  // the content ends with the run
            break;
        }
        if (step_ == Step::run && !budget_left(static_cast<std::size_t>(at_ - begin_))) {
            end_piece(at_);
            continue;
        }
        // A block and the byte after it.
        if (available < at_ + detector_block + 1 && !at_end) return wait();
        const std::string_view block = bytes_at(at_, detector_block);
        const std::size_t non_ascii = non_ascii_count(block);
        const bool tells = non_ascii > 0 || holds_escape(block) ||
                           (block.back() == '~' && at_ + block.size() < available &&
                            bytes_at(at_ + block.size(), 1) == "{");
        if (!tells) {
            if (step_ == Step::run) {
                // The run ends where a clean cut follows.
                clean_from_ = clean_at_ = at_;
                step_ = Step::clean;
            } else {
                at_ += block.size();
            }
            continue;
        }
        if (step_ == Step::seek) {
            begin_ = at_;
            step_ = Step::run;
        }
        non_ascii_ += non_ascii;
        sample_.append(block);
        at_ += block.size();
    }
    done_ = true;
    std::string().swap(buffer_);
}

std::string detector_sample(std::string_view bytes) {
    DetectorSampler sampler;
    sampler.feed(bytes);
    return sampler.finish();
}

std::optional<std::string> detector_guess(std::string_view bytes) {
    const Owned<std::remove_pointer_t<uchardet_t>, uchardet_delete> detector(uchardet_new());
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

EncodingGuesser::EncodingGuesser() : utf8_(std::make_unique<StrictDecoder>("UTF-8")) {}
EncodingGuesser::~EncodingGuesser() = default;

void EncodingGuesser::feed(std::string_view block, std::string* utf8_text) {
    if (block.empty()) return;
    empty_ = false;
    if (ascii_ && !is_ascii(block)) ascii_ = false;
    if (!escape_) {
        escape_ = holds_escape(block) || (after_tilde_ && block[0] == '{');
        after_tilde_ = block.back() == '~';
    }
    if (valid_utf8_) {
        try {
            if (utf8_text) {
                utf8_->decode(block, *utf8_text);
            } else {
                utf8_->check(block);
            }
        } catch (const DecodeError&) {
            valid_utf8_ = false;
        }
    }
    sampler_.feed(block);
}

bool EncodingGuesser::settled() const { return !ascii_ && !valid_utf8_ && sampler_.done(); }

EncodingGuess EncodingGuesser::finish() {
    if (empty_) return {};
    if (valid_utf8_) {
        try {
            utf8_->finish();
        } catch (const DecodeError&) {
            valid_utf8_ = false;
        }
    }
    // uchardet alone takes mostly-ASCII UTF-8 for a Latin code page. The
    // escape sequence encodings use no byte above 0x7F, so only all-ASCII
    // content can be one of them.
    if (ascii_) {
        if (!escape_) return {"ASCII", true};
    } else if (valid_utf8_) {
        return {"UTF-8", true};
    }
    // uchardet reads only 2 to 8 MB/s, and its answer is settled long before
    // the end of a text: it is given a sample.
    return {detector_guess(sampler_.finish()), false};
}

EncodingGuess guess_encoding(std::string_view bytes) {
    EncodingGuesser guesser;
    guesser.feed(bytes);
    return guesser.finish();
}

std::optional<std::string> detect_encoding(std::string_view bytes) {
    return guess_encoding(bytes).encoding;
}

struct StrictDecoder::State {
    explicit State(std::string_view encoding) : name(encoding), codec(codec_for(encoding)) {
        if (!codec->single_byte && codec->canonical != "UTF-8") icu.emplace(*codec, name);
    }

    std::string name;
    std::shared_ptr<const Codec> codec;
    // A UTF-8 content is taken as it is while it is valid; from its first
    // invalid byte on, ICU tells what is wrong with it.
    Utf8Blocks utf8;
    std::optional<IcuDecoder> icu;
    bool after_cr = false;
    std::uint64_t offset = 0;
    bool first = true;    // no character has been written yet
    std::string scratch;  // text that check() does not keep
};

StrictDecoder::StrictDecoder(std::string_view encoding)
    : state_(std::make_unique<State>(encoding)) {}
StrictDecoder::~StrictDecoder() = default;

void StrictDecoder::decode(std::string_view block, std::string& out) {
    State& s = *state_;
    const std::size_t old_size = out.size();
    if (s.codec->single_byte) {
        decode_with_table(block, s.offset, *s.codec, s.name, s.after_cr, out);
    } else if (s.icu) {
        s.icu->decode(block, false, out);
    } else {
        utf8_blocks(block, &out);
    }
    s.offset += block.size();
    drop_signature(out, old_size);
}

void StrictDecoder::check(std::string_view block) {
    State& s = *state_;
    if (s.codec->single_byte) {
        for (std::size_t i = 0; i < block.size(); ++i) {
            const auto b = static_cast<unsigned char>(block[i]);
            if (s.codec->utf8_size[b] == 0) {
                throw_decode_error(s.name, s.offset + i, "undefined byte " + hex_byte(b));
            }
        }
    } else if (s.icu) {
        s.scratch.clear();
        s.icu->decode(block, false, s.scratch);
    } else {
        utf8_blocks(block, nullptr);
    }
    s.offset += block.size();
    s.first = false;
}

void StrictDecoder::utf8_blocks(std::string_view block, std::string* out) {
    State& s = *state_;
    std::string rest;
    std::uint64_t rest_at = 0;
    const bool valid = s.utf8.feed(
        block,
        [&](std::string_view text) {
            if (out) append_with_newlines(*out, text, s.after_cr);
        },
        rest, rest_at);
    if (valid) return;
    s.icu.emplace(*s.codec, s.name);
    s.icu->start_at(rest_at, s.after_cr);
    s.scratch.clear();
    s.icu->decode(rest, false, out ? *out : s.scratch);
}

void StrictDecoder::drop_signature(std::string& out, std::size_t old_size) {
    State& s = *state_;
    // A byte order mark is a signature of the encoding, not text. It is one
    // character, and characters are written whole.
    if (!s.first || out.size() == old_size) return;
    s.first = false;
    if (s.codec->canonical.starts_with("UTF-") &&
        std::string_view(out).substr(old_size).starts_with(utf8_signature)) {
        out.erase(old_size, utf8_signature.size());
    }
}

void StrictDecoder::finish(std::string& out) {
    State& s = *state_;
    const std::size_t old_size = out.size();
    if (!s.codec->single_byte && !s.icu && !s.utf8.cut().empty()) {
        // The content ends inside a character: ICU says so.
        s.icu.emplace(*s.codec, s.name);
        s.icu->start_at(s.utf8.cut_at(), s.after_cr);
        s.icu->decode(s.utf8.cut(), false, out);
    }
    if (s.icu) s.icu->decode({}, true, out);
    drop_signature(out, old_size);
}

void StrictDecoder::finish() {
    State& s = *state_;
    s.scratch.clear();
    finish(s.scratch);
}

std::string decode_strict(std::string_view bytes, std::string_view encoding) {
    StrictDecoder decoder(encoding);
    std::string out;
    decoder.decode(bytes, out);
    decoder.finish(out);
    return out;
}

std::string windows_code_page_encoding(unsigned code_page) {
    return "windows-" + std::to_string(code_page);
}

}  // namespace lexavo
