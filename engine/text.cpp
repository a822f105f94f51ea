// SPDX-License-Identifier: AGPL-3.0-or-later
// Lower case through ICU's full mapping; white space and UTF-8 by hand, since
// the program's white-space set is its own and the hot paths are byte loops.

#include "lexavo/text.h"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/stringpiece.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>

#include "lexavo/ascii.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lexavo {
namespace {

// Decodes the code point starting at `i`; returns its length, 0 when the
// bytes there are not well-formed UTF-8.
std::size_t decode_at(std::string_view s, std::size_t i, char32_t& c) {
    // Going through unsigned char matters: where char is signed, a byte such as 0xC3 would be
    // negative and fail the range tests below.
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        c = b0;
        return 1;
    }
    std::size_t len;
    char32_t min;
    // Leads 0xC0 and 0xC1 could only start overlong forms, 0x80 to 0xBF are continuation bytes,
    // and 0xF5 upward would pass U+10FFFF, so they all reach the final else.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2, min = 0x80, c = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3, min = 0x800, c = b0 & 0x0F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4, min = 0x10000, c = b0 & 0x07;
    } else {
        return 0;
    }
    // Must come before the loop, which reads s[i + k] without a bounds check of its own.
    if (i + len > s.size()) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        c = (c << 6) | (b & 0x3F);
    }
    // Comparing with min rejects overlong forms: E0 80 80 decodes to 0, below 0x800. Callers must
    // test for length 0 before using c, which may hold a partial value by then.
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
    return len;
}

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

}  // namespace

namespace {

constexpr std::uint64_t every_byte(unsigned char b) { return 0x0101010101010101ULL * b; }

bool ascii_word(std::uint64_t word) { return (word & every_byte(0x80)) == 0; }

// The high bit of each byte of an all-ASCII word that is a capital letter.
std::uint64_t capitals(std::uint64_t word) {
    const std::uint64_t at_least_a = word + every_byte(0x80 - 'A');
    const std::uint64_t above_z = word + every_byte(0x7F - 'Z');
    return (at_least_a ^ above_z) & every_byte(0x80);
}

// The end of the run of ASCII bytes that starts at `i`.
std::size_t ascii_run_end(std::string_view s, std::size_t i) {
    for (; i + 8 <= s.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, s.data() + i, 8);
        if (!ascii_word(word)) break;
    }
    while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80) ++i;
    return i;
}

}  // namespace

bool is_ascii(std::string_view bytes) { return ascii_run_end(bytes, 0) == bytes.size(); }

namespace {

// An ASCII character that is neither cased (a letter) nor case-ignorable.
// The lower case of a capital sigma depends on the nearest characters
// around it that are not case-ignorable, so its context ends at one of these.
bool ends_context(unsigned char b) {
    return b < 0x80 && !is_ascii_letter(static_cast<char>(b)) &&
           !is_case_ignorable_ascii(static_cast<char>(b));
}

// ASCII gaps that hold this many aligned words of eight ASCII bytes (some 64
// bytes) between non-ASCII text are lowered by hand; shorter ones go to ICU
// with the text around them.
constexpr std::size_t long_ascii_words = 8;
// About the most given to ICU in one call, to bound its output buffer.
constexpr std::size_t icu_piece = 1 << 16;

// The first character from `i` on that ends the context, or npos.
std::size_t next_context_end(std::string_view s, std::size_t i) {
    for (; i < s.size(); ++i) {
        if (ends_context(static_cast<unsigned char>(s[i]))) return i;
    }
    return std::string_view::npos;
}

// Where the piece for ICU that starts with the non-ASCII byte at `begin`
// ends: after the first character that ends the context in a long ASCII
// gap, in any gap once the piece is icu_piece long, or at the end of the
// text.
std::size_t icu_piece_end(std::string_view s, std::size_t begin) {
    std::size_t ascii_words = 0;
    for (std::size_t w = (begin + 8) & ~std::size_t{7}; w + 8 <= s.size(); w += 8) {
        std::uint64_t word;
        std::memcpy(&word, s.data() + w, 8);
        if (!ascii_word(word)) {
            ascii_words = 0;
            if (w - begin < icu_piece) continue;
            const std::size_t k = next_context_end(s, w);
            return k == std::string_view::npos ? s.size() : k + 1;
        }
        if (++ascii_words < long_ascii_words) continue;
        std::size_t gap = w - 8 * (long_ascii_words - 1);
        while (static_cast<unsigned char>(s[gap - 1]) < 0x80) --gap;
        const std::size_t gap_end = ascii_run_end(s, gap);
        for (std::size_t k = gap; k < gap_end; ++k) {
            if (ends_context(static_cast<unsigned char>(s[k]))) return k + 1;
        }
        // A gap of letters and case-ignorable characters only: go on past it.
        ascii_words = 0;
        w = (gap_end & ~std::size_t{7}) - 8;
    }
    return s.size();
}

void icu_lower(std::string_view piece, std::string& out) {
    out.clear();
    icu::StringByteSink<std::string> sink(&out, static_cast<int32_t>(piece.size()));
    UErrorCode status = U_ZERO_ERROR;
    // "" is the root locale: no Turkish or Lithuanian special cases.
    icu::CaseMap::utf8ToLower("", 0,
                              icu::StringPiece(piece.data(), static_cast<int32_t>(piece.size())),
                              sink, nullptr, status);
    if (U_FAILURE(status)) {
        throw std::runtime_error(std::string("lower-case mapping failed: ") + u_errorName(status));
    }
}

// The lower case of one character by ICU's full mapping, for every character
// whose lower case does not depend on the characters around it: its bytes,
// or `size` 0 when it is its own lower case. `size` is `by_icu` for the
// others, the capital sigma alone in the root locale.
struct LoweredChar {
    unsigned char size;
    char bytes[7];
};
constexpr unsigned char by_icu = 0xFF;
constexpr char32_t capital_sigma = 0x03A3;
using LowerBlock = std::array<LoweredChar, 64>;

LowerBlock make_lower_block(char32_t first) {
    LowerBlock block{};
    std::string one;
    std::string out;
    for (char32_t k = 0; k < block.size(); ++k) {
        const char32_t c = first + k;
        if (c >= 0xD800 && c <= 0xDFFF) continue;  // never in well-formed text
        LoweredChar& entry = block[k];
        if (c == capital_sigma) {
            entry.size = by_icu;
            continue;
        }
        one.clear();
        append_utf8(one, c);
        icu_lower(one, out);
        if (out == one) continue;
        if (out.size() > sizeof entry.bytes) {
            entry.size = by_icu;
            continue;
        }
        entry.size = static_cast<unsigned char>(out.size());
        out.copy(entry.bytes, out.size());
    }
    return block;
}

// Blocks of 64 characters, each made when text first holds one of them:
// ICU, called once for each character, then lowers none of them again.
std::atomic<const LowerBlock*> lower_blocks[0x110000 / 64];

[[gnu::noinline]] const LowerBlock& make_lower_block_of(char32_t c) {
    std::atomic<const LowerBlock*>& slot = lower_blocks[c / 64];
    auto made = std::make_unique<LowerBlock>(make_lower_block(c & ~char32_t{63}));
    const LowerBlock* block = nullptr;
    if (slot.compare_exchange_strong(block, made.get(), std::memory_order_acq_rel,
                                     std::memory_order_acquire)) {
        block = made.release();  // kept for the life of the program
    }
    return *block;
}

inline const LoweredChar& lowered_char(char32_t c) {
    const LowerBlock* block = lower_blocks[c / 64].load(std::memory_order_acquire);
    return (block != nullptr ? *block : make_lower_block_of(c))[c % 64];
}

// Writes the lower case of s[begin, end), which holds no capital sigma, into
// `out`, a character at a time from the blocks, and tells whether it differs.
// Returns where it stopped: `end`, or the first character that only ICU can
// lower (one not well-formed, say), before which `out` ends.
std::size_t lower_by_blocks(std::string_view s, std::size_t begin, std::size_t end,
                            std::string& out, bool& changed) {
    // `out` keeps room for the rest of the text as it is and eight bytes
    // more; only a lower case longer than its character takes more.
    out.resize(end - begin + 8);
    char* w = out.data();
    const char* p = s.data() + begin;
    const char* const e = s.data() + end;
    bool any = false;
    while (p < e) {
        if (e - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            if (ascii_word(word)) {
                const std::uint64_t caps = capitals(word);
                any |= caps != 0;
                word |= caps >> 2;
                std::memcpy(w, &word, 8);
                p += 8;
                w += 8;
                continue;
            }
        }
        const auto b0 = static_cast<unsigned char>(*p);
        if (b0 < 0x80) {
            const char lower = ascii_lower(static_cast<char>(b0));
            any |= lower != *p;
            *w++ = lower;
            ++p;
            continue;
        }
        char32_t c;
        std::size_t size;
        const auto b1 = static_cast<unsigned char>(e - p >= 2 ? p[1] : 0);
        if (b0 >= 0xC2 && b0 <= 0xDF && is_continuation(b1)) {
            c = (char32_t{b0} & 0x1F) << 6 | (b1 & 0x3F);
            size = 2;
        } else if (b0 >= 0xE1 && b0 <= 0xEC && is_continuation(b1) && e - p >= 3 &&
                   is_continuation(static_cast<unsigned char>(p[2]))) {
            // Three bytes with a lead that needs no check for overlong forms
            // or surrogates: most of East Asian text.
            c = (char32_t{b0} & 0x0F) << 12 | char32_t{b1 & 0x3Fu} << 6 |
                (static_cast<unsigned char>(p[2]) & 0x3F);
            size = 3;
        } else {
            size = decode_at(s.substr(0, end), static_cast<std::size_t>(p - s.data()), c);
            if (size == 0) break;
        }
        const LoweredChar& entry = lowered_char(c);
        if (entry.size == by_icu) break;
        if (entry.size == 0) {
            w[0] = p[0];
            w[1] = p[1];
            if (size > 2) w[2] = p[2];
            if (size > 3) w[3] = p[3];
            w += size;
        } else {
            const std::size_t at = static_cast<std::size_t>(w - out.data());
            const std::size_t need = static_cast<std::size_t>(e - p) + 8 + entry.size;
            if (entry.size > size && out.size() - at < need) {
                out.resize(out.size() + (out.size() >> 3) + need);
                w = out.data() + at;
            }
            std::memcpy(w, entry.bytes, sizeof entry.bytes);
            w += entry.size;
            any = true;
        }
        p += size;
    }
    out.resize(static_cast<std::size_t>(w - out.data()));
    changed = any;
    return static_cast<std::size_t>(p - s.data());
}

// Walks the text once and tells `sink` which stretches lowering leaves as
// they are, `sink.same(begin, end)`, and what it makes of the others,
// `sink.changed(begin, end, lowered)`, in order. ASCII is lowered by hand,
// eight bytes at a time; every other character by ICU's full mapping, in
// pieces that end after a character that ends the context of a capital
// sigma, and that ICU is given together with the ASCII characters before
// them back to the nearest that is not case-ignorable: so each piece lowers
// as it does inside the whole text.
template <typename Sink>
void lower_pieces(std::string_view s, Sink& sink) {
    std::string icu_out;
    std::size_t same_from = 0;  // the start of what is not yet told
    const auto tell_changed = [&](std::size_t begin, std::size_t end, std::string_view lowered) {
        if (same_from < begin) sink.same(same_from, begin);
        sink.changed(begin, end, lowered);
        same_from = end;
    };
    // The end of the last piece given to ICU: s[piece_end - 1] ends a context.
    std::size_t piece_end = 0;
    std::size_t i = 0;
    while (i < s.size()) {
        for (; i + 8 <= s.size(); i += 8) {
            std::uint64_t word;
            std::memcpy(&word, s.data() + i, 8);
            if (!ascii_word(word)) break;
            const std::uint64_t caps = capitals(word);
            if (caps == 0) continue;
            word |= caps >> 2;  // 0x80 >> 2 is the bit between 'A' and 'a'
            char lowered[8];
            std::memcpy(lowered, &word, 8);
            tell_changed(i, i + 8, std::string_view(lowered, 8));
        }
        for (; i < s.size() && static_cast<unsigned char>(s[i]) < 0x80; ++i) {
            const char lowered = ascii_lower(s[i]);
            if (lowered != s[i]) tell_changed(i, i + 1, std::string_view(&lowered, 1));
        }
        if (i == s.size()) break;
        // ASCII context before the non-ASCII character at i: its lower case
        // is the same as by hand, one byte for one, so ICU's is cut off.
        std::size_t context = i;
        while (context > piece_end && is_case_ignorable_ascii(s[context - 1])) {
            --context;
        }
        if (context > piece_end) --context;
        const std::size_t end = icu_piece_end(s, i);
        if (s.substr(i, end - i).find("\xCE\xA3") == std::string_view::npos) {
            // No capital sigma: each character lowers on its own. What the
            // blocks cannot lower, ICU lowers without the context before it,
            // which only a sigma looks at.
            bool changed = false;
            const std::size_t stop = lower_by_blocks(s, i, end, icu_out, changed);
            if (stop < end) {
                std::string rest;
                icu_lower(s.substr(stop, end - stop), rest);
                changed |= rest != s.substr(stop, end - stop);
                icu_out += rest;
            }
            if (changed) tell_changed(i, end, icu_out);
            i = piece_end = end;
            continue;
        }
        icu_lower(s.substr(context, end - context), icu_out);
        const std::string_view lowered = std::string_view(icu_out).substr(i - context);
        if (lowered != s.substr(i, end - i)) tell_changed(i, end, lowered);
        i = piece_end = end;
    }
    if (same_from < s.size()) sink.same(same_from, s.size());
}

// Writes the lowered text over the text itself while the lowered pieces keep
// their lengths; from the first piece that does not, builds it anew.
class InPlaceSink {
public:
    explicit InPlaceSink(std::string& text) : text_(text) {}
    void same(std::size_t begin, std::size_t end) {
        if (rebuilt_) out_.append(text_, begin, end - begin);
    }
    void changed(std::size_t begin, std::size_t end, std::string_view lowered) {
        if (!rebuilt_ && lowered.size() == end - begin) {
            lowered.copy(text_.data() + begin, lowered.size());
            return;
        }
        if (!rebuilt_) {
            out_.reserve(text_.size() + text_.size() / 8 + lowered.size());
            out_.append(text_, 0, begin);
            rebuilt_ = true;
        }
        out_ += lowered;
    }
    void finish() {
        if (rebuilt_) text_ = std::move(out_);
    }

private:
    std::string& text_;
    std::string out_;
    bool rebuilt_ = false;
};

// Copies the text only from the first piece that lowering changes.
class CopyOnChangeSink {
public:
    CopyOnChangeSink(std::string_view text, std::string& out) : text_(text), out_(out) {}
    void same(std::size_t begin, std::size_t end) {
        if (copying_) out_.append(text_.substr(begin, end - begin));
    }
    void changed(std::size_t begin, std::size_t end, std::string_view lowered) {
        (void)end;
        if (!copying_) {
            out_.clear();
            out_.reserve(text_.size() + text_.size() / 8 + lowered.size());
            out_.append(text_.substr(0, begin));
            copying_ = true;
        }
        out_ += lowered;
    }
    bool copied() const { return copying_; }

private:
    std::string_view text_;
    std::string& out_;
    bool copying_ = false;
};

}  // namespace

void lower_in_place(std::string& text) {
    InPlaceSink sink(text);
    lower_pieces(text, sink);
    sink.finish();
}

std::string_view lowered(std::string_view text, std::string& scratch) {
    CopyOnChangeSink sink(text, scratch);
    lower_pieces(text, sink);
    return sink.copied() ? std::string_view(scratch) : text;
}

std::string to_lower(std::string_view text) {
    std::string out;
    CopyOnChangeSink sink(text, out);
    lower_pieces(text, sink);
    if (!sink.copied()) out.assign(text);
    return out;
}

std::size_t find_text(std::string_view text, std::string_view needle) {
    // Short texts: the searcher's table costs more than it saves.
    if (text.size() < 4096 || needle.size() < 2) return text.find(needle);
    const auto at = std::search(text.begin(), text.end(),
                                std::boyer_moore_horspool_searcher(needle.begin(), needle.end()));
    return at == text.end() ? std::string_view::npos : static_cast<std::size_t>(at - text.begin());
}

bool is_white_space(char32_t c) {
    if (c <= 0x20) return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20);
    if (c < 0x85) return false;
    switch (c) {
        case 0x85:
        case 0xA0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

// Returns a view into the caller's bytes, which must outlive it. All-white text is used up by the
// first loop, leaving an empty view.
std::string_view trim(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        char32_t c;
        const std::size_t len = decode_at(text, begin, c);
        if (len == 0 || !is_white_space(c)) break;
        begin += len;
    }
    std::size_t end = text.size();
    while (end > begin) {
        // Step back over continuation bytes to the likely lead byte of the last character, never
        // past begin.
        std::size_t start = end - 1;
        while (start > begin && is_continuation(static_cast<unsigned char>(text[start]))) --start;
        char32_t c;
        const std::size_t len = decode_at(text, start, c);
        // The sequence must fill the whole tail. For a space followed by a stray 0x80, decoding
        // gives length 1 against a tail of 2, so trimming stops and the stray byte is kept.
        if (len != end - start || !is_white_space(c)) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

bool is_blank(std::string_view text) { return trim(text).empty(); }

std::size_t code_point_count(std::string_view text) {
    std::size_t n = 0;
    for (unsigned char b : text) n += !is_continuation(b);
    return n;
}

std::size_t code_points_back(std::string_view text, std::size_t pos, std::size_t count) {
    while (count > 0 && pos > 0) {
        --pos;
        while (pos > 0 && is_continuation(static_cast<unsigned char>(text[pos]))) --pos;
        --count;
    }
    return pos;
}

std::size_t code_points_forward(std::string_view text, std::size_t pos, std::size_t count) {
    while (count > 0 && pos < text.size()) {
        ++pos;
        while (pos < text.size() && is_continuation(static_cast<unsigned char>(text[pos]))) ++pos;
        --count;
    }
    return pos;
}

namespace {

#if defined(__SSE2__)
// How many of the sixteen bytes are ASCII and characters of two or three
// bytes (but those that begin with 0xE0 or 0xED, which need a closer look):
// all of them, all but a character cut off at the end, or none.
inline unsigned whole_short_characters(const unsigned char* p) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const auto mask = [](__m128i m) { return static_cast<unsigned>(_mm_movemask_epi8(m)); };
    // Signed bytes: ASCII is 0 to 127, 0x80 to 0xBF is -128 to -65.
    const unsigned ascii = mask(_mm_cmpgt_epi8(bytes, _mm_set1_epi8(-1)));
    const unsigned continuation = mask(_mm_cmplt_epi8(bytes, _mm_set1_epi8(-64)));
    // 0xC2 to 0xDF, moved to -128 to -99; 0xE1 to 0xEF to -128 to -114.
    const unsigned two =
        mask(_mm_cmplt_epi8(_mm_sub_epi8(bytes, _mm_set1_epi8(0x42)), _mm_set1_epi8(-98)));
    const unsigned three =
        mask(_mm_cmplt_epi8(_mm_sub_epi8(bytes, _mm_set1_epi8(0x61)), _mm_set1_epi8(-113))) &
        ~mask(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(static_cast<char>(0xED))));
    // Sixteen bytes of three-byte characters always end inside one.
    const unsigned whole = (three & 0x4000) != 0 ? 14 : ((two | three) & 0x8000) != 0 ? 15 : 16;
    const unsigned in_whole = (1u << whole) - 1;
    // Where the characters that begin before that end want their other
    // bytes: all of them before it, too.
    const unsigned expected =
        ((two & in_whole) << 1) | ((three & in_whole) << 1) | ((three & in_whole) << 2);
    const bool valid = ((ascii | two | three | continuation) & in_whole) == in_whole &&
                       (continuation & in_whole) == expected;
    return valid ? whole : 0;
}
#endif

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* const end = p + bytes.size();
    auto cont = [](unsigned char b) { return (b & 0xC0) == 0x80; };
    while (p < end) {
#if defined(__SSE2__)
        // Sixteen bytes at a time while they hold only ASCII and whole short
        // characters: Cyrillic, Greek, accented Latin and East Asian text.
        for (unsigned whole; end - p >= 16 && (whole = whole_short_characters(p)) != 0;) {
            p += whole;
        }
        if (p == end) break;
#endif
        const unsigned char b0 = *p;
        if (b0 < 0x80) {
            // Then eight ASCII bytes at a time: most text is mostly ASCII.
            for (++p; end - p >= 8; p += 8) {
                std::uint64_t word;
                std::memcpy(&word, p, 8);
                if ((word & 0x8080808080808080ULL) != 0) break;
            }
        } else if (b0 >= 0xC2 && b0 <= 0xDF) {
            if (end - p < 2 || !cont(p[1])) return false;
            p += 2;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            if (end - p < 3 || !cont(p[1]) || !cont(p[2])) return false;
            if (b0 == 0xE0 && p[1] < 0xA0) return false;  // overlong
            if (b0 == 0xED && p[1] > 0x9F) return false;  // surrogate
            p += 3;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            if (end - p < 4 || !cont(p[1]) || !cont(p[2]) || !cont(p[3])) return false;
            if (b0 == 0xF0 && p[1] < 0x90) return false;  // overlong
            if (b0 == 0xF4 && p[1] > 0x8F) return false;  // above U+10FFFF
            p += 4;
        } else {
            return false;
        }
    }
    return true;
}

void append_utf8(std::string& out, char32_t c) {
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    append_utf8_form(out, c);
}

void append_utf8_form(std::string& out, char32_t c) {
    char form[4];
    out.append(form, static_cast<std::size_t>(put_utf8_form(form, c) - form));
}

// Rewrites in place: out never gets ahead of i, so no unread byte is overwritten. "a\r\nb\rc"
// shrinks from six bytes to "a\nb\nc", five.
void normalize_newlines(std::string& text) {
    const std::size_t first = text.find('\r');
    if (first == std::string::npos) return;
    std::size_t out = first;
    for (std::size_t i = first; i < text.size(); ++i) {
        if (text[i] == '\r') {
            text[out++] = '\n';
            // Skips the LF of a pair, so that it is not copied as a second line feed.
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            text[out++] = text[i];
        }
    }
    // Cuts off the leftover bytes, one for each CR LF pair.
    text.resize(out);
}

}  // namespace lexavo
