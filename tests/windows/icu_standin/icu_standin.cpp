// SPDX-License-Identifier: AGPL-3.0-or-later
// The Win32 lower-case mapping behind the ICU stand-in of the Windows tests,
// and converters and a detector that never open.

#include <windows.h>

#include <cctype>
#include <string>

#include "uchardet/uchardet.h"
#include "unicode/standin.h"
#include "unicode/ucnv.h"

namespace icu {

// The text goes from UTF-8 to UTF-16, through the system's mapping and back. Each of the three
// calls runs twice, first without a buffer to learn the size and then to fill one. On failure the
// status is set and the sink gets nothing; on success the status is left as it was.
void CaseMap::utf8ToLower(const char*, uint32_t, StringPiece src, ByteSink& sink, Edits*,
                          UErrorCode& status) {
    // MB_ERR_INVALID_CHARS makes the call return 0 for malformed UTF-8. It also returns 0 for a
    // length of 0, so empty text ends in the same error.
    const int wide_size =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, src.data(), src.size(), nullptr, 0);
    if (wide_size == 0) {
        status = U_ILLEGAL_ARGUMENT_ERROR;
        return;
    }
    std::wstring wide(static_cast<std::size_t>(wide_size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, src.data(), src.size(), wide.data(), wide_size);
    // The lower-case length is asked for and not taken from the input. As the lengths are passed
    // in, no terminating NUL is counted in any of the sizes.
    const int lower_size = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, wide.data(),
                                         wide_size, nullptr, 0, nullptr, nullptr, 0);
    std::wstring lower(static_cast<std::size_t>(lower_size), L'\0');
    LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, wide.data(), wide_size, lower.data(),
                  lower_size, nullptr, nullptr, 0);
    const int out_size =
        WideCharToMultiByte(CP_UTF8, 0, lower.data(), lower_size, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(out_size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, lower.data(), lower_size, out.data(), out_size, nullptr,
                        nullptr);
    sink.Append(out.data(), out_size);
}

}  // namespace icu

// ---- converters and the detector: there are none ----

void UCNV_TO_U_CALLBACK_STOP(const void*, void*, const char*, int32_t, int, UErrorCode*) {}

// With no converter ever made, the other functions here do not read the one they are given: they
// do nothing or report failure.
UConverter* ucnv_open(const char*, UErrorCode* status) {
    *status = U_FILE_ACCESS_ERROR;
    return nullptr;
}
void ucnv_close(UConverter*) {}
void ucnv_setToUCallBack(UConverter*, UConverterToUCallback, const void*, UConverterToUCallback*,
                         const void**, UErrorCode* status) {
    *status = U_ILLEGAL_ARGUMENT_ERROR;
}
int32_t ucnv_toUChars(UConverter*, UChar*, int32_t, const char*, int32_t, UErrorCode* status) {
    *status = U_ILLEGAL_ARGUMENT_ERROR;
    return 0;
}
void ucnv_reset(UConverter*) {}
int ucnv_compareNames(const char* a, const char* b) {
    // Takes the pointer by reference and moves it past the skipped characters and the one it
    // returns. At the end it returns 0 without moving, so it may be called again. The casts are
    // needed because the character functions are undefined for negative values.
    const auto next = [](const char*& p) -> int {
        while (*p && !std::isalnum(static_cast<unsigned char>(*p))) ++p;
        return *p ? std::tolower(static_cast<unsigned char>(*p++)) : 0;
    };
    for (;;) {
        const int ca = next(a);
        const int cb = next(b);
        // Ends at the first difference or when both names are used up: `UTF-8` and `utf8` give 0,
        // while `utf-8` and `UTF-16` differ at `8` and `1` and give 7.
        if (ca != cb || ca == 0) return ca - cb;
    }
}
const char* ucnv_getName(const UConverter*, UErrorCode* status) {
    *status = U_ILLEGAL_ARGUMENT_ERROR;
    return "";
}
UConverterType ucnv_getType(const UConverter*) { return UCNV_UNSUPPORTED_CONVERTER; }
void ucnv_toUnicode(UConverter*, UChar**, const UChar*, const char**, const char*, int32_t*, UBool,
                    UErrorCode* status) {
    *status = U_ILLEGAL_ARGUMENT_ERROR;
}
// The length is set as well as the status, so a caller that goes on to read the bytes finds none.
void ucnv_getInvalidChars(const UConverter*, char*, int8_t* length, UErrorCode* status) {
    *length = 0;
    *status = U_ILLEGAL_ARGUMENT_ERROR;
}
int32_t ucnv_toUCountPending(const UConverter*, UErrorCode* status) {
    *status = U_ILLEGAL_ARGUMENT_ERROR;
    return 0;
}

uchardet_t uchardet_new() { return nullptr; }
void uchardet_delete(uchardet_t) {}
// A result other than 0 means failure in uchardet's interface.
int uchardet_handle_data(uchardet_t, const char*, std::size_t) { return -1; }
void uchardet_data_end(uchardet_t) {}
const char* uchardet_get_charset(uchardet_t) { return ""; }
