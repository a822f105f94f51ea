// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// In-process fake automation servers for the Windows tests: scripted
// IDispatch objects whose class factories are registered with
// CoRegisterClassObject under ProgIDs written into the registry, so the
// program reaches them through CLSIDFromProgID and CoCreateInstance exactly
// as it reaches an office application. Each object logs what arrives at its
// Invoke in the program's own terms ("docs.Open(\"C:\\a.doc\")",
// "word.Visible = false", "doc.Close(SaveChanges=false)") and counts every
// reference handed out through any of its interfaces.

#include <objbase.h>
#include <oleauto.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "lexavo/legacy.h"
#include "lexavo/result_map.h"
#include "malloc_spy.h"

namespace lexavo::wine {

// A plain value a member hands back, as the VARIANT it becomes.
struct Plain {
    VARTYPE type = VT_EMPTY;
    std::int64_t integer = 0;
    double real = 0;
    std::wstring text;
};
Plain text(const std::string& utf8);
Plain i4(std::int32_t n);
Plain i2(std::int16_t n);
Plain r8(double x);
// VT_BOOL with VARIANT_TRUE or VARIANT_FALSE.
Plain boolean(bool b);
// VT_BOOL holding any short, for servers that get VARIANT_TRUE wrong.
Plain raw_bool(std::int16_t v);
Plain empty();
Plain null();

// A failed use of a member. DISP_E_EXCEPTION fills EXCEPINFO (the three
// texts as BSTRs, so a leak of any shows); another HRESULT is returned bare.
struct Failure {
    std::optional<std::string> description;
    HRESULT hr = DISP_E_EXCEPTION;
    // The description only comes from pfnDeferredFillIn.
    bool deferred = false;
    HRESULT scode = 0;
    WORD wcode = 0;
};
Failure refused(const std::string& description);

class FakeObject;
// The object's second dispatch interface: another IDispatch pointer whose
// IUnknown is the object's own.
struct Alias {
    FakeObject* object;
};

using Reply = std::variant<Plain, FakeObject*, Alias, Failure>;

class ComWorld;

class FakeObject final : public IDispatch {
public:
    FakeObject(ComWorld& world, std::string name);
    FakeObject(const FakeObject&) = delete;
    FakeObject& operator=(const FakeObject&) = delete;
    virtual ~FakeObject() = default;

    const std::string& name() const { return name_; }

    // Successive uses of the member (read, set or call) take the replies in
    // turn; the last one repeats. Reading or calling a member with no script
    // fails with DISP_E_MEMBERNOTFOUND; setting one succeeds.
    FakeObject& on(const std::string& member, std::vector<Reply> replies);
    FakeObject& returns(const std::string& member, Reply reply);
    FakeObject& fails(const std::string& member, Failure failure = refused("refused"));
    // GetIDsOfNames refuses the member's name, as a name it does not know
    // or with another failure (a busy server).
    FakeObject& unknown_name(const std::string& member, HRESULT hr = DISP_E_UNKNOWNNAME);
    // The named arguments the member knows; others are refused by
    // GetIDsOfNames. Without this, every name is known.
    FakeObject& named_arguments(const std::string& member, std::vector<std::string> names);
    // _NewEnum gives an IEnumVARIANT over these items; with `fail_at`,
    // fetching the item at that index fails with `fail_hr`.
    FakeObject& items(std::vector<Reply> items, std::optional<std::size_t> fail_at = std::nullopt,
                      HRESULT fail_hr = E_FAIL);
    // _NewEnum gives this instead of an enumerator.
    FakeObject& new_enum_gives(Reply reply);

    IDispatch* alias() { return &alias_; }
    LONG references() const { return references_; }
    bool owns(const IUnknown* pointer) const {
        return pointer == static_cast<const IDispatch*>(this) ||
               pointer == static_cast<const IDispatch*>(&alias_);
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override;
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID,
                                            DISPID* ids) override;
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID iid, LCID, WORD flags, DISPPARAMS* params,
                                     VARIANT* result, EXCEPINFO* info, UINT* arg_error) override;

private:
    friend class FakeEnum;
    struct Script {
        std::vector<Reply> replies;
        std::size_t used = 0;
    };
    struct Member {
        std::string name;
        std::vector<std::string> named;  // the named arguments, by DISPID
    };

    class AliasInterface final : public IDispatch {
    public:
        explicit AliasInterface(FakeObject& owner) : owner_(owner) {}
        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
        ULONG STDMETHODCALLTYPE AddRef() override { return owner_.AddRef(); }
        ULONG STDMETHODCALLTYPE Release() override { return owner_.Release(); }
        HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
            return owner_.GetTypeInfoCount(count);
        }
        HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT n, LCID lcid, ITypeInfo** info) override {
            return owner_.GetTypeInfo(n, lcid, info);
        }
        HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID lcid,
                                                DISPID* ids) override {
            return owner_.GetIDsOfNames(iid, names, count, lcid, ids);
        }
        HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID iid, LCID lcid, WORD flags,
                                         DISPPARAMS* params, VARIANT* result, EXCEPINFO* info,
                                         UINT* arg_error) override {
            return owner_.Invoke(id, iid, lcid, flags, params, result, info, arg_error);
        }

    private:
        FakeObject& owner_;
    };

    // Applies a reply: a value goes to `result`, a failure to `info`.
    HRESULT answer(const Reply& reply, VARIANT* result, EXCEPINFO* info);
    // The member's next reply (it stays where it is: a deferred failure
    // is read after Invoke returns), or none.
    const Reply* take(const std::string& member);
    HRESULT new_enum(VARIANT* result, EXCEPINFO* info);

    ComWorld& world_;
    std::string name_;
    LONG references_ = 0;
    AliasInterface alias_{*this};
    std::vector<Member> members_;  // DISPID = index + 1
    std::map<std::string, Script> scripts_;
    std::map<std::string, HRESULT> unknown_names_;
    std::map<std::string, std::vector<std::string>> named_arguments_;
    std::vector<Reply> items_;
    std::optional<std::size_t> fail_at_;
    HRESULT fail_hr_ = E_FAIL;
    std::optional<Reply> new_enum_reply_;
};

// The fakes, factories, registry keys and log of one scenario. Made and
// destroyed on a thread that has joined a single-threaded apartment.
class ComWorld {
public:
    ComWorld();
    ~ComWorld();
    ComWorld(const ComWorld&) = delete;
    ComWorld& operator=(const ComWorld&) = delete;

    // Everything the fakes saw and the waits, in order: "create
    // Word.Application", "word.Visible = false", "sleep 500", "release doc"
    // (the last reference to the object was released), ...
    std::vector<std::string> events;
    // What reached GetIDsOfNames: "lookup doc.Close SaveChanges".
    std::vector<std::string> lookups;

    FakeObject& object(const std::string& name);

    // Creating under the ProgID gives the object (through its alias
    // interface when `through_alias`).
    void serve(const std::string& prog_id, FakeObject& object, bool through_alias = false);
    // The class is registered, but its factory fails.
    void serve_failing(const std::string& prog_id, HRESULT hr = CO_E_SERVER_EXEC_FAILURE);
    // Takes the class and the ProgID's key away again.
    void withdraw(const std::string& prog_id);
    // The object is the running instance of the ProgID's class in the
    // running object table, as a user's application would be.
    void running(const std::string& prog_id, FakeObject& object);

    // Searches go through the platform's automation, a recording sleep and
    // the world's own results map.
    LegacyOptions options();
    ResultMap map;

    // Takes the running instances out of the table, then gives every
    // object whose references are not all released (or were released once
    // too often), and the blocks of the task allocator allocated since the
    // world was made and not freed. Both must be empty after a scenario.
    [[nodiscard]] std::vector<std::string> unreleased();
    [[nodiscard]] std::int64_t unfreed_allocations() const { return mark_->outstanding(); }

    // The events that are not releases; the events that are waits.
    [[nodiscard]] std::vector<std::string> calls() const;
    [[nodiscard]] std::vector<std::string> waits() const;
    [[nodiscard]] bool happened(const std::string& event) const;

    // The name of the fake behind an interface pointer, if it is one.
    [[nodiscard]] std::optional<std::string> name_of(IUnknown* pointer) const;

    // Each ProgID the tests use gets its own CLSID.
    static CLSID clsid_of(const std::string& prog_id);

private:
    friend class FakeObject;
    friend class FakeEnum;
    class Factory;

    void register_factory(const std::string& prog_id, std::unique_ptr<Factory> factory);
    void track_enum(std::unique_ptr<IEnumVARIANT> e, const std::string& name,
                    const LONG* references);

    std::vector<std::unique_ptr<FakeObject>> objects_;
    struct TrackedEnum {
        std::unique_ptr<IEnumVARIANT> enumerator;
        std::string name;
        const LONG* references;
    };
    std::vector<TrackedEnum> enums_;
    std::vector<std::unique_ptr<Factory>> factories_;
    std::vector<std::pair<std::string, DWORD>> class_cookies_;
    std::vector<DWORD> running_cookies_;
    std::vector<std::string> over_released_;
    std::optional<AllocationMark> mark_;
};

// Describes a VARIANT as the log shows it: "true", "false", "bool(1)", "42",
// "r8:2.5", "\"text\"", "empty", the fake's name for an object.
std::string describe(const ComWorld& world, const VARIANT& v);

}  // namespace lexavo::wine
