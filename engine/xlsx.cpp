// The .xlsx branch of search_string_in_file (not built yet).

#include <stdexcept>

#include "formats.h"

namespace lexavo {

SearchResult search_xlsx(const std::string&, const std::string&, ResultMap&) {
    throw std::runtime_error("the .xlsx format is not supported yet");
}

}  // namespace lexavo
