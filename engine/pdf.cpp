// The .pdf branch of search_string_in_file (not built yet).

#include <stdexcept>

#include "formats.h"

namespace lexavo {

SearchResult search_pdf(const std::string&, const std::string&, ResultMap&) {
    throw std::runtime_error("the .pdf format is not supported yet");
}

}  // namespace lexavo
