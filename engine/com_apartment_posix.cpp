// SPDX-License-Identifier: AGPL-3.0-or-later
// No COM here: the apartment is joined at once and leaving it does nothing.

#include "lexavo/com_apartment.h"

namespace lexavo {

ComApartment::ComApartment() : joined_(true) {}

ComApartment::~ComApartment() = default;

}  // namespace lexavo
