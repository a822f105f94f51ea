// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The OOXML package layer shared by the .docx, .pptx and .xlsx readers: a zip
// archive held in memory, its relationships, and parts streamed through a
// namespace-aware XML parser as they are inflated, so memory stays bounded by
// the parse chunk and whatever a handler keeps.
//
// Part names are zip entry names without a leading "/" ("word/document.xml").
// A Package is used by one thread at a time; different packages may be used on
// different threads at once. Every failure is a std::runtime_error whose text
// says what is wrong with the package ("not a zip archive", "missing part
// word/document.xml", "XML error in word/document.xml at line 3: mismatched
// tag").

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace lexavo::ooxml {

// Namespace URIs and relationship types the readers match on. Elements are
// always matched by namespace URI and local name, never by prefix.
inline constexpr std::string_view package_relationships_ns =
    "http://schemas.openxmlformats.org/package/2006/relationships";
inline constexpr std::string_view relationships_ns =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
inline constexpr std::string_view strict_relationships_ns =
    "http://purl.oclc.org/ooxml/officeDocument/relationships";
// The package's main part (document, workbook or presentation).
inline constexpr std::string_view office_document_type =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument";
inline constexpr std::string_view strict_office_document_type =
    "http://purl.oclc.org/ooxml/officeDocument/relationships/officeDocument";

// Bounds on what reading a package may cost. A part whose inflated size
// passes `max_part_bytes`, or parts that together pass `max_total_bytes`, end
// the read with an error instead of running for minutes; the lists kept of a
// package (the relationships of a part, and a reader's own, such as the
// slides, the sheets, the styles and the shared strings) are bounded in
// length, so a small crafted package cannot fill memory with them. Each bound
// stands far above what real documents hold.
struct Limits {
    std::uint64_t max_part_bytes = std::uint64_t{512} << 20;
    std::uint64_t max_total_bytes = std::uint64_t{2} << 30;
    // Relationships of a part, slides, sheets of a workbook. A real workbook
    // rarely has more than a few thousand sheets.
    std::size_t max_list_items = 100'000;
    // Number formats and cell styles of a workbook, each: 16 times the
    // 64,000 cell formats a spreadsheet program keeps at most. They cost a
    // few bytes each.
    std::size_t max_styles = std::size_t{1} << 20;
    // Shared strings of a workbook: 2^24, 16 times the rows of a sheet, so
    // sixteen columns of distinct texts down a whole sheet fit. At four bytes
    // each beyond their text, a full table of empty ones holds 64 MiB.
    std::size_t max_shared_strings = std::size_t{1} << 24;
};

// A qualified XML name as the parser resolved it. `ns` is empty for a name
// without a namespace (most attributes).
struct XmlName {
    std::string_view ns;
    std::string_view local;

    [[nodiscard]] bool is(std::string_view n, std::string_view l) const {
        return local == l && ns == n;
    }
};

// The attributes of one start tag, valid only during the start_element call.
class XmlAttributes {
public:
    explicit XmlAttributes(const char** attributes) : attributes_(attributes) {}
    // The value of the attribute with this namespace URI and local name, or
    // nothing when the tag has no such attribute.
    [[nodiscard]] std::optional<std::string_view> get(std::string_view ns,
                                                      std::string_view local) const;
    // The r:id that names a relationship of the part, in the transitional or
    // the strict namespace, or nothing.
    [[nodiscard]] std::optional<std::string_view> relationship_id() const;

private:
    const char** attributes_;
};

// Receives the events of one part's parse. Character data may arrive in
// several pieces for one text node; a handler joins them itself. A handler may
// throw (the exception ends the parse and passes to the caller of parse_part)
// or call stop() to end the parse early without an error.
class XmlHandler {
public:
    virtual ~XmlHandler() = default;
    virtual void start_element(const XmlName& name, const XmlAttributes& attributes) {
        (void)name;
        (void)attributes;
    }
    virtual void end_element(const XmlName& name) { (void)name; }
    virtual void characters(std::string_view text) { (void)text; }

    // Asks the parser to end after the current event; the rest of the part is
    // neither inflated nor parsed.
    void stop() { stop_requested_ = true; }
    [[nodiscard]] bool stop_requested() const { return stop_requested_; }

private:
    bool stop_requested_ = false;
};

// How a parse ended.
enum class ParseEnd { finished, stopped };

// One relationship of a part. `target` is resolved to a part name unless the
// relationship is external, in which case it is the target as written.
struct Relationship {
    std::string id;
    std::string type;
    std::string target;
    bool external = false;
};

// The relationships of one part, in the order they are written, indexed by
// id: a reader that looks up one per sheet or slide does no quadratic search.
class Relationships {
public:
    void add(Relationship relationship);

    [[nodiscard]] const std::vector<Relationship>& items() const { return items_; }
    // The first relationship with this id, or null.
    [[nodiscard]] const Relationship* by_id(std::string_view id) const;
    // The first relationship of this type, or null.
    [[nodiscard]] const Relationship* first_of_type(std::string_view type) const;

private:
    std::vector<Relationship> items_;
    std::unordered_map<std::string, std::size_t> by_id_;  // index into items_
};

class Package {
public:
    // Opens the zip archive held in `bytes`; the package keeps them. Throws
    // "encrypted document: protected by a password" for a package that a
    // password has sealed in a compound file, "not a zip archive" for
    // anything else that is not one (a truncated archive among them), or
    // libzip's description of what else is wrong.
    [[nodiscard]] static Package from_bytes(std::string bytes, Limits limits = {});

    Package(Package&&) noexcept;
    Package& operator=(Package&&) noexcept;
    ~Package();

    // True when the archive has an entry of this name (an exact match first,
    // then one that differs only in ASCII case, as part names are compared
    // without case).
    [[nodiscard]] bool has_part(std::string_view part_name) const;

    // The part name of the package's main part: the target of the package
    // relationship (in _rels/.rels) of the office-document type, transitional
    // or strict. Throws "missing part _rels/.rels" or "no main part in
    // _rels/.rels" when there is none.
    [[nodiscard]] std::string main_part() const;

    // The limits the package was opened with.
    [[nodiscard]] const Limits& limits() const;

    // The relationships of a part, read from its relationship part
    // (dir/_rels/name.rels; "" names the package itself, _rels/.rels). A part
    // without a relationship part has none. Throws "too many relationships in
    // ..." past the list limit.
    [[nodiscard]] Relationships relationships(std::string_view part_name) const;

    // Streams the part through the namespace-aware parser, chunk by chunk as
    // it is inflated, and hands every event to `handler`. Returns finished
    // when the whole part was parsed, stopped when the handler stopped it.
    // Throws "missing part ...", a damaged-entry text (among them one for an
    // entry whose bytes lie inside another's, as in a zip bomb of overlapping
    // entries), a size-limit text, or "XML error in <part> at line N:
    // <reason>". External entities are never loaded and entity expansion
    // stays bounded.
    ParseEnd parse_part(std::string_view part_name, XmlHandler& handler) const;

private:
    struct Impl;
    explicit Package(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// The name of the relationship part of a part: "word/document.xml" gives
// "word/_rels/document.xml.rels", "" gives "_rels/.rels".
[[nodiscard]] std::string relationship_part_name(std::string_view part_name);

// Resolves a relationship target written in the part `source_part` to a part
// name: relative to the source's folder unless it starts with "/", "." and
// ".." segments applied, %XX escapes decoded.
[[nodiscard]] std::string resolve_target(std::string_view source_part, std::string_view target);

}  // namespace lexavo::ooxml
