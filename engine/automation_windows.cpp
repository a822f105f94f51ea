// SPDX-License-Identifier: AGPL-3.0-or-later
// Automation through COM: objects are driven through IDispatch, every member
// looked up by name when it is used.

#include <objbase.h>
#include <oleauto.h>
#include <windows.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "lexavo/automation.h"
#include "lexavo/handle.h"
#include "lexavo/win_text.h"

namespace lexavo::automation {
namespace {

// Carries the neutral Value and Object types over to COM and back. ComHost finds or creates an
// application object by ProgID; ComObject looks members up by name and invokes them, with
// to_variant converting what goes in and from_variant what comes out, so a returned object becomes
// a further ComObject. Failed member calls and conversions surface as AutomationError, while the
// query for running objects skips whatever fails. Each wrapper owns one COM reference and releases
// it in its destructor. COM must be initialised on the calling thread beforehand.
std::string hresult_message(HRESULT hr) { return windows_error_message(static_cast<DWORD>(hr)); }

[[noreturn]] void throw_hresult(HRESULT hr) { throw AutomationError(hresult_message(hr)); }

// A failed name lookup. Only a name the object does not know is a refusal
// that a caller may work around; a server that is busy or gone is not.
[[noreturn]] void throw_lookup_failure(const std::string& names, HRESULT hr) {
    std::string message = names + ": " + hresult_message(hr);
    if (hr == DISP_E_UNKNOWNNAME) throw UnknownNameError(std::move(message));
    throw AutomationError(std::move(message));
}

// Gives back one reference to a COM object.
void release_reference(IUnknown* object) noexcept { object->Release(); }

// One reference to a COM object, owned.
template <typename Interface>
using ComReference = Owned<Interface, release_reference>;

std::string bstr_to_utf8(BSTR text) {
    // A BSTR stores its length, so embedded NULs survive; a null BSTR counts as an empty string.
    return text ? wide_to_utf8(std::wstring_view(text, SysStringLen(text))) : std::string();
}

// A VARIANT that clears itself.
class Variant {
public:
    Variant() { VariantInit(&v_); }
    ~Variant() { VariantClear(&v_); }
    // A bitwise copy would free the same string or release the same object twice.
    Variant(const Variant&) = delete;
    Variant& operator=(const Variant&) = delete;
    // For use as an output parameter while still empty: a callee overwrites the content without
    // clearing it.
    VARIANT* get() { return &v_; }

private:
    VARIANT v_;
};

// The reason of a failed Invoke: the application's own description when it
// raised an exception, else the system's text for the HRESULT.
std::string invoke_failure_message(HRESULT hr, EXCEPINFO& info) {
    // Only this code means that the application filled in `info`.
    if (hr != DISP_E_EXCEPTION) return hresult_message(hr);
    // A server may postpone filling in the texts; this must run before they are read.
    if (info.pfnDeferredFillIn) info.pfnDeferredFillIn(&info);
    std::string message = bstr_to_utf8(info.bstrDescription);
    // The caller owns all three strings, so they are freed on every path, after the description
    // has been copied.
    SysFreeString(info.bstrSource);
    SysFreeString(info.bstrDescription);
    SysFreeString(info.bstrHelpFile);
    if (!message.empty()) return message;
    if (FAILED(info.scode)) return hresult_message(info.scode);
    // wCode is the application's own error number, which the system cannot name.
    if (info.wCode != 0) return "application error " + std::to_string(info.wCode);
    return hresult_message(hr);
}

// Declared ahead because ComObject's members convert values, while the conversions themselves
// create and inspect ComObjects.
Value from_variant(const VARIANT& in);
void to_variant(const Value& value, VARIANT& out);

class ComObject final : public DispatchObject {
public:
    // Takes over one reference to `dispatch`.
    explicit ComObject(IDispatch* dispatch) : dispatch_(dispatch) {}

    IDispatch* dispatch() const { return dispatch_.get(); }

    Value get(std::string_view name) override {
        DISPPARAMS params{nullptr, nullptr, 0, 0};
        return invoke(dispid_of(name), DISPATCH_PROPERTYGET, params);
    }

    void put(std::string_view name, const Value& value) override {
        Variant arg;
        to_variant(value, *arg.get());
        // COM expects the new value of a property as an argument named DISPID_PROPERTYPUT, even
        // though it is the only one.
        DISPID named = DISPID_PROPERTYPUT;
        DISPPARAMS params{arg.get(), &named, 1, 1};
        invoke(dispid_of(name), DISPATCH_PROPERTYPUT, params);
    }

    Value call(std::string_view name, const std::vector<Value>& args,
               const std::vector<std::pair<std::string, Value>>& named) override {
        // One lookup gives the member's DISPID, then those of its named
        // arguments in the order given.
        std::vector<std::wstring> names{utf8_to_wide(name)};
        for (const auto& [arg_name, value] : named) names.push_back(utf8_to_wide(arg_name));
        std::vector<LPOLESTR> name_ptrs;
        for (auto& n : names) name_ptrs.push_back(n.data());
        std::vector<DISPID> ids(names.size(), DISPID_UNKNOWN);
        const HRESULT hr = dispatch_.get()->GetIDsOfNames(IID_NULL, name_ptrs.data(),
                                                          static_cast<UINT>(name_ptrs.size()),
                                                          LOCALE_USER_DEFAULT, ids.data());
        if (FAILED(hr)) {
            // Name the arguments the object did not know, if the member was known.
            std::string refused(name);
            for (std::size_t i = 0; ids[0] != DISPID_UNKNOWN && i < named.size(); ++i) {
                if (ids[i + 1] == DISPID_UNKNOWN) refused += " " + named[i].first;
            }
            throw_lookup_failure(refused, hr);
        }

        // COM takes the arguments last to first: the named ones, each with
        // its DISPID at the same index, then the positional ones.
        const std::size_t count = named.size() + args.size();
        std::vector<VARIANT> variants(count);
        for (auto& v : variants) VariantInit(&v);
        struct Clear {
            std::vector<VARIANT>& vs;
            ~Clear() {
                for (auto& v : vs) VariantClear(&v);
            }
        } clear{variants};
        std::vector<DISPID> named_ids(named.size());
        std::size_t k = 0;
        for (std::size_t i = named.size(); i-- > 0; ++k) {
            to_variant(named[i].second, variants[k]);
            named_ids[k] = ids[i + 1];
        }
        for (std::size_t i = args.size(); i-- > 0; ++k) to_variant(args[i], variants[k]);
        DISPPARAMS params{variants.empty() ? nullptr : variants.data(),
                          named_ids.empty() ? nullptr : named_ids.data(), static_cast<UINT>(count),
                          static_cast<UINT>(named.size())};
        // Callers name methods that some servers expose as properties with
        // arguments (Range); both flags let either kind answer.
        return invoke(ids[0], DISPATCH_METHOD | DISPATCH_PROPERTYGET, params);
    }

    std::unique_ptr<Enumerator> enumerate() override;

    const void* identity() const override {
        IUnknown* unknown = nullptr;
        if (FAILED(dispatch_.get()->QueryInterface(IID_IUnknown,
                                                   reinterpret_cast<void**>(&unknown)))) {
            return dispatch_.get();
        }
        // We hold a reference to the object, so its IUnknown stays the
        // same after this one is released.
        unknown->Release();
        return unknown;
    }

    Value invoke(DISPID id, WORD flags, DISPPARAMS& params) {
        Variant result;
        EXCEPINFO info{};
        UINT arg_error = 0;
        const HRESULT hr = dispatch_.get()->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags,
                                                   &params, result.get(), &info, &arg_error);
        if (FAILED(hr)) throw AutomationError(invoke_failure_message(hr, info));
        return from_variant(*result.get());
    }

private:
    DISPID dispid_of(std::string_view name) {
        std::wstring wide = utf8_to_wide(name);
        LPOLESTR names[] = {wide.data()};
        DISPID id = DISPID_UNKNOWN;
        const HRESULT hr =
            dispatch_.get()->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
        if (FAILED(hr)) throw_lookup_failure(std::string(name), hr);
        return id;
    }

    const ComReference<IDispatch> dispatch_;
};

class ComEnumerator final : public Enumerator {
public:
    // Takes over one reference to `items`.
    explicit ComEnumerator(IEnumVARIANT* items) : items_(items) {}

    std::optional<Value> next() override {
        Variant item;
        ULONG fetched = 0;
        const HRESULT hr = items_.get()->Next(1, item.get(), &fetched);
        if (FAILED(hr)) throw_hresult(hr);
        if (hr == S_FALSE || fetched == 0) return std::nullopt;
        return from_variant(*item.get());
    }

private:
    const ComReference<IEnumVARIANT> items_;
};

std::unique_ptr<Enumerator> ComObject::enumerate() {
    DISPPARAMS params{nullptr, nullptr, 0, 0};
    Variant result;
    EXCEPINFO info{};
    UINT arg_error = 0;
    HRESULT hr = dispatch_.get()->Invoke(DISPID_NEWENUM, IID_NULL, LOCALE_USER_DEFAULT,
                                         DISPATCH_METHOD | DISPATCH_PROPERTYGET, &params,
                                         result.get(), &info, &arg_error);
    if (FAILED(hr)) throw AutomationError(invoke_failure_message(hr, info));
    IUnknown* unknown = nullptr;
    if (V_VT(result.get()) == VT_UNKNOWN) unknown = V_UNKNOWN(result.get());
    if (V_VT(result.get()) == VT_DISPATCH) unknown = V_DISPATCH(result.get());
    if (!unknown) throw AutomationError("the object is not a collection");
    IEnumVARIANT* items = nullptr;
    hr = unknown->QueryInterface(IID_IEnumVARIANT, reinterpret_cast<void**>(&items));
    if (FAILED(hr)) throw_hresult(hr);
    return std::make_unique<ComEnumerator>(items);
}

// Borrows `unknown`: the caller keeps its reference, and the new one from QueryInterface goes to
// the ComObject. A null pointer becomes the empty value.
Value object_value(IUnknown* unknown) {
    if (!unknown) return {};
    IDispatch* dispatch = nullptr;
    const HRESULT hr = unknown->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch));
    if (FAILED(hr)) throw_hresult(hr);
    return Object(std::make_shared<ComObject>(dispatch));
}

Value from_variant(const VARIANT& in) {
    // Copy by value first, so that a reference (VT_BYREF) is followed.
    Variant value;
    HRESULT hr = VariantCopyInd(value.get(), const_cast<VARIANT*>(&in));
    if (FAILED(hr)) throw_hresult(hr);
    VARIANT* v = value.get();
    switch (V_VT(v)) {
        // Both become the empty value, so callers cannot tell them apart.
        case VT_EMPTY:
        case VT_NULL:
            return {};
        case VT_BOOL:
            return Value(V_BOOL(v) != VARIANT_FALSE);
        case VT_BSTR:
            return Value(bstr_to_utf8(V_BSTR(v)));
        case VT_DISPATCH:
            return object_value(V_DISPATCH(v));
        case VT_UNKNOWN:
            return object_value(V_UNKNOWN(v));
        case VT_I1:
        case VT_I2:
        case VT_I4:
        case VT_I8:
        case VT_INT:
        case VT_UI1:
        case VT_UI2:
        case VT_UI4:
        case VT_UI8:
        case VT_UINT:
        case VT_R4:
        case VT_R8:
        case VT_CY:
        case VT_DECIMAL: {
            // Every numeric type is widened to double, the one number type of Value; integers
            // beyond 2^53 may lose their last digits.
            Variant number;
            hr = VariantChangeType(number.get(), v, 0, VT_R8);
            if (FAILED(hr)) throw_hresult(hr);
            return Value(V_R8(number.get()));
        }
        // Dates, arrays and error values end up here, among others.
        default:
            throw AutomationError("unsupported automation value type " +
                                  std::to_string(static_cast<unsigned>(V_VT(v))));
    }
}

void to_variant(const Value& value, VARIANT& out) {
    // Overwrites `out` without clearing it, so it must own nothing yet. The type tag is set only
    // once the content is available, so a throw leaves an empty VARIANT behind.
    VariantInit(&out);
    if (value.is_empty()) return;
    if (value.is_bool()) {
        V_VT(&out) = VT_BOOL;
        // VARIANT_TRUE is -1, not 1, so the C++ value cannot be stored directly.
        V_BOOL(&out) = value.boolean() ? VARIANT_TRUE : VARIANT_FALSE;
    } else if (value.is_number()) {
        // Whole numbers go as 32-bit integers, the type that positions and
        // counts have in the applications' interfaces.
        const double n = value.number();
        // 3.0 is sent as the integer 3; 2.5 and 3000000000.0 stay doubles. NaN fails the first
        // comparison and an infinity the range, so neither reaches the cast.
        if (std::trunc(n) == n && n >= std::numeric_limits<LONG>::min() &&
            n <= std::numeric_limits<LONG>::max()) {
            V_VT(&out) = VT_I4;
            V_I4(&out) = static_cast<LONG>(n);
        } else {
            V_VT(&out) = VT_R8;
            V_R8(&out) = n;
        }
    } else if (value.is_text()) {
        const std::wstring wide = utf8_to_wide(value.text());
        // The explicit length keeps embedded NULs.
        BSTR text = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
        if (!text) throw AutomationError("out of memory");
        V_VT(&out) = VT_BSTR;
        V_BSTR(&out) = text;
    } else {
        // Null for a reference to no object as well as for an object of another implementation.
        auto* object = dynamic_cast<ComObject*>(value.object().dispatch_object());
        if (!object) throw AutomationError("the object does not belong to COM");
        // Clearing the VARIANT releases one reference, so it needs one besides that of the
        // ComObject.
        object->dispatch()->AddRef();
        V_VT(&out) = VT_DISPATCH;
        V_DISPATCH(&out) = object->dispatch();
    }
}

class ComHost final : public AutomationHost {
public:
    std::vector<Object> running_objects(const std::vector<std::string>& prog_ids) override {
        std::vector<Object> running;
        for (const auto& prog_id : prog_ids) {
            CLSID clsid;
            if (FAILED(CLSIDFromProgID(utf8_to_wide(prog_id).c_str(), &clsid))) continue;
            IUnknown* unknown = nullptr;
            if (FAILED(GetActiveObject(clsid, nullptr, &unknown)) || !unknown) continue;
            const ComReference<IUnknown> active(unknown);
            try {
                Value object = object_value(unknown);
                running.push_back(object.object());
            } catch (const AutomationError&) {
                // A running object that offers no dispatch interface cannot
                // be the one a creation hands out.
            }
        }
        return running;
    }

    Object create(const std::string& prog_id) override {
        CLSID clsid;
        HRESULT hr = CLSIDFromProgID(utf8_to_wide(prog_id).c_str(), &clsid);
        if (FAILED(hr)) throw AutomationError(prog_id + ": " + hresult_message(hr));
        IDispatch* dispatch = nullptr;
        // CLSCTX_SERVER admits servers in a process of their own as well as ones loaded into this
        // process.
        hr = CoCreateInstance(clsid, nullptr, CLSCTX_SERVER, IID_IDispatch,
                              reinterpret_cast<void**>(&dispatch));
        if (FAILED(hr)) throw AutomationError(prog_id + ": " + hresult_message(hr));
        // The reference from the creation passes to the ComObject, so no Release follows here.
        return Object(std::make_shared<ComObject>(dispatch));
    }
};

}  // namespace

AutomationHost& system_automation_host() {
    // Built on first use, which the language guards against concurrent callers; the host has no
    // fields, so one instance serves them all.
    static ComHost host;
    return host;
}

}  // namespace lexavo::automation
