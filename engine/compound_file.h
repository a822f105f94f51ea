// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// OLE2 compound files held in memory, read through libgsf: the container of
// .xls workbooks and of password-protected OOXML packages. Free of glib and
// libgsf types, so any code may include it.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace lexavo {

class CompoundFile {
public:
    // Opens the compound file held in `bytes`, which must outlive it. Throws
    // std::runtime_error "not an OLE2 compound file" for anything else.
    explicit CompoundFile(std::string_view bytes);
    ~CompoundFile();
    CompoundFile(const CompoundFile&) = delete;
    CompoundFile& operator=(const CompoundFile&) = delete;

    // Whether the root storage holds a child of this name, ASCII case ignored.
    [[nodiscard]] bool has_stream(std::string_view name) const;

    // The whole content of the root's child of this name (ASCII case
    // ignored), or nothing when there is none. Throws std::runtime_error
    // "damaged compound file: the <name> stream cannot be read".
    [[nodiscard]] std::optional<std::string> read_stream(std::string_view name) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Whether `bytes` are an OOXML package protected by a password: a compound
// file with an EncryptedPackage stream. False for anything else.
[[nodiscard]] bool is_encrypted_package(std::string_view bytes);

}  // namespace lexavo
