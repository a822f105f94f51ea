// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The Windows handles the program owns, through the handle template. Included
// only by *_windows.cpp files.

#include <windows.h>

#include "lexavo/handle.h"

namespace lexavo {

// A handle of CreateFileW, closed with CloseHandle; INVALID_HANDLE_VALUE
// owns nothing.
struct FileHandleTraits {
    using Value = HANDLE;
    static Value none() noexcept { return INVALID_HANDLE_VALUE; }
    void release(Value handle) const noexcept { CloseHandle(handle); }
};
using FileHandle = Handle<FileHandleTraits>;

// A search handle of FindFirstFileW, closed with FindClose.
struct FindHandleTraits {
    using Value = HANDLE;
    static Value none() noexcept { return INVALID_HANDLE_VALUE; }
    void release(Value handle) const noexcept { FindClose(handle); }
};
using FindHandle = Handle<FindHandleTraits>;

}  // namespace lexavo
