// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Late-bound office automation: objects whose members are looked up by name
// when they are used. Platform variants: automation_windows.cpp (COM through
// IDispatch) and automation_posix.cpp (no class is registered, so every
// creation fails). The object and host interfaces are abstract so that the
// legacy searches can be tested against a scripted fake.

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace lexavo::automation {

// A failed creation, member lookup, call or conversion. what() is the
// message the automation layer or the application gave (it may be empty).
class AutomationError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The object does not know a name it was asked for: the member, or one of
// the named arguments of a call. Nothing was invoked, so a caller may try a
// form of the call that does without that name.
class UnknownNameError : public AutomationError {
public:
    using AutomationError::AutomationError;
};

class Value;
class Enumerator;

// One automation object as the platform sees it. Implemented by the COM
// layer and by the test fake; used only through `Object`.
class DispatchObject {
public:
    virtual ~DispatchObject() = default;
    // Reads a property. Throws AutomationError (UnknownNameError for a name
    // the object does not know).
    virtual Value get(std::string_view name) = 0;
    // Sets a property. Throws as get does.
    virtual void put(std::string_view name, const Value& value) = 0;
    // Calls a method with positional arguments, then named ones, and returns
    // its result (empty when it has none). Throws as get does; also
    // UnknownNameError when a named argument is not one of the method's.
    virtual Value call(std::string_view name, const std::vector<Value>& args,
                       const std::vector<std::pair<std::string, Value>>& named) = 0;
    // Starts walking the object as a collection, in collection order.
    // Throws AutomationError.
    virtual std::unique_ptr<Enumerator> enumerate() = 0;
    // The object's identity: two references to the same object give the
    // same pointer, whatever interface they were obtained through.
    virtual const void* identity() const = 0;
};

// A reference to an automation object, or to none. Copies share the
// reference; the object is released when the last copy goes out of scope
// (or is reset).
class Object {
public:
    Object() = default;
    explicit Object(std::shared_ptr<DispatchObject> impl) : impl_(std::move(impl)) {}

    [[nodiscard]] explicit operator bool() const { return impl_ != nullptr; }
    // Releases the reference now.
    void reset() { impl_.reset(); }

    // The members below throw AutomationError, also when the reference is
    // to no object.
    [[nodiscard]] Value get(std::string_view name) const;
    void set(std::string_view name, const Value& value) const;
    // (Overloads rather than default arguments: Value is not complete here.)
    Value call(std::string_view name) const;
    Value call(std::string_view name, const std::vector<Value>& args) const;
    Value call(std::string_view name, const std::vector<Value>& args,
               const std::vector<std::pair<std::string, Value>>& named) const;
    [[nodiscard]] std::unique_ptr<Enumerator> enumerate() const;

    // True when both refer to the same object (never for no object).
    [[nodiscard]] bool same_identity(const Object& other) const {
        return impl_ && other.impl_ && impl_->identity() == other.impl_->identity();
    }

    // The platform's object behind the reference, for its own layer.
    [[nodiscard]] DispatchObject* dispatch_object() const { return impl_.get(); }

private:
    DispatchObject& checked() const {
        if (!impl_) throw AutomationError("no automation object");
        return *impl_;
    }

    std::shared_ptr<DispatchObject> impl_;
};

// A value passed to or returned by a member: empty, a boolean, a number, a
// UTF-8 text or an object.
class Value {
public:
    Value() = default;
    Value(bool b) : data_(b) {}
    Value(int n) : data_(static_cast<double>(n)) {}
    Value(double n) : data_(n) {}
    Value(std::string text) : data_(std::move(text)) {}
    Value(const char* text) : data_(std::string(text)) {}
    Value(Object object) : data_(std::move(object)) {}

    [[nodiscard]] bool is_empty() const { return std::holds_alternative<std::monostate>(data_); }
    [[nodiscard]] bool is_bool() const { return std::holds_alternative<bool>(data_); }
    [[nodiscard]] bool is_number() const { return std::holds_alternative<double>(data_); }
    [[nodiscard]] bool is_text() const { return std::holds_alternative<std::string>(data_); }
    [[nodiscard]] bool is_object() const { return std::holds_alternative<Object>(data_); }

    // True for a boolean true or a non-zero number; false for everything
    // else, the empty value included.
    [[nodiscard]] bool is_true() const {
        if (const bool* b = std::get_if<bool>(&data_)) return *b;
        if (const double* n = std::get_if<double>(&data_)) return *n != 0;
        return false;
    }

    // The value as that kind. Throw AutomationError for any other kind.
    [[nodiscard]] bool boolean() const { return as<bool>("a boolean"); }
    [[nodiscard]] double number() const { return as<double>("a number"); }
    [[nodiscard]] const std::string& text() const { return as<std::string>("a text"); }
    [[nodiscard]] const Object& object() const { return as<Object>("an object"); }

private:
    template <typename T>
    const T& as(const char* kind) const {
        if (const T* v = std::get_if<T>(&data_)) return *v;
        throw AutomationError(std::string("the value is not ") + kind);
    }

    std::variant<std::monostate, bool, double, std::string, Object> data_;
};

// Walks a collection. next() gives the next item, or nothing after the
// last one. Throws AutomationError when the next item cannot be fetched.
class Enumerator {
public:
    virtual ~Enumerator() = default;
    virtual std::optional<Value> next() = 0;
};

// Creates application objects by their registered names.
class AutomationHost {
public:
    virtual ~AutomationHost() = default;
    // The instances of the classes under these ProgIDs that are running now
    // (at most one each). Never throws: what cannot be asked is not running.
    [[nodiscard]] virtual std::vector<Object> running_objects(
        const std::vector<std::string>& prog_ids) = 0;
    // A new instance of the class registered under the ProgID. An
    // application that serves every client from one instance may still hand
    // out one that was running. Throws AutomationError with the reason.
    [[nodiscard]] virtual Object create(const std::string& prog_id) = 0;
};

// The platform's automation: COM on Windows; elsewhere a host under which
// nothing is registered. Stateless, so any thread may use it.
[[nodiscard]] AutomationHost& system_automation_host();

inline Value Object::get(std::string_view name) const { return checked().get(name); }
inline void Object::set(std::string_view name, const Value& value) const {
    checked().put(name, value);
}
inline Value Object::call(std::string_view name, const std::vector<Value>& args,
                          const std::vector<std::pair<std::string, Value>>& named) const {
    return checked().call(name, args, named);
}
inline Value Object::call(std::string_view name, const std::vector<Value>& args) const {
    return call(name, args, {});
}
inline Value Object::call(std::string_view name) const { return call(name, {}, {}); }
inline std::unique_ptr<Enumerator> Object::enumerate() const { return checked().enumerate(); }

}  // namespace lexavo::automation
