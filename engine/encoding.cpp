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
    if (name == "UHC") return "windows-949";
    if (name == "MAC-CENTRALEUROPE") return "x-mac-centraleurroman";
    return name;
}

struct ConverterCloser {
    void operator()(UConverter* c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

bool starts_with(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// ICU's tables for the Windows single-byte code pages (windows-125x, 874)
// give the bytes that those code pages leave undefined a C1 control; no
// defined byte of them maps to one, so a C1 control from them is a failure.
bool maps_undefined_to_c1(std::string_view canonical) {
    for (std::string_view prefix :
         {"ibm-5346_", "ibm-5347_", "ibm-5348_", "ibm-5349_", "ibm-5350_", "ibm-5354_",
          "ibm-9447_", "ibm-9448_", "ibm-9449_", "windows-874-"}) {
        if (starts_with(canonical, prefix)) return true;
    }
    return false;
}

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
    throw DecodeError("'" + std::string(encoding) + "' codec can't decode " + std::string(what) +
                      " at byte offset " + std::to_string(offset));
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
    status = U_ZERO_ERROR;
    const std::string canonical = ucnv_getName(cnv.get(), &status);
    const bool unicode = starts_with(canonical, "UTF-");

    std::string out;
    if ((canonical == "UTF-8" && is_valid_utf8(bytes)) ||
        (canonical == "US-ASCII" && is_ascii(bytes))) {
        out.assign(bytes);  // already what we want: no conversion needed
    } else {
        status = U_ZERO_ERROR;
        ucnv_setToUCallBack(cnv.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
        const bool check_c1 = maps_undefined_to_c1(canonical);

        out.reserve(bytes.size() + bytes.size() / 2);
        const char* source = bytes.data();
        const char* const source_end = bytes.data() + bytes.size();
        UChar buffer[1 << 14];
        char16_t pending_high = 0;
        for (;;) {
            UChar* target = buffer;
            status = U_ZERO_ERROR;
            ucnv_toUnicode(cnv.get(), &target, buffer + std::size(buffer), &source, source_end,
                           nullptr, /*flush=*/true, &status);
            if (check_c1) {
                for (const UChar* p = buffer; p < target; ++p) {
                    if (*p >= 0x80 && *p <= 0x9F) {
                        // Single-byte: the n-th unit came from the n-th byte.
                        const std::size_t produced_before =
                            static_cast<std::size_t>(source - bytes.data()) -
                            static_cast<std::size_t>(target - buffer);
                        throw_decode_error(name, produced_before + (p - buffer),
                                           "byte 0x" + [&] {
                                               static const char* hex = "0123456789abcdef";
                                               const unsigned v = *p;
                                               return std::string{hex[v >> 4], hex[v & 15]};
                                           }() + ": character maps to <undefined>");
                    }
                }
            }
            append_utf16_as_utf8(out, buffer, target, pending_high);
            if (status == U_BUFFER_OVERFLOW_ERROR) continue;
            if (U_FAILURE(status)) {
                char invalid[32];
                int8_t invalid_len = sizeof invalid;
                UErrorCode ignored = U_ZERO_ERROR;
                ucnv_getInvalidChars(cnv.get(), invalid, &invalid_len, &ignored);
                const std::size_t offset =
                    static_cast<std::size_t>(source - bytes.data()) - static_cast<std::size_t>(invalid_len);
                if (status == U_TRUNCATED_CHAR_FOUND) {
                    throw_decode_error(name, offset, "bytes: unexpected end of data");
                }
                throw_decode_error(name, offset,
                                   status == U_INVALID_CHAR_FOUND ? "bytes: character maps to <undefined>"
                                                                  : "bytes: invalid sequence");
            }
            break;
        }
        if (pending_high) append_utf8(out, 0xFFFD);
    }

    // A byte order mark is a signature of the encoding, not text.
    if (unicode && starts_with(out, "\xEF\xBB\xBF")) out.erase(0, 3);
    normalize_newlines(out);
    return out;
}

}  // namespace lexavo
