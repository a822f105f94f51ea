// SPDX-License-Identifier: AGPL-3.0-or-later
// The .pdf branch of search_string_in_file: pages in order, the plain text of
// one page at a time, up to the first page that holds the search string.
//
// MuPDF reports failures with setjmp/longjmp (fz_try/fz_catch). The functions
// that hold such a region are plain C-style code with no C++ object that has
// a destructor, so a jump never skips one; a caught failure becomes an
// exception only after the region, from its message.

#include "pdf.h"

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "file_io.h"
#include "lexavo/handle.h"
#include "lexavo/text.h"
#include "unit_search.h"

namespace lexavo {
namespace {

// Bounds what a context keeps cached (fonts, decoded objects), and every pool
// thread has one. Text extraction runs no faster with more: over the
// benchmark corpus's 500 PDFs (scale 1) on one thread, stores of 2, 8, 16 and
// 32 MiB took 5.6 to 6.1 s, within the noise, and 128 MiB 6.7 s.
constexpr std::size_t store_limit = 16u << 20;

// What MuPDF may allocate beyond what it held before while it loads one page
// and builds the page's text structure, 72 bytes a character: about 1.8
// million characters, some sixty times the densest printed page, where a
// small crafted page could otherwise ask for gigabytes (100 MB of text took
// 7.4 GB, a million nested graphics states 614 MB).
constexpr std::size_t page_budget = std::size_t{128} << 20;

// MuPDF's allocator for one context: it counts the bytes the context holds,
// and while a page is read it refuses what would pass the page's budget.
// MuPDF then empties its store and tries again, and raises a memory error
// when that does not help. Each block carries its size in a header that
// keeps malloc's alignment.
class Allocations {
public:
    static void* allocate(void* user, std::size_t size) noexcept {
        auto& self = *static_cast<Allocations*>(user);
        if (!self.admit(size)) return nullptr;
        void* block = std::malloc(header + size);
        if (block == nullptr) {
            self.live_ -= size;
            return nullptr;
        }
        *static_cast<std::size_t*>(block) = size;
        return static_cast<char*>(block) + header;
    }

    static void* reallocate(void* user, void* old, std::size_t size) noexcept {
        if (old == nullptr) return allocate(user, size);
        auto& self = *static_cast<Allocations*>(user);
        void* base = static_cast<char*>(old) - header;
        const std::size_t old_size = *static_cast<std::size_t*>(base);
        if (size > old_size && !self.admit(size - old_size)) return nullptr;
        void* block = std::realloc(base, header + size);
        if (block == nullptr) {
            if (size > old_size) self.live_ -= size - old_size;
            return nullptr;
        }
        if (size < old_size) self.live_ -= old_size - size;
        *static_cast<std::size_t*>(block) = size;
        return static_cast<char*>(block) + header;
    }

    static void release(void* user, void* block) noexcept {
        if (block == nullptr) return;
        auto& self = *static_cast<Allocations*>(user);
        void* base = static_cast<char*>(block) - header;
        self.live_ -= *static_cast<std::size_t*>(base);
        std::free(base);
    }

    // From here until end_page(), the context may grow by page_budget.
    void begin_page() {
        limit_ = live_ + page_budget;
        refused_ = false;
    }
    void end_page() { limit_ = unlimited; }
    // Whether an allocation was refused since begin_page().
    [[nodiscard]] bool refused() const { return refused_; }

private:
    static constexpr std::size_t header = alignof(std::max_align_t);
    static constexpr std::size_t unlimited = SIZE_MAX;

    bool admit(std::size_t size) {
        if (limit_ != unlimited && (live_ > limit_ || size > limit_ - live_)) {
            refused_ = true;
            return false;
        }
        live_ += size;
        return true;
    }

    std::size_t live_ = 0;
    std::size_t limit_ = unlimited;
    bool refused_ = false;
};

// What MuPDF reported about the current document, warnings and the messages
// of the errors it raised: how many warnings, the last message, and the first
// one since watch() was called.
class Reports {
public:
    void reset() { *this = Reports(); }

    // MuPDF's callbacks: they must not throw.
    static void add_warning(void* user, const char* message) noexcept {
        auto& self = *static_cast<Reports*>(user);
        ++self.warnings_;
        self.note(message);
    }
    static void add_error(void* user, const char* message) noexcept {
        static_cast<Reports*>(user)->note(message);
    }

    void watch() {
        watching_ = true;
        first_watched_.clear();
    }
    [[nodiscard]] std::size_t warnings() const { return warnings_; }
    [[nodiscard]] const std::string& first_watched() const { return first_watched_; }
    [[nodiscard]] const std::string& last() const { return last_; }

private:
    void note(const char* message) noexcept {
        try {
            if (watching_ && first_watched_.empty()) first_watched_ = message;
            last_ = message;
        } catch (...) {
        }
    }

    std::size_t warnings_ = 0;
    bool watching_ = false;
    std::string first_watched_;
    std::string last_;
};

// One context per thread, created on the thread's first PDF and dropped when
// the thread ends. A context is never shared or cloned: it has no locks, so
// nothing in it is touched by two threads.
class ThreadContext {
public:
    fz_context* get() {
        if (!ctx_) {
            const fz_alloc_context alloc{&allocations_, Allocations::allocate,
                                         Allocations::reallocate, Allocations::release};
            ctx_.reset(fz_new_context(&alloc, nullptr, store_limit));
            if (!ctx_) throw std::runtime_error("cannot start the PDF reader");
            // Kept to tell what broke in a damaged file, never printed.
            fz_set_warning_callback(ctx_.get(), Reports::add_warning, &reports_);
            fz_set_error_callback(ctx_.get(), Reports::add_error, &reports_);
        }
        return ctx_.get();
    }

    // Forgets the reports of the previous document. MuPDF holds back a
    // repeated warning until it is flushed; that one belongs to the previous
    // document too.
    void begin_document() {
        fz_flush_warnings(get());
        reports_.reset();
    }

    Reports& reports() { return reports_; }
    Allocations& allocations() { return allocations_; }

private:
    Allocations allocations_;
    // Dropping the context flushes a repeated warning held back into the
    // reports: they outlive it.
    Reports reports_;
    // Dropped before the allocations it draws on.
    Owned<fz_context, fz_drop_context> ctx_;
};

// Gives a page its budget for as long as it lives.
class PageBudget {
public:
    explicit PageBudget(Allocations& allocations) : allocations_(allocations) {
        allocations_.begin_page();
    }
    ~PageBudget() { allocations_.end_page(); }
    PageBudget(const PageBudget&) = delete;
    PageBudget& operator=(const PageBudget&) = delete;

private:
    Allocations& allocations_;
};

thread_local ThreadContext thread_context;

[[noreturn]] void throw_caught(fz_context* ctx) {
    throw std::runtime_error(fz_caught_message(ctx));
}

// Opens the PDF held in `data`, which must outlive the document. Null on
// failure, with the reason in fz_caught_message.
pdf_document* open_document(fz_context* ctx, const unsigned char* data, std::size_t size) {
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
    return doc;
}

// Page count, or -1 on failure (counting may have to repair the file).
int count_pages(fz_context* ctx, fz_document* doc) {
    int count = -1;
    fz_var(count);
    fz_try(ctx) { count = fz_count_pages(ctx, doc); }
    fz_catch(ctx) { return -1; }
    return count;
}

// Whether the trailer's /Root leads to a dictionary. A document whose
// catalog is missing has no page tree to count, even when its
// cross-reference table is sound and nothing was repaired.
bool has_catalog(fz_context* ctx, pdf_document* doc) {
    int found = 0;
    fz_var(found);
    fz_try(ctx) {
        found = pdf_is_dict(ctx, pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root)));
    }
    fz_catch(ctx) { return false; }
    return found != 0;
}

// What broke in a page: of any document, an object that does not load; of a
// repaired one, also a page or content stream that is missing or cut. Only the
// page object and its content streams decide: a missing font or image is
// common in sound files.
enum class Damage {
    none,
    page_missing,
    page_unreadable,
    content_missing,
    content_ends_early,
    content_broken
};

struct PageDamage {
    Damage kind = Damage::none;
    int object = 0;  // the content stream concerned
    int generation = 0;
};

// Reads `stream` to its end and returns how many bytes it gave. May throw a
// MuPDF error. Not fz_skip: it discards into one buffer that all threads
// share.
std::size_t drain(fz_context* ctx, fz_stream* stream) {
    unsigned char buffer[16384];
    std::size_t total = 0;
    for (;;) {
        const std::size_t got = fz_read(ctx, stream, buffer, sizeof buffer);
        if (got == 0) return total;
        total += got;
    }
}

// Reads a content stream raw and decoded, to its end, as the page's text was
// read from it. A failure to read it also counts as a warning, so that
// warnings alone tell a broken stream. Returns the raw length.
std::size_t read_content_stream(fz_context* ctx, pdf_obj* ref) {
    fz_stream* raw = nullptr;
    fz_stream* decoded = nullptr;
    std::size_t raw_length = 0;
    fz_var(raw);
    fz_var(decoded);
    fz_var(raw_length);
    fz_try(ctx) {
        raw = pdf_open_raw_stream(ctx, ref);
        raw_length = drain(ctx, raw);
        decoded = pdf_open_stream(ctx, ref);
        drain(ctx, decoded);
    }
    fz_always(ctx) {
        fz_drop_stream(ctx, decoded);
        fz_drop_stream(ctx, raw);
    }
    fz_catch(ctx) {
        fz_rethrow_if(ctx, FZ_ERROR_MEMORY);
        fz_warn(ctx, "%s", fz_caught_message(ctx));
    }
    return raw_length;
}

// Checks one content stream of a page of a repaired document of `file_size`
// bytes. May throw a MuPDF error (a longjmp): call it inside a fz_try region.
PageDamage content_stream_damage(fz_context* ctx, pdf_document* doc, std::size_t file_size,
                                 pdf_obj* ref, Reports& reports) {
    PageDamage damage;
    damage.object = pdf_to_num(ctx, ref);
    damage.generation = pdf_to_gen(ctx, ref);
    // A missing or unreadable object resolves to null.
    if (!pdf_is_stream(ctx, ref)) {
        damage.kind = Damage::content_missing;
        return damage;
    }
    fz_flush_warnings(ctx);
    reports.watch();
    const std::size_t warnings_before = reports.warnings();
    const std::size_t raw_length = read_content_stream(ctx, ref);
    fz_flush_warnings(ctx);
    // Repair may have set the length to what was left, so the end of the
    // file tells a cut stream: a whole one is followed by its end keyword.
    const pdf_xref_entry* entry = pdf_get_xref_entry(ctx, doc, damage.object);
    if (entry != nullptr && entry->stm_ofs > 0 &&
        static_cast<std::size_t>(entry->stm_ofs) + raw_length >= file_size) {
        damage.kind = Damage::content_ends_early;
    } else if (reports.warnings() > warnings_before) {
        damage.kind = Damage::content_broken;
    }
    return damage;
}

// Checks a page of a repaired document: its object and every content stream.
// May throw a MuPDF error: call it inside a fz_try region.
PageDamage page_damage(fz_context* ctx, pdf_document* doc, std::size_t file_size, fz_page* page,
                       Reports& reports) {
    PageDamage damage;
    const pdf_page* pdf = pdf_page_from_fz_page(ctx, page);
    pdf_obj* object = pdf != nullptr ? pdf->obj : nullptr;
    if (!pdf_is_dict(ctx, object)) {
        damage.kind = Damage::page_missing;
        return damage;
    }
    pdf_obj* contents = pdf_dict_get(ctx, object, PDF_NAME(Contents));
    // No content at all is an empty page.
    if (contents == nullptr || (!pdf_is_indirect(ctx, contents) && pdf_is_null(ctx, contents)))
        return damage;
    if (!pdf_is_array(ctx, contents))
        return content_stream_damage(ctx, doc, file_size, contents, reports);
    const int count = pdf_array_len(ctx, contents);
    for (int i = 0; i < count && damage.kind == Damage::none; ++i) {
        damage =
            content_stream_damage(ctx, doc, file_size, pdf_array_get(ctx, contents, i), reports);
    }
    return damage;
}

// Whether the page's object is in use in the cross-reference table and
// still fails to load, so that MuPDF goes on with an empty page (an object
// nested past its parser's limit does that, in a sound file too). Fills
// `damage`; the reason is then reports.first_watched(). A free or unknown
// object is left alone: no page is a sound way to have none. May throw a
// MuPDF error: call it inside a fz_try region.
bool page_unreadable(fz_context* ctx, pdf_document* doc, fz_page* page, Reports& reports,
                     PageDamage* damage) {
    const pdf_page* pdf = pdf_page_from_fz_page(ctx, page);
    pdf_obj* ref = pdf != nullptr ? pdf->obj : nullptr;
    if (!pdf_is_indirect(ctx, ref) || pdf_is_dict(ctx, ref)) return false;
    const int number = pdf_to_num(ctx, ref);
    if (number <= 0 || number >= pdf_xref_len(ctx, doc)) return false;
    const pdf_xref_entry* entry = pdf_get_xref_entry(ctx, doc, number);
    if (entry == nullptr || (entry->type != 'n' && entry->type != 'o')) return false;
    // Loaded once more to hear why it fails.
    fz_flush_warnings(ctx);
    reports.watch();
    pdf_obj* object = nullptr;
    bool failed = false;
    fz_var(object);
    fz_var(failed);
    fz_try(ctx) { object = pdf_load_object(ctx, doc, number); }
    fz_always(ctx) { pdf_drop_obj(ctx, object); }
    fz_catch(ctx) {
        fz_rethrow_if(ctx, FZ_ERROR_MEMORY);
        failed = true;
    }
    if (failed) {
        damage->kind = Damage::page_unreadable;
        damage->object = number;
        damage->generation = pdf_to_gen(ctx, ref);
    }
    return failed;
}

// The structured text of one page, without images, into `text`, and what
// broke in the page, into `damage`. False on failure, with the reason in
// fz_caught_message.
bool read_page(fz_context* ctx, pdf_document* doc, std::size_t file_size, int number,
               Reports& reports, fz_stext_page** text, PageDamage* damage) {
    fz_page* page = nullptr;
    fz_var(page);
    fz_stext_options options{};
    *text = nullptr;
    fz_try(ctx) {
        page = fz_load_page(ctx, &doc->super, number);
        const bool unreadable = page_unreadable(ctx, doc, page, reports, damage);
        *text = fz_new_stext_page_from_page(ctx, page, &options);
        // Loading the page may have been what made MuPDF repair the file.
        if (!unreadable && pdf_was_repaired(ctx, doc))
            *damage = page_damage(ctx, doc, file_size, page, reports);
    }
    fz_always(ctx) { fz_drop_page(ctx, page); }
    fz_catch(ctx) {
        fz_drop_stext_page(ctx, *text);
        *text = nullptr;
        return false;
    }
    return true;
}

// What MuPDF hands out, given back with the context that made it.
template <typename T, auto drop>
using Dropped = Handle<ContextPointerTraits<fz_context, T, drop>>;

// The page's characters line by line into `out`, a line feed between two
// lines and none after the last. MuPDF has already put a blank where the gap between two
// words shows one.
void plain_text(const fz_stext_page& page, UnitText& out) {
    out.clear();
    bool first = true;
    for (const fz_stext_block* block = page.first_block; block != nullptr; block = block->next) {
        if (block->type != FZ_STEXT_BLOCK_TEXT) continue;
        for (const fz_stext_line* line = block->u.t.first_line; line != nullptr;
             line = line->next) {
            if (!first) out.append('\n');
            first = false;
            for (const fz_stext_char* ch = line->first_char; ch != nullptr; ch = ch->next) {
                out.append_code_point(static_cast<char32_t>(ch->c));
            }
        }
    }
}

std::string object_text(const PageDamage& damage) {
    return "(" + std::to_string(damage.object) + " " + std::to_string(damage.generation) + " R)";
}

// The reason of the error text for a damaged page (numbered from 1).
std::string damage_text(const PageDamage& damage, int page, const Reports& reports) {
    const std::string stream =
        "the content stream of page " + std::to_string(page) + " " + object_text(damage);
    switch (damage.kind) {
        case Damage::page_missing:
            return "damaged PDF: page " + std::to_string(page) + " is missing";
        case Damage::page_unreadable:
            return "damaged PDF: page " + std::to_string(page) + " " + object_text(damage) +
                   " cannot be read" +
                   (reports.first_watched().empty() ? "" : ": " + reports.first_watched());
        case Damage::content_missing:
            return "damaged PDF: " + stream + " is missing or broken";
        case Damage::content_ends_early:
            return "damaged PDF: " + stream + " ends early";
        case Damage::content_broken:
            return "damaged PDF: " + stream + " is broken: " + reports.first_watched();
        case Damage::none:
            break;
    }
    return {};
}

}  // namespace

void read_pdf_pages(std::string_view data, const UnitSink& sink) {
    // MuPDF's own words for this one ("cannot tell in file") say nothing.
    if (data.empty()) throw std::runtime_error("empty file");
    fz_context* ctx = thread_context.get();
    thread_context.begin_document();
    Reports& reports = thread_context.reports();
    pdf_document* raw =
        open_document(ctx, reinterpret_cast<const unsigned char*>(data.data()), data.size());
    if (raw == nullptr) throw_caught(ctx);
    const Dropped<pdf_document, pdf_drop_document> doc(raw, {ctx});

    // An empty user password has been tried at opening; anything else we
    // cannot know.
    if (fz_needs_password(ctx, &doc.get()->super)) throw std::runtime_error("PDF needs a password");

    const int count = count_pages(ctx, &doc.get()->super);
    if (count < 0) throw_caught(ctx);
    if (count == 0 && pdf_was_repaired(ctx, doc.get())) {
        // A held-back repeat is the same message again, so no flush.
        const std::string& last = reports.last();
        throw std::runtime_error("damaged PDF: no pages" + (last.empty() ? "" : " (" + last + ")"));
    }
    if (count == 0 && !has_catalog(ctx, doc.get()))
        throw std::runtime_error("damaged PDF: the document catalog is missing");
    UnitText page_text("page");
    for (int number = 0; number < count; ++number) {
        fz_stext_page* text = nullptr;
        PageDamage damage;
        bool read = false;
        {
            const PageBudget budget(thread_context.allocations());
            read = read_page(ctx, doc.get(), data.size(), number, reports, &text, &damage);
        }
        const Dropped<fz_stext_page, fz_drop_stext_page> page(text, {ctx});
        // MuPDF may have gone on without what it was refused, so the page's
        // text is not whole: the page fails, however MuPDF ended.
        if (thread_context.allocations().refused()) {
            throw std::runtime_error("page " + std::to_string(number + 1) +
                                     " is too large: its text structure passes " +
                                     std::to_string(page_budget >> 20) + " MiB");
        }
        if (!read) throw_caught(ctx);
        // What was read of a damaged page is searched before its damage counts.
        plain_text(*page.get(), page_text);
        if (!sink(page_text.text())) return;
        if (damage.kind != Damage::none)
            throw std::runtime_error(damage_text(damage, number + 1, reports));
    }
}

SearchResult search_pdf(const std::string& file_path, const std::string& search_string,
                        ResultMap& map) {
    const std::string data = read_file_bytes(file_path);
    UnitSearch search(file_path, search_string, map);
    // Pages are read only up to the first match.
    read_pdf_pages(data, search.sink());
    return search.result();
}

}  // namespace lexavo
