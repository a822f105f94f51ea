// SPDX-License-Identifier: AGPL-3.0-or-later
// Encoding detection (own UTF-8 check, then uchardet) and strict decoding
// through ICU converters.

#include "encoding.h"

#include <uchardet/uchardet.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>

#include <memory>
#include <string>

#include "text.h"

namespace lexavo {
namespace {

// uchardet names that ICU does not know by the same name.
std::string icu_name_for(std::string name) {
    // The comparison is exact and case-sensitive. Any other name passes through unchanged, so a
    // name ICU does not know comes to light only when decode_strict fails to open it.
    if (name == "UHC") return "windows-949";
    if (name == "MAC-CENTRALEUROPE") return "x-mac-centraleurroman";
    return name;
}

// Lets unique_ptr close the converter on every way out of decode_strict, including the throws from
// inside its decoding loop.
struct ConverterCloser {
    void operator()(UConverter* c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

// substr clamps to the length of the text, so a text shorter than the prefix compares unequal
// instead of throwing.
bool starts_with(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// ICU's tables for the Windows code pages give some bytes that the code page
// leaves undefined a C1 control (0x81 in windows-1252) or, in the East Asian
// ones, a private-use character (a lone 0xFF in GBK and Big5). No defined
// character of those code pages is either, so such output is a failure.
enum class Extra { none, c1, c1_and_private_use };

// Expects the canonical name from ucnv_getName, not the alias the caller passed. The listed
// prefixes are tested first and get the C1 check alone. Other multi-byte converters get both
// checks, except the UTF family and gb18030, which can encode C1 and private-use characters
// legitimately.
Extra extra_check_for(std::string_view canonical, UConverter* cnv) {
    for (std::string_view prefix :
         {"ibm-5346_", "ibm-5347_", "ibm-5348_", "ibm-5349_", "ibm-5350_", "ibm-5354_",
          "ibm-9447_", "ibm-9448_", "ibm-9449_", "windows-874-"}) {
        if (starts_with(canonical, prefix)) return Extra::c1;
    }
    if (ucnv_getMaxCharSize(cnv) > 1 && !starts_with(canonical, "UTF-") &&
        !starts_with(canonical, "gb18030")) {
        return Extra::c1_and_private_use;
    }
    return Extra::none;
}

// Judges single UTF-16 units. Surrogates (0xD800 to 0xDFFF) lie outside both ranges, so halves of
// a pair pass.
bool refused(Extra extra, UChar u) {
    if (extra == Extra::none) return false;
    if (u >= 0x80 && u <= 0x9F) return true;
    return extra == Extra::c1_and_private_use && u >= 0xE000 && u <= 0xF8FF;
}

// pending_high belongs to the caller because a surrogate pair may be split between two buffers.
// 0xD83D followed by 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
void append_utf16_as_utf8(std::string& out, const UChar* begin, const UChar* end,
                          char16_t& pending_high) {
    for (const UChar* p = begin; p < end; ++p) {
        const char16_t u = *p;
        if (pending_high) {
            if (u >= 0xDC00 && u <= 0xDFFF) {
                append_utf8(out, 0x10000 + ((char32_t(pending_high) - 0xD800) << 10) + (u - 0xDC00));
                pending_high = 0;
                continue;
            }
            // A high surrogate without its partner becomes U+FFFD; the current unit is then
            // handled in its own right below.
            append_utf8(out, 0xFFFD);
            pending_high = 0;
        }
        if (u >= 0xD800 && u <= 0xDBFF) {
            pending_high = u;
        } else {
            append_utf8(out, u);
        }
    }
}

[[noreturn]] void throw_decode_error(std::string_view encoding, std::size_t offset,
                                     std::string_view what) {
    throw DecodeError("cannot decode as " + std::string(encoding) + ": " + std::string(what) +
                      " at byte offset " + std::to_string(offset));
}

std::string hex_byte(unsigned char b) {
    static const char* hex = "0123456789ABCDEF";
    return std::string("0x") + hex[b >> 4] + hex[b & 15];
}

}  // namespace

std::optional<std::string> detect_encoding(std::string_view bytes) {
    if (bytes.empty()) return std::nullopt;
    // uchardet alone takes mostly-ASCII UTF-8 for a Latin code page.
    if (is_ascii(bytes)) return "ASCII";
    if (is_valid_utf8(bytes)) return "UTF-8";

    std::unique_ptr<std::remove_pointer_t<uchardet_t>, void (*)(uchardet_t)> detector(
        uchardet_new(), uchardet_delete);
    if (!detector) throw std::runtime_error("cannot create the encoding detector");
    if (uchardet_handle_data(detector.get(), bytes.data(), bytes.size()) != 0) {
        throw std::runtime_error("the encoding detector failed");
    }
    // Must precede uchardet_get_charset: it tells the detector that no more data follows, so that
    // it settles on a result.
    uchardet_data_end(detector.get());
    const char* name = uchardet_get_charset(detector.get());
    if (name == nullptr || *name == '\0') return std::nullopt;
    return icu_name_for(name);
}

std::string decode_strict(std::string_view bytes, std::string_view encoding) {
    const std::string name(encoding);
    UErrorCode status = U_ZERO_ERROR;
    Converter cnv(ucnv_open(name.c_str(), &status));
    if (U_FAILURE(status) || !cnv) {
        throw UnsupportedEncoding("unknown encoding: " + name);
    }
    // ICU functions return at once when the status passed in already holds a failure, hence the
    // reset before each call.
    status = U_ZERO_ERROR;
    const std::string canonical = ucnv_getName(cnv.get(), &status);
    const bool unicode = starts_with(canonical, "UTF-");

    std::string out;
    // Malformed input fails this test and goes through the converter, which finds the offset for
    // the error message.
    if ((canonical == "UTF-8" && is_valid_utf8(bytes)) ||
        (canonical == "US-ASCII" && is_ascii(bytes))) {
        out.assign(bytes);  // already what we want: no conversion needed
    } else {
        status = U_ZERO_ERROR;
        // By default ICU replaces bad input with a substitute character and carries on; the stop
        // callback makes ucnv_toUnicode return an error at the first bad sequence.
        ucnv_setToUCallBack(cnv.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
        const Extra extra = extra_check_for(canonical, cnv.get());

        out.reserve(bytes.size() + bytes.size() / 2);
        const char* source = bytes.data();
        const char* const source_end = bytes.data() + bytes.size();
        UChar buffer[1 << 14];
        int32_t offsets[1 << 14];
        char16_t pending_high = 0;
        for (;;) {
            UChar* target = buffer;
            // Taken before the call, which advances source. ICU counts offsets from where source
            // stood at the start of the call: with 16384 bytes already consumed, offset 5 means
            // byte 16389.
            const std::size_t chunk_start = static_cast<std::size_t>(source - bytes.data());
            status = U_ZERO_ERROR;
            ucnv_toUnicode(cnv.get(), &target, buffer + std::size(buffer), &source, source_end,
                           extra == Extra::none ? nullptr : offsets, /*flush=*/true, &status);
            // Runs before status is examined, because the units already written come from bytes
            // ahead of any failure, so the earliest bad byte is reported.
            if (extra != Extra::none) {
                for (const UChar* p = buffer; p < target; ++p) {
                    if (!refused(extra, *p)) continue;
                    const std::size_t offset = chunk_start + static_cast<std::size_t>(offsets[p - buffer]);
                    throw_decode_error(name, offset,
                                       "undefined byte " + hex_byte(static_cast<unsigned char>(bytes[offset])));
                }
            }
            append_utf16_as_utf8(out, buffer, target, pending_high);
            // A full buffer also counts as a failure to U_FAILURE, so it must be tested first. The
            // converter keeps its state and the next round continues from source.
            if (status == U_BUFFER_OVERFLOW_ERROR) continue;
            if (U_FAILURE(status)) {
                char invalid[32];
                int8_t invalid_len = sizeof invalid;
                UErrorCode ignored = U_ZERO_ERROR;
                ucnv_getInvalidChars(cnv.get(), invalid, &invalid_len, &ignored);
                // source already stands past the bad bytes, so their count is subtracted. For 41
                // C3 28 read as UTF-8, source is at 2 and one byte is invalid, giving offset 1.
                const std::size_t offset = static_cast<std::size_t>(source - bytes.data()) -
                                           static_cast<std::size_t>(invalid_len);
                if (status == U_TRUNCATED_CHAR_FOUND) {
                    throw_decode_error(name, offset, "the content ends inside a character");
                }
                // U_INVALID_CHAR_FOUND means a well-formed sequence with no character assigned;
                // other failures are reported as malformed bytes.
                throw_decode_error(name, offset,
                                   (status == U_INVALID_CHAR_FOUND ? "undefined byte " : "invalid byte ") +
                                       hex_byte(static_cast<unsigned char>(bytes[offset])));
            }
            break;
        }
        // Input that ends on a high surrogate has no next unit to trigger the replacement.
        if (pending_high) append_utf8(out, 0xFFFD);
    }

    // A byte order mark is a signature of the encoding, not text.
    if (unicode && starts_with(out, "\xEF\xBB\xBF")) out.erase(0, 3);
    // Both the shortcut and the converter path end here, so line ends are treated alike whatever
    // the encoding.
    normalize_newlines(out);
    return out;
}

}  // namespace lexavo
