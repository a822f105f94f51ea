// SPDX-License-Identifier: AGPL-3.0-or-later
// The OOXML package layer: libzip over bytes in memory, Expat fed straight
// from the inflating entry stream.

#include "ooxml.h"

#include <expat.h>
#include <zip.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <unordered_map>
#include <utility>

#include "compound_file.h"
#include "lexavo/ascii.h"
#include "lexavo/handle.h"

namespace lexavo::ooxml {
namespace {

// Bytes inflated and parsed per step. Large enough that the per-call costs of
// libzip and Expat vanish, small enough to stay in cache: on one thread, over
// the benchmark corpus's 500 packages (scale 1) and a 59 MB worksheet, 4 KiB
// to 256 KiB parsed within 5% of each other, 64 KiB among the fastest, and
// 1 MiB took 8 to 13% longer.
constexpr int parse_chunk_bytes = 64 * 1024;

// Separates the namespace URI from the local name in Expat's resolved names.
// A local name never holds a line feed, so the last one splits safely.
constexpr char ns_separator = '\n';

// The last line feed is the cut, so "urn:a\nid" gives ns "urn:a" and local "id". A name without a
// separator has no namespace and comes back whole as local, with ns empty. Both views point into
// the given string, which Expat owns, so they must be copied if they are to outlive the callback.
XmlName split_name(const char* resolved) {
    const std::string_view full(resolved);
    const std::size_t at = full.rfind(ns_separator);
    if (at == std::string_view::npos) return {{}, full};
    return {full.substr(0, at), full.substr(at + 1)};
}

// Whether Expat's resolved name `resolved` is `ns` (empty: no namespace) and
// `local`, compared over their known lengths: the name is never measured.
bool resolved_name_is(const char* resolved, std::string_view ns, std::string_view local) {
    if (!ns.empty()) {
        if (std::strncmp(resolved, ns.data(), ns.size()) != 0 ||
            resolved[ns.size()] != ns_separator)
            return false;
        resolved += ns.size() + 1;
    }
    // Local names are short: a loop, not a call. It stops at the first
    // difference, the name's terminating NUL among them.
    for (const char c : local) {
        if (*resolved++ != c) return false;
    }
    return *resolved == '\0';
}

// The element names of one parse. A part uses a handful of namespace URIs,
// each kept here once; a start tag's name is matched against the URI that
// served last, then the others, so it costs a comparison of known length and
// a scan of its short local part, not a measure of the whole name. An end
// tag's name is its start tag's: it is cut by the lengths kept since then,
// without looking at it. Only a name in a URI not seen before is split as it
// stands.
class ElementNames {
public:
    XmlName start(const char* resolved) {
        bool kept = true;
        const XmlName name = split(resolved, kept);
        open_.push_back({kept ? name.ns : std::string_view(), name.local.size(), kept});
        return name;
    }

    XmlName end(const char* resolved) {
        const Open open = open_.back();
        open_.pop_back();
        if (!open.kept) return split_name(resolved);
        const char* const local = open.ns.empty() ? resolved : resolved + open.ns.size() + 1;
        return {open.ns, std::string_view(local, open.local_size)};
    }

private:
    static constexpr std::size_t max_uris = 32;

    // An element whose end tag has not come yet; its URI is kept here, or
    // its name is split again.
    struct Open {
        std::string_view ns;
        std::size_t local_size;
        bool kept;
    };

    XmlName split(const char* resolved, bool& kept) {
        if (last_ != nullptr) {
            if (auto name = split_in(resolved, *last_)) return *name;
        }
        for (const std::string& ns : uris_) {
            if (&ns == last_) continue;
            if (auto name = split_in(resolved, ns)) {
                last_ = &ns;
                return *name;
            }
        }
        const XmlName name = split_name(resolved);
        // A crafted part may use URIs without end: only the first are kept,
        // and the names in the others point into the parser's buffer.
        if (name.ns.empty()) return name;
        if (uris_.size() >= max_uris) {
            kept = false;
            return name;
        }
        last_ = &uris_.emplace_back(name.ns);
        return {*last_, name.local};
    }

    static std::optional<XmlName> split_in(const char* resolved, const std::string& ns) {
        if (std::strncmp(resolved, ns.data(), ns.size()) != 0 ||
            resolved[ns.size()] != ns_separator)
            return std::nullopt;
        const char* const local = resolved + ns.size() + 1;
        std::size_t size = 0;
        for (; local[size] != '\0'; ++size) {
            // The name splits at its last separator: this URI is not its own.
            if (local[size] == ns_separator) return std::nullopt;
        }
        return XmlName{ns, std::string_view(local, size)};
    }

    std::deque<std::string> uris_;  // grows without moving what it holds
    const std::string* last_ = nullptr;
    std::vector<Open> open_;
};

// The shift drops any fraction of a MiB: 512 << 20 bytes reads "512 MiB", and a limit below one
// MiB reads "0 MiB".
std::string mib_text(std::uint64_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

// Little-endian fields of the zip structures; nothing when they do not fit.
std::optional<std::uint64_t> field(std::string_view bytes, std::uint64_t at, int size) {
    if (at > bytes.size() || bytes.size() - at < static_cast<std::uint64_t>(size))
        return std::nullopt;
    std::uint64_t v = 0;
    for (int i = size - 1; i >= 0; --i)
        v = v << 8 | static_cast<unsigned char>(bytes[static_cast<std::size_t>(at) + i]);
    return v;
}

bool signature_at(std::string_view bytes, std::uint64_t at, std::uint32_t signature) {
    return field(bytes, at, 4) == signature;
}

// Where one entry's local header and data lie in the archive.
struct EntrySpan {
    std::uint64_t begin;
    std::uint64_t end;
    zip_uint64_t index;
};

// The spans of the archive's entries, read from its central directory, or
// nothing when that directory is not the one libzip read (the two must agree
// on every entry's name and compressed size) or is not complete. Entries
// whose local header is not where the directory says are left out: reading
// them fails on its own.
std::optional<std::vector<EntrySpan>> entry_spans(std::string_view bytes, zip_t* archive) {
    constexpr std::uint32_t local_sig = 0x04034B50, central_sig = 0x02014B50, end_sig = 0x06054B50,
                            zip64_locator_sig = 0x07064B50, zip64_end_sig = 0x06064B50;
    constexpr std::uint64_t end_size = 22, max_comment = 0xFFFF;
    if (bytes.size() < end_size) return std::nullopt;
    std::uint64_t end = bytes.size() - end_size;
    const std::uint64_t lowest = end > max_comment ? end - max_comment : 0;
    while (!signature_at(bytes, end, end_sig)) {
        if (end == lowest) return std::nullopt;
        --end;
    }
    std::uint64_t count = *field(bytes, end + 10, 2);
    std::uint64_t offset = *field(bytes, end + 16, 4);
    if ((count == 0xFFFF || offset == 0xFFFFFFFF) && end >= 20 &&
        signature_at(bytes, end - 20, zip64_locator_sig)) {
        const auto at = field(bytes, end - 20 + 8, 8);
        if (!at || !signature_at(bytes, *at, zip64_end_sig)) return std::nullopt;
        const auto count64 = field(bytes, *at + 32, 8);
        const auto offset64 = field(bytes, *at + 48, 8);
        if (!count64 || !offset64) return std::nullopt;
        count = *count64;
        offset = *offset64;
    }
    if (count != static_cast<std::uint64_t>(zip_get_num_entries(archive, 0))) return std::nullopt;

    std::vector<EntrySpan> spans;
    std::uint64_t at = offset;
    for (zip_uint64_t index = 0; index < count; ++index) {
        if (!signature_at(bytes, at, central_sig)) return std::nullopt;
        const auto name_size = field(bytes, at + 28, 2);
        const auto extra_size = field(bytes, at + 30, 2);
        const auto comment_size = field(bytes, at + 32, 2);
        std::optional<std::uint64_t> packed = field(bytes, at + 20, 4);
        std::optional<std::uint64_t> local = field(bytes, at + 42, 4);
        if (!name_size || !extra_size || !comment_size || !local) return std::nullopt;
        const std::uint64_t name_at = at + 46;
        if (*name_size + *extra_size >
            bytes.size() - std::min<std::uint64_t>(name_at, bytes.size()))
            return std::nullopt;
        // Sizes and offset that do not fit 32 bits stand in the zip64 extra
        // field, in this order, each only when its own field is all ones.
        const bool packed64 = packed == 0xFFFFFFFF, local64 = local == 0xFFFFFFFF;
        if (packed64 || local64) {
            std::uint64_t extra = name_at + *name_size;
            const std::uint64_t extras_end = extra + *extra_size;
            bool found = false;
            while (!found && extra + 4 <= extras_end) {
                const std::uint64_t size = *field(bytes, extra + 2, 2);
                const std::string_view values =
                    bytes.substr(extra + 4, std::min(size, extras_end - (extra + 4)));
                if (*field(bytes, extra, 2) == 0x0001) {
                    found = true;
                    std::uint64_t value = *field(bytes, at + 24, 4) == 0xFFFFFFFF ? 8 : 0;
                    if (packed64) packed = field(values, value, 8), value += 8;
                    if (local64) local = field(values, value, 8);
                }
                extra += 4 + size;
            }
            if (!found || !packed || !local) return std::nullopt;
        }
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(archive, index, ZIP_FL_ENC_RAW, &stat) != 0 ||
            !(stat.valid & ZIP_STAT_COMP_SIZE) || stat.comp_size != *packed ||
            !(stat.valid & ZIP_STAT_NAME) ||
            std::string_view(stat.name) != bytes.substr(name_at, *name_size))
            return std::nullopt;
        // An entry that runs past the archive's end fails when it is read.
        const auto local_name = field(bytes, *local + 26, 2);
        const auto local_extra = field(bytes, *local + 28, 2);
        if (signature_at(bytes, *local, local_sig) && local_name && local_extra) {
            const std::uint64_t data = *local + 30 + *local_name + *local_extra;
            if (data <= bytes.size() && *packed <= bytes.size() - data)
                spans.push_back({*local, data + *packed, index});
        }
        at = name_at + *name_size + *extra_size + *comment_size;
    }
    return spans;
}

// For each entry whose local header or data lies inside another entry's,
// that other entry. No real package has such entries; a crafted one uses
// them to inflate one stream many times over while it stays small.
std::unordered_map<zip_uint64_t, zip_uint64_t> overlapping_entries(std::string_view bytes,
                                                                   zip_t* archive) {
    std::unordered_map<zip_uint64_t, zip_uint64_t> out;
    std::optional<std::vector<EntrySpan>> spans = entry_spans(bytes, archive);
    if (!spans || spans->empty()) return out;
    std::sort(spans->begin(), spans->end(), [](const EntrySpan& a, const EntrySpan& b) {
        return a.begin != b.begin ? a.begin < b.begin : a.index < b.index;
    });
    // The span reaching furthest so far: any later one that starts before
    // its end overlaps it.
    const EntrySpan* reach = &spans->front();
    for (const EntrySpan& span : *spans) {
        if (&span == reach) continue;
        if (span.begin < reach->end) {
            out.emplace(span.index, reach->index);
            out.emplace(reach->index, span.index);
        }
        if (span.end > reach->end) reach = &span;
    }
    return out;
}

// Gives 0 to 15, or -1 for a character that is no hex digit. resolve_target tests both digits for
// -1 before it combines them.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Carries the handler through Expat's C callbacks. An exception must not
// unwind through Expat's frames, so it is kept here and rethrown after the
// parser has returned.
struct ParseState {
    XML_Parser parser;
    XmlHandler& handler;
    std::exception_ptr failure;
    ElementNames names;

    // XML_FALSE makes the stop final, not a pause that could be resumed. It also makes
    // XML_ParseBuffer report an error, which is why parse_part looks at stop_requested() before
    // the status.
    void after_event() {
        if (handler.stop_requested()) XML_StopParser(parser, XML_FALSE);
    }
    // Must run inside a catch block, since std::current_exception is null elsewhere.
    void fail() {
        failure = std::current_exception();
        XML_StopParser(parser, XML_FALSE);
    }
};

void XMLCALL on_start(void* data, const XML_Char* name, const XML_Char** attributes) {
    auto& state = *static_cast<ParseState*>(data);
    try {
        state.handler.start_element(state.names.start(name), XmlAttributes(attributes));
        state.after_event();
    } catch (...) {
        state.fail();
    }
}

void XMLCALL on_end(void* data, const XML_Char* name) {
    auto& state = *static_cast<ParseState*>(data);
    try {
        state.handler.end_element(state.names.end(name));
        state.after_event();
    } catch (...) {
        state.fail();
    }
}

void XMLCALL on_characters(void* data, const XML_Char* text, int length) {
    auto& state = *static_cast<ParseState*>(data);
    try {
        // Expat's text has no terminating zero, so the view has to be built from the length.
        state.handler.characters(std::string_view(text, static_cast<std::size_t>(length)));
        state.after_event();
    } catch (...) {
        state.fail();
    }
}

// An external entity is never loaded: refusing it ends the parse with an
// error instead of quietly skipping content.
int XMLCALL on_external_entity(XML_Parser, const XML_Char*, const XML_Char*, const XML_Char*,
                               const XML_Char*) {
    // XML_STATUS_ERROR is zero, which Expat takes from this handler as a failure to process the
    // entity.
    return XML_STATUS_ERROR;
}

// Collects the relationships of one relationship part.
class RelationshipsHandler : public XmlHandler {
public:
    // Keeps views and a reference, not copies: the names and the output list must outlive the
    // parse.
    RelationshipsHandler(std::string_view source_part, std::string_view rels_part,
                         std::size_t max_items, Relationships& out)
        : source_part_(source_part), rels_part_(rels_part), max_items_(max_items), out_(out) {}

    void start_element(const XmlName& name, const XmlAttributes& attributes) override {
        if (!name.is(package_relationships_ns, "Relationship")) return;
        if (out_.items().size() >= max_items_) {
            throw std::runtime_error("too many relationships in " + std::string(rels_part_));
        }
        Relationship relationship;
        relationship.id = attributes.get({}, "Id").value_or("");
        relationship.type = attributes.get({}, "Type").value_or("");
        const std::string_view target = attributes.get({}, "Target").value_or("");
        relationship.external = attributes.get({}, "TargetMode").value_or("") == "External";
        relationship.target =
            relationship.external ? std::string(target) : resolve_target(source_part_, target);
        out_.add(std::move(relationship));
    }

private:
    std::string_view source_part_;
    std::string_view rels_part_;
    std::size_t max_items_;
    Relationships& out_;
};

}  // namespace

std::optional<std::string_view> XmlAttributes::get(std::string_view ns,
                                                   std::string_view local) const {
    for (const char** at = attributes_; at && at[0]; at += 2) {
        if (resolved_name_is(at[0], ns, local)) return std::string_view(at[1]);
    }
    return std::nullopt;
}

std::optional<std::string_view> XmlAttributes::relationship_id() const {
    if (auto id = get(relationships_ns, "id")) return id;
    return get(strict_relationships_ns, "id");
}

void Relationships::add(Relationship relationship) {
    by_id_.emplace(relationship.id, items_.size());  // the first of an id wins
    items_.push_back(std::move(relationship));
}

const Relationship* Relationships::by_id(std::string_view id) const {
    const auto found = by_id_.find(std::string(id));
    return found == by_id_.end() ? nullptr : &items_[found->second];
}

const Relationship* Relationships::first_of_type(std::string_view type) const {
    for (const Relationship& r : items_) {
        if (r.type == type) return &r;
    }
    return nullptr;
}

struct Package::Impl {
    std::string bytes;
    Limits limits;
    Owned<zip_t, zip_discard> archive;
    // Inflated by every parse of this package so far, against max_total_bytes.
    mutable std::uint64_t total_inflated = 0;
    // Entries that share their bytes with another, each with one such other.
    std::unordered_map<zip_uint64_t, zip_uint64_t> overlapping;

    // Entry names in ASCII lower case, built at the first lookup that needs
    // them, so many lookups cost one pass over the directory, not one each.
    mutable std::optional<std::unordered_map<std::string, zip_uint64_t>> folded_names;

    // The index of the entry named `part_name`, or nothing.
    std::optional<zip_uint64_t> locate(std::string_view part_name) const {
        const std::string name(part_name);
        const zip_int64_t index = zip_name_locate(archive.get(), name.c_str(), ZIP_FL_ENC_GUESS);
        if (index >= 0) return static_cast<zip_uint64_t>(index);
        if (!folded_names) {
            folded_names.emplace();
            const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
            for (zip_int64_t i = 0; i < count; ++i) {
                const auto entry = static_cast<zip_uint64_t>(i);
                if (const char* entry_name = zip_get_name(archive.get(), entry, ZIP_FL_ENC_GUESS)) {
                    folded_names->emplace(ascii_lower(entry_name), entry);  // first one wins
                }
            }
        }
        const auto found = folded_names->find(ascii_lower(name));
        if (found == folded_names->end()) return std::nullopt;
        return found->second;
    }
};

// The special members are defined here because unique_ptr needs the complete Impl to destroy it. A
// moved-from Package holds a null impl_ and may only be destroyed or assigned to.
Package::Package(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Package::Package(Package&&) noexcept = default;
Package& Package::operator=(Package&&) noexcept = default;
Package::~Package() = default;

Package Package::from_bytes(std::string bytes, Limits limits) {
    // libzip takes an empty buffer for an empty archive; an empty file is not one.
    if (bytes.empty()) throw std::runtime_error("not a zip archive");
    auto impl = std::make_unique<Impl>();
    // The bytes live in the Impl on the heap, so the buffer libzip reads from
    // never moves, however the Package is moved.
    impl->bytes = std::move(bytes);
    impl->limits = limits;
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source =
        zip_source_buffer_create(impl->bytes.data(), impl->bytes.size(), 0, &error);
    if (!source) {
        const std::string text = zip_error_strerror(&error);
        zip_error_fini(&error);
        throw std::runtime_error("cannot open the archive: " + text);
    }
    {
        // Reading the directory converts each entry's time with mktime, which
        // rewrites the C library's time zone state. glibc guards it with a
        // lock the thread sanitizer cannot see, and not every C library
        // guards it at all, so opens take turns. Parts are read in parallel.
        static std::mutex open_mutex;
        const std::lock_guard<std::mutex> lock(open_mutex);
        impl->archive.reset(zip_open_from_source(source, ZIP_RDONLY, &error));
    }
    if (!impl->archive) {
        zip_source_free(source);
        const int code = zip_error_code_zip(&error);
        const std::string text = zip_error_strerror(&error);
        zip_error_fini(&error);
        // Its random bytes may hold what looks like a zip directory, so a
        // sealed package is told by its container, whatever libzip says.
        if (is_encrypted_package(impl->bytes))
            throw std::runtime_error("encrypted document: protected by a password");
        if (code == ZIP_ER_NOZIP) throw std::runtime_error("not a zip archive");
        throw std::runtime_error("damaged zip archive: " + text);
    }
    zip_error_fini(&error);
    impl->overlapping = overlapping_entries(impl->bytes, impl->archive.get());
    return Package(std::move(impl));
}

const Limits& Package::limits() const { return impl_->limits; }

bool Package::has_part(std::string_view part_name) const {
    return impl_->locate(part_name).has_value();
}

std::string Package::main_part() const {
    static constexpr std::string_view package_rels = "_rels/.rels";
    // relationships() answers a missing relationship part with an empty list, so without this test
    // the error would wrongly speak of a missing main part.
    if (!has_part(package_rels)) throw std::runtime_error("missing part _rels/.rels");
    const Relationships rels = relationships("");
    // The transitional type is looked for through the whole list before the strict one, so it wins
    // even when it is written later.
    const Relationship* main = rels.first_of_type(office_document_type);
    if (!main) main = rels.first_of_type(strict_office_document_type);
    // An external or empty target cannot name an entry of the archive. Whether a named entry
    // exists is not tested here; parse_part finds out when it reads it.
    if (!main || main->external || main->target.empty()) {
        throw std::runtime_error("no main part in _rels/.rels");
    }
    return main->target;
}

// Nothing is cached: each call parses the relationship part again and counts its bytes against the
// package total again.
Relationships Package::relationships(std::string_view part_name) const {
    Relationships out;
    const std::string rels_part = relationship_part_name(part_name);
    if (!has_part(rels_part)) return out;
    RelationshipsHandler handler(part_name, rels_part, impl_->limits.max_list_items, out);
    parse_part(rels_part, handler);
    return out;
}

ParseEnd Package::parse_part(std::string_view part_name, XmlHandler& handler) const {
    const std::optional<zip_uint64_t> index = impl_->locate(part_name);
    if (!index) throw std::runtime_error("missing part " + std::string(part_name));

    if (const auto other = impl_->overlapping.find(*index); other != impl_->overlapping.end()) {
        const char* other_name =
            zip_get_name(impl_->archive.get(), other->second, ZIP_FL_ENC_GUESS);
        throw std::runtime_error("damaged zip archive: part " + std::string(part_name) +
                                 " shares its data with " + (other_name ? other_name : "another"));
    }

    const Limits& limits = impl_->limits;
    zip_stat_t stat;
    zip_stat_init(&stat);
    // The declared size may lie; it only lets an honest bomb fail at once.
    if (zip_stat_index(impl_->archive.get(), *index, 0, &stat) == 0 &&
        (stat.valid & ZIP_STAT_SIZE) && stat.size > limits.max_part_bytes) {
        throw std::runtime_error("part " + std::string(part_name) + " inflates to more than " +
                                 mib_text(limits.max_part_bytes));
    }

    const Owned<zip_file_t, zip_fclose> file(zip_fopen_index(impl_->archive.get(), *index, 0));
    if (!file) {
        throw std::runtime_error("cannot read part " + std::string(part_name) + ": " +
                                 zip_strerror(impl_->archive.get()));
    }

    const Owned<XML_ParserStruct, XML_ParserFree> parser(XML_ParserCreateNS(nullptr, ns_separator));
    if (!parser) throw std::runtime_error("out of memory for the XML parser");
    ParseState state{parser.get(), handler, nullptr, {}};
    XML_SetUserData(parser.get(), &state);
    XML_SetElementHandler(parser.get(), on_start, on_end);
    XML_SetCharacterDataHandler(parser.get(), on_characters);
    XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);
    XML_SetExternalEntityRefHandler(parser.get(), on_external_entity);

    std::uint64_t part_inflated = 0;
    for (;;) {
        void* buffer = XML_GetBuffer(parser.get(), parse_chunk_bytes);
        if (!buffer) throw std::runtime_error("out of memory parsing " + std::string(part_name));
        const zip_int64_t got = zip_fread(file.get(), buffer, parse_chunk_bytes);
        if (got < 0) {
            throw std::runtime_error("damaged part " + std::string(part_name) + ": " +
                                     zip_file_strerror(file.get()));
        }
        part_inflated += static_cast<std::uint64_t>(got);
        impl_->total_inflated += static_cast<std::uint64_t>(got);
        if (part_inflated > limits.max_part_bytes) {
            throw std::runtime_error("part " + std::string(part_name) + " inflates to more than " +
                                     mib_text(limits.max_part_bytes));
        }
        if (impl_->total_inflated > limits.max_total_bytes) {
            throw std::runtime_error("the package inflates to more than " +
                                     mib_text(limits.max_total_bytes));
        }
        const bool last = got == 0;
        const XML_Status status = XML_ParseBuffer(parser.get(), static_cast<int>(got), last);
        if (state.failure) std::rethrow_exception(state.failure);
        if (handler.stop_requested()) return ParseEnd::stopped;
        if (status != XML_STATUS_OK) {
            const XML_Error code = XML_GetErrorCode(parser.get());
            throw std::runtime_error("XML error in " + std::string(part_name) + " at line " +
                                     std::to_string(XML_GetCurrentLineNumber(parser.get())) + ": " +
                                     XML_ErrorString(code));
        }
        if (last) return ParseEnd::finished;
    }
}

std::string relationship_part_name(std::string_view part_name) {
    const std::size_t slash = part_name.rfind('/');
    if (slash == std::string_view::npos) return "_rels/" + std::string(part_name) + ".rels";
    // The folder keeps its slash: "ppt/presentation.xml" splits into "ppt/" and "presentation.xml"
    // and gives "ppt/_rels/presentation.xml.rels".
    return std::string(part_name.substr(0, slash + 1)) + "_rels/" +
           std::string(part_name.substr(slash + 1)) + ".rels";
}

// Example: "../media/a%20b.png" in "ppt/slides/slide1.xml" decodes to "../media/a b.png". The
// folder gives the segments ppt and slides, ".." removes slides, and the result is "ppt/media/a
// b.png".
std::string resolve_target(std::string_view source_part, std::string_view target) {
    std::string decoded;
    decoded.reserve(target.size());
    for (std::size_t i = 0; i < target.size(); ++i) {
        // An escape needs two characters after the percent sign. A cut-off or malformed one, such
        // as "50%" or "%zz", is kept as written.
        if (target[i] == '%' && i + 2 < target.size()) {
            const int high = hex_value(target[i + 1]);
            const int low = hex_value(target[i + 2]);
            if (high >= 0 && low >= 0) {
                decoded.push_back(static_cast<char>(high * 16 + low));
                // Skips the two digits; the loop's own increment skips the percent sign.
                i += 2;
                continue;
            }
        }
        decoded.push_back(target[i]);
    }

    std::vector<std::string> segments;
    std::string_view rest = decoded;
    if (!rest.empty() && rest.front() == '/') {
        // With a leading slash the segment list starts empty, so the source part plays no role.
        rest.remove_prefix(1);
    } else {
        // Relative to the folder of the source part.
        const std::size_t slash = source_part.rfind('/');
        std::string_view folder =
            slash == std::string_view::npos ? std::string_view{} : source_part.substr(0, slash);
        while (!folder.empty()) {
            const std::size_t cut = folder.find('/');
            segments.emplace_back(folder.substr(0, cut));
            // Leaving here also keeps cut + 1 from wrapping to zero, which would remove nothing
            // and loop for ever.
            if (cut == std::string_view::npos) break;
            folder.remove_prefix(cut + 1);
        }
    }
    for (;;) {
        const std::size_t cut = rest.find('/');
        const std::string_view segment = rest.substr(0, cut);
        if (segment == "..") {
            // A ".." with nothing left to remove is dropped, so a result never climbs above the
            // package root.
            if (!segments.empty()) segments.pop_back();
        } else if (!segment.empty() && segment != ".") {
            segments.emplace_back(segment);
        }
        if (cut == std::string_view::npos) break;
        rest.remove_prefix(cut + 1);
    }
    std::string out;
    for (const std::string& segment : segments) {
        if (!out.empty()) out.push_back('/');
        out += segment;
    }
    return out;
}

}  // namespace lexavo::ooxml
