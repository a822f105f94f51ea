// SPDX-License-Identifier: AGPL-3.0-or-later
// The .xlsx branch of search_string_in_file and its SpreadsheetML reader. The
// workbook part, shared strings and styles are read first; then each
// worksheet's rows are parsed as they are inflated, and the parse stops at
// the first matching cell, so a match near the top reads little of the sheet.

#include "xlsx.h"

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "cell_text.h"
#include "file_io.h"
#include "lexavo/text.h"
#include "ooxml.h"
#include "unit_search.h"

namespace lexavo {
namespace {

constexpr std::string_view sheet_ns = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr std::string_view strict_sheet_ns = "http://purl.oclc.org/ooxml/spreadsheetml/main";
constexpr std::string_view shared_strings_type =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings";
constexpr std::string_view strict_shared_strings_type =
    "http://purl.oclc.org/ooxml/officeDocument/relationships/sharedStrings";
constexpr std::string_view styles_type =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles";
constexpr std::string_view strict_styles_type =
    "http://purl.oclc.org/ooxml/officeDocument/relationships/styles";
constexpr std::string_view chartsheet_type_suffix = "/chartsheet";

bool is_sheet(const ooxml::XmlName& name, std::string_view local) {
    return name.local == local && (name.ns == sheet_ns || name.ns == strict_sheet_ns);
}

const ooxml::Relationship* first_of_types(const ooxml::Relationships& rels, std::string_view type,
                                          std::string_view strict_type) {
    if (const auto* rel = rels.first_of_type(type)) return rel;
    return rels.first_of_type(strict_type);
}

bool is_true(std::string_view v) { return v == "1" || v == "true"; }

// A decimal number such as a format id or a shared string index; nothing
// when it is not one.
std::optional<std::uint32_t> parse_index(std::string_view text) {
    if (text.empty() || text.size() > 9) return std::nullopt;
    std::uint32_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<std::uint32_t>(c - '0');
    }
    return v;
}

struct SheetEntry {
    std::string name;
    std::string part;
    bool chart = false;
};

// The shared strings one after the other in one buffer: a table of millions
// of short entries costs four bytes an entry beyond its text, not a string
// object each.
class SharedStrings {
public:
    void add(std::string_view text) {
        if (text.size() > UINT32_MAX - text_.size())
            throw std::runtime_error("the shared strings hold more than 4 GiB");
        text_ += text;
        ends_.push_back(static_cast<std::uint32_t>(text_.size()));
    }
    [[nodiscard]] std::size_t size() const { return ends_.size(); }
    [[nodiscard]] std::string_view operator[](std::size_t i) const {
        const std::uint32_t begin = i == 0 ? 0 : ends_[i - 1];
        return std::string_view(text_).substr(begin, ends_[i] - begin);
    }

private:
    std::string text_;
    std::vector<std::uint32_t> ends_;  // where each entry's text ends in text_
};

// What every sheet's cells need: the sheet list, the date system, the shared
// strings and the number format kind of each cell style.
struct Workbook {
    std::vector<SheetEntry> sheets;
    DateSystem dates = DateSystem::from_1900;
    SharedStrings shared_strings;
    std::vector<NumberFormatKind> style_kinds;
};

// Throws "too many <what> in <part>" when a list that holds `size` entries
// already may take no more.
void check_room(std::size_t size, std::size_t limit, const char* what, std::string_view part) {
    if (size >= limit)
        throw std::runtime_error(std::string("too many ") + what + " in " + std::string(part));
}

class WorkbookHandler : public ooxml::XmlHandler {
public:
    WorkbookHandler(std::string_view part, std::size_t max_sheets, Workbook& book,
                    std::vector<std::string>& ids)
        : part_(part), max_sheets_(max_sheets), book_(book), ids_(ids) {}

    void start_element(const ooxml::XmlName& name,
                       const ooxml::XmlAttributes& attributes) override {
        if (++depth_ == 1 && !is_sheet(name, "workbook"))
            throw std::runtime_error(std::string(part_) + " is not a SpreadsheetML workbook");
        if (depth_ == 2 && is_sheet(name, "workbookPr")) {
            if (auto v = attributes.get("", "date1904"); v && is_true(*v))
                book_.dates = DateSystem::from_1904;
        } else if (depth_ == 2) {
            in_sheets_ = is_sheet(name, "sheets");
        } else if (depth_ == 3 && in_sheets_ && is_sheet(name, "sheet")) {
            const auto sheet_name = attributes.get("", "name");
            const auto id = attributes.relationship_id();
            if (!sheet_name || !id)
                throw std::runtime_error("a sheet of the workbook has no name or id");
            check_room(book_.sheets.size(), max_sheets_, "sheets", part_);
            book_.sheets.push_back({std::string(*sheet_name), {}, false});
            ids_.emplace_back(*id);
        }
    }
    void end_element(const ooxml::XmlName&) override { --depth_; }

private:
    std::string_view part_;
    std::size_t max_sheets_;
    Workbook& book_;
    std::vector<std::string>& ids_;
    int depth_ = 0;
    bool in_sheets_ = false;
};

// Collects the text of a string item (<si> or <is>): its own <t> and the
// <t> of its runs, never the phonetic runs (<rPh>).
class StringItemText {
public:
    // `kind` names the item in the error text past the bound on a unit.
    explicit StringItemText(const char* kind) : text_(kind) {}

    void start(const ooxml::XmlName& name) {
        if (is_sheet(name, "rPh")) ++phonetic_;
        if (is_sheet(name, "t") && phonetic_ == 0) in_text_ = true;
    }
    void end(const ooxml::XmlName& name) {
        if (is_sheet(name, "rPh") && phonetic_ > 0) --phonetic_;
        if (is_sheet(name, "t")) in_text_ = false;
    }
    void characters(std::string_view text) {
        if (in_text_) text_.append(text);
    }
    [[nodiscard]] const std::string& text() const { return text_.text(); }
    void clear() {
        text_.clear();
        in_text_ = false;
        phonetic_ = 0;
    }

private:
    UnitText text_;
    bool in_text_ = false;
    int phonetic_ = 0;
};

class SharedStringsHandler : public ooxml::XmlHandler {
public:
    SharedStringsHandler(std::string_view part, std::size_t max_items, SharedStrings& out)
        : part_(part), max_items_(max_items), out_(out) {}

    void start_element(const ooxml::XmlName& name, const ooxml::XmlAttributes&) override {
        ++depth_;
        if (depth_ == 2 && is_sheet(name, "si")) {
            check_room(out_.size(), max_items_, "shared strings", part_);
            in_item_ = true;
            item_.clear();
        } else if (in_item_) {
            item_.start(name);
        }
    }
    void end_element(const ooxml::XmlName& name) override {
        if (depth_ == 2 && in_item_) {
            out_.add(item_.text());
            in_item_ = false;
        } else if (in_item_) {
            item_.end(name);
        }
        --depth_;
    }
    void characters(std::string_view text) override {
        if (in_item_) item_.characters(text);
    }

private:
    std::string_view part_;
    std::size_t max_items_;
    SharedStrings& out_;
    StringItemText item_{"shared string"};
    int depth_ = 0;
    bool in_item_ = false;
};

// The number format of each cell style (the <xf> entries of <cellXfs>, in
// order), from the declared format codes or the built-in ones.
class StylesHandler : public ooxml::XmlHandler {
public:
    StylesHandler(std::string_view part, std::size_t max_items, std::vector<NumberFormatKind>& out)
        : part_(part), max_items_(max_items), out_(out) {}

    void start_element(const ooxml::XmlName& name,
                       const ooxml::XmlAttributes& attributes) override {
        ++depth_;
        if (depth_ == 2) {
            section_ = is_sheet(name, "numFmts")   ? Section::formats
                       : is_sheet(name, "cellXfs") ? Section::styles
                                                   : Section::other;
        } else if (depth_ == 3 && section_ == Section::formats && is_sheet(name, "numFmt")) {
            check_room(formats_++, max_items_, "number formats", part_);
            const auto id = attributes.get("", "numFmtId");
            const auto code = attributes.get("", "formatCode");
            if (id && code) {
                if (const auto n = parse_index(*id))
                    declared_.emplace(*n, number_format_code_kind(*code));  // the first one wins
            }
        } else if (depth_ == 3 && section_ == Section::styles && is_sheet(name, "xf")) {
            check_room(out_.size(), max_items_, "cell styles", part_);
            const auto id = attributes.get("", "numFmtId");
            const auto n = id ? parse_index(*id) : std::optional<std::uint32_t>(0);
            out_.push_back(n ? kind_of(*n) : NumberFormatKind::plain);
        }
    }
    void end_element(const ooxml::XmlName&) override { --depth_; }

private:
    enum class Section { other, formats, styles };

    [[nodiscard]] NumberFormatKind kind_of(std::uint32_t id) const {
        // A declared format overrides a built-in one of the same number.
        if (const auto found = declared_.find(id); found != declared_.end()) return found->second;
        return builtin_number_format_kind(static_cast<int>(id));
    }

    std::string_view part_;
    std::size_t max_items_;
    std::size_t formats_ = 0;  // number formats declared so far
    std::vector<NumberFormatKind>& out_;
    // By id, so that each style's lookup is no search of the whole list.
    std::unordered_map<std::uint32_t, NumberFormatKind> declared_;
    int depth_ = 0;
    Section section_ = Section::other;
};

// Reads the workbook part, its relationships, the shared strings and the
// styles. Throws when the package has no workbook or a part is damaged.
Workbook open_workbook(const ooxml::Package& package) {
    Workbook book;
    const std::string part = package.main_part();
    std::vector<std::string> ids;
    const ooxml::Limits& limits = package.limits();
    WorkbookHandler workbook_handler(part, limits.max_list_items, book, ids);
    package.parse_part(part, workbook_handler);

    const ooxml::Relationships rels = package.relationships(part);
    for (std::size_t i = 0; i < book.sheets.size(); ++i) {
        const ooxml::Relationship* rel = rels.by_id(ids[i]);
        if (!rel || rel->external)
            throw std::runtime_error("sheet \"" + book.sheets[i].name + "\" has no part");
        book.sheets[i].part = rel->target;
        book.sheets[i].chart = rel->type.ends_with(chartsheet_type_suffix);
    }
    if (const auto* rel = first_of_types(rels, shared_strings_type, strict_shared_strings_type);
        rel && !rel->external && package.has_part(rel->target)) {
        SharedStringsHandler handler(rel->target, limits.max_shared_strings, book.shared_strings);
        package.parse_part(rel->target, handler);
    }
    if (const auto* rel = first_of_types(rels, styles_type, strict_styles_type);
        rel && !rel->external && package.has_part(rel->target)) {
        StylesHandler handler(rel->target, limits.max_styles, book.style_kinds);
        package.parse_part(rel->target, handler);
    }
    return book;
}

// Streams one worksheet's rows. Every cell the sheet data holds is read, also
// beyond the sheet's declared dimension: writers leave a stale one. A cell
// without a value (no <v>, such as a formula never calculated) is passed
// over.
class WorksheetHandler : public ooxml::XmlHandler {
public:
    WorksheetHandler(const Workbook& book, std::string_view sheet_name, const CellSink& sink)
        : book_(book), sheet_name_(sheet_name), sink_(sink) {}

    void start_element(const ooxml::XmlName& name,
                       const ooxml::XmlAttributes& attributes) override {
        ++depth_;
        if (depth_ == 2) {
            in_data_ = is_sheet(name, "sheetData");
        } else if (depth_ == 4 && in_data_ && is_sheet(name, "c")) {
            start_cell(attributes);
        } else if (depth_ == 5 && in_cell_) {
            in_value_ = is_sheet(name, "v");
            in_inline_ = is_sheet(name, "is");
            if (in_inline_) has_value_ = true;
        } else if (depth_ > 5 && in_inline_) {
            inline_.start(name);
        }
    }

    void end_element(const ooxml::XmlName& name) override {
        if (depth_ == 5) {
            in_value_ = false;
            in_inline_ = false;
        } else if (depth_ > 5 && in_inline_) {
            inline_.end(name);
        } else if (depth_ == 4 && in_cell_) {
            in_cell_ = false;
            if (wanted_ && has_value_ && !sink_(sheet_name_, cell_text())) {
                wanted_ = false;
                stop();
            }
        } else if (depth_ == 2) {
            in_data_ = false;
        }
        --depth_;
    }

    // False once the sink has said that no more cells are wanted.
    [[nodiscard]] bool wanted() const { return wanted_; }

    void characters(std::string_view text) override {
        if (in_value_) {
            value_.append(text);
            has_value_ = true;
        } else if (in_inline_) {
            inline_.characters(text);
        }
    }

private:
    // The cell types of SpreadsheetML ("t"); a number without one.
    enum class CellType { number, shared, inline_string, formula_string, error, boolean, date };

    static CellType cell_type(std::optional<std::string_view> t) {
        if (!t) return CellType::number;
        if (*t == "s") return CellType::shared;
        if (*t == "inlineStr") return CellType::inline_string;
        if (*t == "str") return CellType::formula_string;
        if (*t == "e") return CellType::error;
        if (*t == "b") return CellType::boolean;
        if (*t == "d") return CellType::date;
        return CellType::number;
    }

    void start_cell(const ooxml::XmlAttributes& attributes) {
        in_cell_ = true;
        has_value_ = false;
        value_.clear();
        inline_.clear();
        type_ = cell_type(attributes.get("", "t"));
        const auto s = attributes.get("", "s");
        const auto style = s ? parse_index(*s) : std::nullopt;
        format_ = style && *style < book_.style_kinds.size() ? book_.style_kinds[*style]
                                                             : NumberFormatKind::plain;
    }

    // The cell's value in its text form: the stored text itself where there
    // is one, otherwise made in text_.
    std::string_view cell_text() {
        const std::string& value = value_.text();
        switch (type_) {
            case CellType::shared: {
                const auto index = parse_index(value);
                if (!index || *index >= book_.shared_strings.size())
                    throw std::runtime_error("shared string index " + value.substr(0, 20) +
                                             " out of range");
                return book_.shared_strings[*index];
            }
            case CellType::inline_string:
                return inline_.text();
            case CellType::formula_string:
            case CellType::error:
                return value;
            case CellType::boolean:
                return is_true(trim(value)) ? "True" : "False";
            case CellType::date:
                text_ = iso_date_text(value);
                return text_;
            case CellType::number:
                break;
        }
        switch (format_) {
            case NumberFormatKind::date_time:
                text_ = date_time_text(stored_number_value(value), book_.dates);
                return text_;
            case NumberFormatKind::elapsed:
                text_ = elapsed_time_text(stored_number_value(value));
                return text_;
            case NumberFormatKind::plain:
                break;
        }
        text_ = stored_number_text(value);
        return text_;
    }

    const Workbook& book_;
    std::string_view sheet_name_;
    const CellSink& sink_;
    int depth_ = 0;
    bool in_data_ = false;
    bool in_cell_ = false;
    bool in_value_ = false;
    bool in_inline_ = false;
    bool has_value_ = false;
    bool wanted_ = true;
    CellType type_ = CellType::number;
    NumberFormatKind format_ = NumberFormatKind::plain;
    UnitText value_{"cell"};
    std::string text_;
    StringItemText inline_{"cell"};
};

}  // namespace

void read_xlsx_cells(const ooxml::Package& package, const CellSink& sink) {
    const Workbook book = open_workbook(package);
    for (const SheetEntry& sheet : book.sheets) {
        // A chart sheet holds no cells.
        if (sheet.chart) continue;
        WorksheetHandler handler(book, sheet.name, sink);
        package.parse_part(sheet.part, handler);
        if (!handler.wanted()) return;
    }
}

SearchResult search_xlsx(const std::string& file_path, const std::string& search_string,
                         ResultMap& map) {
    // The reader reports no warnings of its own, so there is no warnings
    // rule to set. The package is held in memory and released on every way
    // out of this function.
    try {
        const ooxml::Package package = ooxml::Package::from_bytes(read_file_bytes(file_path));
        UnitSearch search(file_path, search_string, map);
        read_xlsx_cells(package, search.cell_sink());
        return search.result();
    } catch (const std::exception& e) {
        return ResultLine::error("Мы обнаружили непредвиденную ошибку в " + file_path + ": " +
                                 e.what());
    }
}

}  // namespace lexavo
