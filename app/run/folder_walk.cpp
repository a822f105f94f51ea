// SPDX-License-Identifier: AGPL-3.0-or-later
// The walk itself, the same for every platform; the file system calls are in
// the platform variants.

#include "folder_walk.h"

#include <stdexcept>
#include <unordered_set>
#include <utility>

#include "lexavo/formats.h"
#include "lexavo/system_error.h"
#include "lexavo/text.h"

namespace lexavo {

bool walk_finds_nothing(int error_code) {
    const SystemErrorKind kind = system_error_kind(error_code);
    return kind == SystemErrorKind::no_entry || kind == SystemErrorKind::unusable_path;
}

bool walk_is_refused(int error_code) {
    return system_error_kind(error_code) == SystemErrorKind::refused;
}

bool walk_is_too_long(int error_code) {
    return system_error_kind(error_code) == SystemErrorKind::too_long;
}

void throw_walk_failure(const char* what, const std::string& path, int error_code) {
    throw std::runtime_error(std::string(what) + " " + path + ": " +
                             system_error_message(error_code));
}

bool has_supported_extension(std::string_view path) { return format_of(path) != nullptr; }

SplitFiles split_files(const std::vector<std::string>& files) {
    SplitFiles split;
    for (const auto& path : files) {
        const Format* format = format_of(path);
        switch (format != nullptr ? format->kind : FormatKind::ordinary) {
            case FormatKind::legacy_doc:
                split.doc_files.push_back(path);
                break;
            case FormatKind::legacy_ppt:
                split.ppt_files.push_back(path);
                break;
            case FormatKind::ordinary:
                split.other_files.push_back(path);
                break;
        }
    }
    return split;
}

namespace {

class Walk {
public:
    Walk(PathStyle style, FolderSystem& system) : style_(style), system_(system) {}

    // Lists the folder, produces every entry, then visits each subfolder in
    // listing order. The listing only names the candidates: each one is
    // tested when its turn comes, since another program may have removed
    // or replaced it since.
    void visit(const std::string& folder) {
        auto entries = system_.list_folder(folder);
        if (!entries) return;  // refused or gone: nothing produced, nothing below

        std::vector<std::pair<std::string, bool>> candidates;  // path, refused
        for (const auto& entry : *entries) {
            std::string path = entry_path(folder, entry.name, style_);
            if (entry.kind == FolderSystem::Kind::folder ||
                entry.kind == FolderSystem::Kind::refused) {
                candidates.emplace_back(path, entry.kind == FolderSystem::Kind::refused);
            }
            produce(std::move(path));
        }
        for (const auto& [path, refused] : candidates) {
            // A refused folder test ends the visiting of this folder's
            // remaining subfolders; its entries are all produced already.
            if (refused) return;
            switch (system_.test_folder(path)) {
                case FolderSystem::Test::folder:
                    visit(path);
                    break;
                case FolderSystem::Test::no_folder:
                // Deeper than a path can name: nothing below it can be
                // opened by its path either, so it is passed over.
                case FolderSystem::Test::too_long:
                    break;
                case FolderSystem::Test::refused:
                    return;
            }
        }
    }

    std::vector<std::string> take() { return std::move(produced_); }

private:
    void produce(std::string path) {
        // Windows names are told apart without regard to case, so the same
        // file may be listed twice through a folder marked case-sensitive.
        if (style_ == PathStyle::windows && !seen_.insert(to_lower(path)).second) return;
        produced_.push_back(std::move(path));
    }

    PathStyle style_;
    FolderSystem& system_;
    std::vector<std::string> produced_;
    std::unordered_set<std::string> seen_;
};

}  // namespace

std::vector<std::string> walk_folder(std::string_view directory, PathStyle style,
                                     FolderSystem& system) {
    if (directory.find('\0') != std::string_view::npos) return {};
    const std::string start = folder_path(directory, style);
    switch (system.test_folder(start)) {
        case FolderSystem::Test::folder:
            break;
        case FolderSystem::Test::no_folder:
            return {};
        case FolderSystem::Test::refused:
            throw std::runtime_error("permission denied: " + start);
        case FolderSystem::Test::too_long:
            throw std::runtime_error("path too long: " + start);
    }
    Walk walk(style, system);
    walk.visit(start);
    return walk.take();
}

std::vector<std::string> files_gathered(std::string_view directory) {
    std::vector<std::string> files;
    for (auto& path : walk_folder(directory, native_path_style(), native_folder_system())) {
        if (has_supported_extension(path)) files.push_back(std::move(path));
    }
    return files;
}

}  // namespace lexavo
