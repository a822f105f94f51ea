// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// One owner for every value that a library or the system hands out and that
// must be given back exactly once: a C library's object, a file descriptor, a
// Windows handle.

#include <utility>

namespace lexavo {

// Owns one value and gives it back when the owner goes or is reset. Moves,
// never copies. `Traits` says what is owned:
//
//     struct Traits {
//         using Value = ...;                        // what the library hands out
//         static constexpr Value none() noexcept;   // the value that owns nothing
//         void release(Value) const noexcept;       // gives a value back
//     };
//
// release() may use state of the traits object, such as a library context.
template <typename Traits>
class Handle {
public:
    using Value = typename Traits::Value;

    Handle() noexcept : value_(Traits::none()) {}
    explicit Handle(Value value, Traits traits = {}) noexcept
        : value_(value), traits_(std::move(traits)) {}
    ~Handle() { reset(); }

    Handle(Handle&& other) noexcept : value_(other.take()), traits_(std::move(other.traits_)) {}
    Handle& operator=(Handle&& other) noexcept {
        if (this != &other) {
            reset(other.take());
            traits_ = std::move(other.traits_);
        }
        return *this;
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    [[nodiscard]] Value get() const noexcept { return value_; }
    [[nodiscard]] explicit operator bool() const noexcept { return value_ != Traits::none(); }

    // Gives back what is owned, then owns `value`.
    void reset(Value value = Traits::none()) noexcept {
        if (value_ != Traits::none()) traits_.release(value_);
        value_ = value;
    }

    // Stops owning the value and hands it to the caller.
    [[nodiscard]] Value take() noexcept { return std::exchange(value_, Traits::none()); }

private:
    Value value_;
    [[no_unique_address]] Traits traits_;
};

// The traits of a pointer that `release_function(pointer)` gives back.
template <typename T, auto release_function>
struct PointerTraits {
    using Value = T*;
    static constexpr Value none() noexcept { return nullptr; }
    void release(Value pointer) const noexcept { (void)release_function(pointer); }
};

// A pointer given back by a function of the library, such as
// Owned<zip_file_t, zip_fclose>.
template <typename T, auto release_function>
using Owned = Handle<PointerTraits<T, release_function>>;

// The traits of a pointer that `release_function(context, pointer)` gives
// back, for libraries whose every call takes a context.
template <typename Context, typename T, auto release_function>
struct ContextPointerTraits {
    using Value = T*;
    Context* context = nullptr;
    static constexpr Value none() noexcept { return nullptr; }
    void release(Value pointer) const noexcept { (void)release_function(context, pointer); }
};

}  // namespace lexavo
