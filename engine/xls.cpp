// SPDX-License-Identifier: AGPL-3.0-or-later
// The .xls branch of search_string_in_file: libgsf opens the OLE2 compound
// file in memory, the workbook stream is parsed by biff.cpp, and the cells
// are tested sheet by sheet, row by row. glib stays inside this file.

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-input.h>
#include <gsf/gsf-utils.h>

#include <memory>
#include <mutex>
#include <stdexcept>

#include "biff.h"
#include "cell_text.h"
#include "file_io.h"
#include "formats.h"
#include "text.h"

namespace lexavo {
namespace {

struct Unref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using GsfPtr = std::unique_ptr<T, Unref>;

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) {
            return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
        };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// The child stream of the compound file with this name (any case), or null.
GsfPtr<GsfInput> child_stream(GsfInfile* ole, std::string_view name) {
    const int count = gsf_infile_num_children(ole);
    for (int i = 0; i < count; ++i) {
        const char* child = gsf_infile_name_by_index(ole, i);
        if (child && equals_ignoring_ascii_case(child, name))
            return GsfPtr<GsfInput>(gsf_infile_child_by_index(ole, i));
    }
    return nullptr;
}

std::string read_stream(GsfInput* input) {
    constexpr std::size_t chunk = 1 << 16;
    const gsf_off_t size = gsf_input_size(input);
    if (size < 0)
        throw std::runtime_error("damaged compound file: the workbook stream cannot be read");
    std::string out(static_cast<std::size_t>(size), '\0');
    for (std::size_t done = 0; done < out.size();) {
        const std::size_t n = std::min(chunk, out.size() - done);
        if (!gsf_input_read(input, n, reinterpret_cast<guint8*>(out.data() + done)))
            throw std::runtime_error("damaged compound file: the workbook stream cannot be read");
        done += n;
    }
    return out;
}

void ignore_log(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

// The text form of a value; a text stays where the workbook keeps it, and
// other forms are written to `scratch`.
std::string_view cell_text(const BiffWorkbook& book, const BiffValue& value, std::string& scratch) {
    switch (value.kind) {
        case BiffValue::Kind::text:
            return book.strings[value.text];
        case BiffValue::Kind::number:
            scratch = real_number_text(value.number);
            break;
        case BiffValue::Kind::boolean:
            scratch = legacy_boolean_text(value.code != 0);
            break;
        case BiffValue::Kind::error:
            scratch = legacy_error_text(value.code);
            break;
        case BiffValue::Kind::empty:
            scratch.clear();
            break;
    }
    return scratch;
}

}  // namespace

BiffWorkbook read_xls_workbook(std::string_view file_bytes) {
    static std::once_flag gsf_ready;
    std::call_once(gsf_ready, [] {
        gsf_init();
        // A damaged compound file makes the library log warnings. The search
        // reports through its result line alone, so they are dropped.
        const auto levels =
            static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING |
                                        G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO | G_LOG_LEVEL_DEBUG);
        for (const char* domain : {"libgsf:msole", "libgsf", static_cast<const char*>(nullptr)})
            g_log_set_handler(domain, levels, ignore_log, nullptr);
    });

    // The input only borrows the bytes; they outlive every object below.
    GsfPtr<GsfInput> input(gsf_input_memory_new(reinterpret_cast<const guint8*>(file_bytes.data()),
                                                static_cast<gsf_off_t>(file_bytes.size()), FALSE));
    if (!input) throw std::runtime_error("not an OLE2 compound file");
    GError* error = nullptr;
    GsfPtr<GsfInfile> ole(gsf_infile_msole_new(input.get(), &error));
    if (error) g_error_free(error);
    if (!ole) throw std::runtime_error("not an OLE2 compound file");

    GsfPtr<GsfInput> stream = child_stream(ole.get(), "Workbook");  // Excel 97 and later
    if (!stream) stream = child_stream(ole.get(), "Book");          // Excel 5 and 95
    if (!stream) {
        // A password-protected .xlsx is a compound file around the package.
        if (child_stream(ole.get(), "EncryptedPackage"))
            throw std::runtime_error("encrypted workbook");
        throw std::runtime_error("no workbook stream in the compound file");
    }
    return parse_biff_workbook(read_stream(stream.get()));
}

SearchResult search_xls(const std::string& file_path, const std::string& search_string,
                        ResultMap& map) {
    const BiffWorkbook book = read_xls_workbook(read_file_bytes(file_path));
    std::string scratch;
    for (const BiffSheet& sheet : book.sheets) {
        // Only cells that hold a value are listed; the others of the used
        // range have the empty text, which never holds the search string.
        for (const BiffCell& cell : sheet.cells) {
            const std::string text = to_lower(cell_text(book, cell.value, scratch));
            if (text.find(search_string) != std::string::npos) {
                map.store(file_path, workbook_match_context(search_string, sheet.name));
                return ResultLine::match(file_path);
            }
        }
    }
    return std::nullopt;
}

}  // namespace lexavo
