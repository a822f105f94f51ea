// SPDX-License-Identifier: AGPL-3.0-or-later
// The .pdf branch of search_string_in_file: pages in order, the plain text of
// one page at a time, up to the first page that holds the search string.
//
// MuPDF reports failures with setjmp/longjmp (fz_try/fz_catch). The functions
// that hold such a region are plain C-style code with no C++ object that has
// a destructor, so a jump never skips one; a caught failure becomes an
// exception only after the region, from its message.

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "file_io.h"
#include "formats.h"
#include "text.h"
#include "unit_search.h"

namespace lexavo {
namespace {

// Bounds what a context keeps cached (fonts, decoded objects). Text extraction
// runs no faster with more, and every pool thread has one.
constexpr std::size_t store_limit = 16u << 20;

void ignore_message(void*, const char*) {}

// One context per thread, created on the thread's first PDF and dropped when
// the thread ends. A context is never shared or cloned: it has no locks, so
// nothing in it is touched by two threads.
class ThreadContext {
public:
    ThreadContext() = default;
    ~ThreadContext() {
        if (ctx_ != nullptr) fz_drop_context(ctx_);
    }
    ThreadContext(const ThreadContext&) = delete;
    ThreadContext& operator=(const ThreadContext&) = delete;

    fz_context* get() {
        if (ctx_ == nullptr) {
            ctx_ = fz_new_context(nullptr, nullptr, store_limit);
            if (ctx_ == nullptr) throw std::runtime_error("cannot start the PDF reader");
            // Damaged files make MuPDF talk a lot; the error text is enough.
            fz_set_warning_callback(ctx_, ignore_message, nullptr);
            fz_set_error_callback(ctx_, ignore_message, nullptr);
        }
        return ctx_;
    }

private:
    fz_context* ctx_ = nullptr;
};

thread_local ThreadContext thread_context;

[[noreturn]] void throw_caught(fz_context* ctx) {
    throw std::runtime_error(fz_caught_message(ctx));
}

// Opens the PDF held in `data`, which must outlive the document. Null on
// failure, with the reason in fz_caught_message.
fz_document* open_document(fz_context* ctx, const unsigned char* data, std::size_t size) {
    fz_stream* stream = nullptr;
    pdf_document* doc = nullptr;
    fz_var(stream);
    fz_var(doc);
    fz_try(ctx) {
        stream = fz_open_memory(ctx, data, size);
        doc = pdf_open_document_with_stream(ctx, stream);
    }
    fz_always(ctx) { fz_drop_stream(ctx, stream); }
    fz_catch(ctx) { return nullptr; }
    return &doc->super;
}

// Page count, or -1 on failure (counting may have to repair the file).
int count_pages(fz_context* ctx, fz_document* doc) {
    int count = -1;
    fz_var(count);
    fz_try(ctx) { count = fz_count_pages(ctx, doc); }
    fz_catch(ctx) { return -1; }
    return count;
}

// The structured text of one page, without images. Null on failure.
fz_stext_page* load_page_text(fz_context* ctx, fz_document* doc, int number) {
    fz_page* page = nullptr;
    fz_stext_page* text = nullptr;
    fz_var(page);
    fz_var(text);
    fz_stext_options options{};
    fz_try(ctx) {
        page = fz_load_page(ctx, doc, number);
        text = fz_new_stext_page_from_page(ctx, page, &options);
    }
    fz_always(ctx) { fz_drop_page(ctx, page); }
    fz_catch(ctx) { return nullptr; }
    return text;
}

struct DocumentDropper {
    fz_context* ctx;
    void operator()(fz_document* doc) const { fz_drop_document(ctx, doc); }
};
struct TextDropper {
    fz_context* ctx;
    void operator()(fz_stext_page* text) const { fz_drop_stext_page(ctx, text); }
};

// The page's characters line by line, a line feed between two lines and none
// after the last. MuPDF has already put a blank where the gap between two
// words shows one.
std::string plain_text(const fz_stext_page& page) {
    std::string out;
    bool first = true;
    for (const fz_stext_block* block = page.first_block; block != nullptr; block = block->next) {
        if (block->type != FZ_STEXT_BLOCK_TEXT) continue;
        for (const fz_stext_line* line = block->u.t.first_line; line != nullptr;
             line = line->next) {
            if (!first) out += '\n';
            first = false;
            for (const fz_stext_char* ch = line->first_char; ch != nullptr; ch = ch->next) {
                append_utf8(out, static_cast<char32_t>(ch->c));
            }
        }
    }
    return out;
}

// Hands the plain text of each page of the PDF in `data` to `sink`, in page
// order, until `sink` returns false: the pages after it are not extracted.
// The document is released on every way out. Throws std::runtime_error with
// the reader's reason.
void read_pdf_pages(const std::string& data, const std::function<bool(std::string_view)>& sink) {
    // MuPDF's own words for this one ("cannot tell in file") say nothing.
    if (data.empty()) throw std::runtime_error("empty file");
    fz_context* ctx = thread_context.get();
    fz_document* raw =
        open_document(ctx, reinterpret_cast<const unsigned char*>(data.data()), data.size());
    if (raw == nullptr) throw_caught(ctx);
    const std::unique_ptr<fz_document, DocumentDropper> doc(raw, DocumentDropper{ctx});

    // An empty user password has been tried at opening; anything else we
    // cannot know.
    if (fz_needs_password(ctx, doc.get())) throw std::runtime_error("PDF needs a password");

    const int count = count_pages(ctx, doc.get());
    if (count < 0) throw_caught(ctx);
    for (int number = 0; number < count; ++number) {
        fz_stext_page* text = load_page_text(ctx, doc.get(), number);
        if (text == nullptr) throw_caught(ctx);
        const std::unique_ptr<fz_stext_page, TextDropper> page(text, TextDropper{ctx});
        if (!sink(plain_text(*page))) return;
    }
}

}  // namespace

SearchResult search_pdf(const std::string& file_path, const std::string& search_string,
                        ResultMap& map) {
    const std::string data = read_file_bytes(file_path);
    // Pages are read only up to the first match.
    return search_units([&](const auto& sink) { read_pdf_pages(data, sink); }, file_path,
                        search_string, map);
}

}  // namespace lexavo
