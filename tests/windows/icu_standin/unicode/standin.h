// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The ICU names that the engine's text and decoder sources use, for the
// Windows test program, which MinGW cannot link against ICU. The lower-case
// mapping is the system's (LCMapStringEx), which is not ICU's full mapping
// but serves the tests; no converter opens, so nothing decodes.

#include <cstdint>
#include <string>

enum UErrorCode {
    U_ZERO_ERROR = 0,
    U_ILLEGAL_ARGUMENT_ERROR = 1,
    U_FILE_ACCESS_ERROR = 4,
    U_INVALID_CHAR_FOUND = 10,
    U_TRUNCATED_CHAR_FOUND = 11,
    U_BUFFER_OVERFLOW_ERROR = 15,
};
inline bool U_FAILURE(UErrorCode code) { return code > U_ZERO_ERROR; }
inline const char* u_errorName(UErrorCode code) {
    return code == U_ZERO_ERROR ? "U_ZERO_ERROR" : "U_FAILURE";
}

namespace icu {

class StringPiece {
public:
    StringPiece(const char* data, int32_t size) : data_(data), size_(size) {}
    const char* data() const { return data_; }
    int32_t size() const { return size_; }

private:
    const char* data_;
    int32_t size_;
};

class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual void Append(const char* bytes, int32_t n) = 0;
};

template <typename StringClass>
class StringByteSink : public ByteSink {
public:
    StringByteSink(StringClass* dest, int32_t /*initial_capacity*/) : dest_(dest) {}
    void Append(const char* bytes, int32_t n) override { dest_->append(bytes, n); }

private:
    StringClass* dest_;
};

class Edits;

class CaseMap {
public:
    // Lower case of UTF-8 text in the invariant locale; refuses text that is
    // not valid UTF-8.
    static void utf8ToLower(const char* locale, uint32_t options, StringPiece src, ByteSink& sink,
                            Edits* edits, UErrorCode& status);
};

}  // namespace icu
