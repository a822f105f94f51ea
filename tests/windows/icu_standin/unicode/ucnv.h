// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// ICU's converter interface as the decoder uses it; see standin.h.

#include <cstdint>

#include "standin.h"

using UChar = char16_t;
using UBool = bool;
// Declared but not defined, so code can pass pointers to a converter but cannot make one or look
// inside.
struct UConverter;

enum UConverterType {
    UCNV_UNSUPPORTED_CONVERTER = -1,
    UCNV_SBCS = 0,
    UCNV_DBCS = 1,
    UCNV_MBCS = 2,
    UCNV_LATIN_1 = 3,
    UCNV_UTF8 = 4,
    UCNV_US_ASCII = 26,
};

using UConverterToUCallback = void (*)(const void* context, void* args, const char* units,
                                       int32_t length, int reason, UErrorCode* status);
void UCNV_TO_U_CALLBACK_STOP(const void* context, void* args, const char* units, int32_t length,
                             int reason, UErrorCode* status);

// Refuses every name.
UConverter* ucnv_open(const char* name, UErrorCode* status);
void ucnv_close(UConverter* converter);
void ucnv_setToUCallBack(UConverter* converter, UConverterToUCallback action, const void* context,
                         UConverterToUCallback* old_action, const void** old_context,
                         UErrorCode* status);
int32_t ucnv_toUChars(UConverter* converter, UChar* target, int32_t capacity, const char* source,
                      int32_t length, UErrorCode* status);
void ucnv_reset(UConverter* converter);
// Compares as ICU does: letters without regard to case, other characters
// than letters and digits left out.
int ucnv_compareNames(const char* a, const char* b);
const char* ucnv_getName(const UConverter* converter, UErrorCode* status);
UConverterType ucnv_getType(const UConverter* converter);
void ucnv_toUnicode(UConverter* converter, UChar** target, const UChar* target_limit,
                    const char** source, const char* source_limit, int32_t* offsets, UBool flush,
                    UErrorCode* status);
void ucnv_getInvalidChars(const UConverter* converter, char* bytes, int8_t* length,
                          UErrorCode* status);
int32_t ucnv_toUCountPending(const UConverter* converter, UErrorCode* status);

// The mask drops the low ten bits, so 0xD800 to 0xDBFF count as leads and 0xDC00 to 0xDFFF as
// trails: 0xD83D masked is 0xD800.
#define U16_IS_LEAD(c) (((c)&0xFFFFFC00) == 0xD800)
#define U16_IS_TRAIL(c) (((c)&0xFFFFFC00) == 0xDC00)
// Both arguments must already have passed the tests above, as nothing is checked here. One
// subtraction takes off both surrogate bases and adds 0x10000: 0xD83D and 0xDE00 give 0x360F400 +
// 0xDE00 - 0x35FDC00 = 0x1F600.
#define U16_GET_SUPPLEMENTARY(lead, trail)                                \
    ((static_cast<char32_t>(lead) << 10) + static_cast<char32_t>(trail) - \
     ((0xD800 << 10) + 0xDC00 - 0x10000))
