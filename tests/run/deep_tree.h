// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// A chain of folders below a top folder whose bottom's path is longer than
// PATH_MAX, with files at chosen depths: made and removed through folder
// handles, since no path can name its bottom.

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lexavo::testing {

class DeepTree {
public:
    static constexpr std::size_t name_size = 200;

    explicit DeepTree(const std::string& top) : top_(top) {
        int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY);
        for (std::size_t length = top.size(); fd >= 0 && length <= PATH_MAX;
             length += name_size + 1) {
            fds_.push_back(fd);
            if (::mkdirat(fd, name().c_str(), 0700) != 0) return;
            fd = ::openat(fd, name().c_str(), O_RDONLY | O_DIRECTORY);
        }
        if (fd >= 0) fds_.push_back(fd);
        deep_enough_ = fd >= 0;
    }
    ~DeepTree() {
        for (const auto& [level, file] : files_) ::unlinkat(fds_[level], file.c_str(), 0);
        for (std::size_t i = fds_.size(); i-- > 0;) {
            if (i + 1 < fds_.size()) ::unlinkat(fds_[i], name().c_str(), AT_REMOVEDIR);
            ::close(fds_[i]);
        }
    }
    DeepTree(const DeepTree&) = delete;
    DeepTree& operator=(const DeepTree&) = delete;

    [[nodiscard]] bool deep_enough() const { return deep_enough_; }
    // The level of the bottom folder; the top is level 0.
    [[nodiscard]] std::size_t bottom() const { return fds_.size() - 1; }
    // The path text of the folder at `level`, however long.
    [[nodiscard]] std::string path(std::size_t level) const {
        std::string path = top_;
        for (std::size_t i = 0; i < level; ++i) path += "/" + name();
        return path;
    }
    // Writes a file into the folder at `level`; false when that fails.
    bool write(std::size_t level, const std::string& file, std::string_view bytes) {
        const int fd = ::openat(fds_.at(level), file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0) return false;
        files_.emplace_back(level, file);
        const bool written =
            ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
        return ::close(fd) == 0 && written;
    }

private:
    static std::string name() { return std::string(name_size, 'd'); }

    std::string top_;
    std::vector<int> fds_;  // of the folders from the top down
    std::vector<std::pair<std::size_t, std::string>> files_;
    bool deep_enough_ = false;
};

}  // namespace lexavo::testing
