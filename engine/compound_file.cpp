// SPDX-License-Identifier: AGPL-3.0-or-later
// OLE2 compound files through libgsf. glib stays inside this file.

#include "compound_file.h"

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-input.h>
#include <gsf/gsf-utils.h>

#include <algorithm>
#include <mutex>
#include <stdexcept>

#include "lexavo/ascii.h"
#include "lexavo/handle.h"

namespace lexavo {
namespace {

template <typename T>
using GsfPtr = Owned<T, g_object_unref>;

void ignore_log(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

void start_gsf() {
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
}

// The signature every compound file starts with.
constexpr std::string_view signature = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";

}  // namespace

struct CompoundFile::Impl {
    GsfPtr<GsfInput> input;
    GsfPtr<GsfInfile> root;

    // The root's child of this name (any case), or null.
    GsfPtr<GsfInput> child(std::string_view name) const {
        const int count = gsf_infile_num_children(root.get());
        for (int i = 0; i < count; ++i) {
            const char* child = gsf_infile_name_by_index(root.get(), i);
            if (child && equals_ignoring_ascii_case(child, name))
                return GsfPtr<GsfInput>(gsf_infile_child_by_index(root.get(), i));
        }
        return {};
    }
};

CompoundFile::CompoundFile(std::string_view bytes) : impl_(std::make_unique<Impl>()) {
    start_gsf();
    // The input only borrows the bytes.
    impl_->input.reset(gsf_input_memory_new(reinterpret_cast<const guint8*>(bytes.data()),
                                            static_cast<gsf_off_t>(bytes.size()), FALSE));
    if (!impl_->input) throw std::runtime_error("not an OLE2 compound file");
    GError* error = nullptr;
    impl_->root.reset(gsf_infile_msole_new(impl_->input.get(), &error));
    if (error) g_error_free(error);
    if (!impl_->root) throw std::runtime_error("not an OLE2 compound file");
}

CompoundFile::~CompoundFile() = default;

bool CompoundFile::has_stream(std::string_view name) const {
    return static_cast<bool>(impl_->child(name));
}

std::optional<std::string> CompoundFile::read_stream(std::string_view name) const {
    const GsfPtr<GsfInput> input = impl_->child(name);
    if (!input) return std::nullopt;
    const std::string failure =
        "damaged compound file: the " + std::string(name) + " stream cannot be read";
    constexpr std::size_t chunk = 1 << 16;
    const gsf_off_t size = gsf_input_size(input.get());
    if (size < 0) throw std::runtime_error(failure);
    std::string out(static_cast<std::size_t>(size), '\0');
    for (std::size_t done = 0; done < out.size();) {
        const std::size_t n = std::min(chunk, out.size() - done);
        if (!gsf_input_read(input.get(), n, reinterpret_cast<guint8*>(out.data() + done)))
            throw std::runtime_error(failure);
        done += n;
    }
    return out;
}

bool is_encrypted_package(std::string_view bytes) {
    // Most files that are not zip archives are no compound file either.
    if (!bytes.starts_with(signature)) return false;
    try {
        return CompoundFile(bytes).has_stream("EncryptedPackage");
    } catch (const std::runtime_error&) {
        return false;
    }
}

}  // namespace lexavo
