// SPDX-License-Identifier: AGPL-3.0-or-later
// Joining and leaving a single-threaded COM apartment on the calling thread.

#include <objbase.h>

#include "lexavo/com_apartment.h"

namespace lexavo {

// S_FALSE (already initialised on this thread) also counts: every success
// must be balanced by one CoUninitialize. RPC_E_CHANGED_MODE (the thread is
// in the multithreaded apartment) is a refusal and must not be balanced.
ComApartment::ComApartment()
    : joined_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}

ComApartment::~ComApartment() {
    if (joined_) CoUninitialize();
}

}  // namespace lexavo
