// SPDX-License-Identifier: AGPL-3.0-or-later
// The fake automation servers: objects, their enumerators, the class
// factories and the registry keys that lead CLSIDFromProgID to them.

#include "com_fake.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "lexavo/win_text.h"

namespace lexavo::wine {

// Builds a scripted COM world inside the test process: a ComWorld owns the objects, enumerators
// and class factories, and registers them with COM and the registry. A client finds a CLSID
// through the ProgID's key, a factory hands out a FakeObject, GetIDsOfNames assigns DISPIDs, and
// Invoke logs the use and plays back the next scripted reply as a VARIANT or a failure. Reference
// counts reach zero without deleting anything, so late or surplus releases can still be recorded.
// Scripts belong before the use they answer, and unreleased() after the client has dropped its
// pointers.
Plain text(const std::string& utf8) { return Plain{VT_BSTR, 0, 0, utf8_to_wide(utf8)}; }
Plain i4(std::int32_t n) { return Plain{VT_I4, n, 0, {}}; }
Plain i2(std::int16_t n) { return Plain{VT_I2, n, 0, {}}; }
Plain r8(double x) { return Plain{VT_R8, 0, x, {}}; }
Plain boolean(bool b) { return raw_bool(b ? VARIANT_TRUE : VARIANT_FALSE); }
Plain raw_bool(std::int16_t v) { return Plain{VT_BOOL, v, 0, {}}; }
Plain empty() { return Plain{}; }
Plain null() { return Plain{VT_NULL, 0, 0, {}}; }

// The other fields keep their defaults, so this is a DISP_E_EXCEPTION whose description is filled
// in at once rather than deferred.
Failure refused(const std::string& description) { return Failure{description}; }

namespace {

// The ProgIDs whose keys a world removes before it starts, so that a
// scenario finds only the classes it registers itself.
const char* const known_prog_ids[] = {"Word.Application",
                                      "Word.Application.16",
                                      "Word.Application.15",
                                      "Word.Application.14",
                                      "Word.Application.12",
                                      "PowerPoint.Application",
                                      "PowerPoint.Application.16",
                                      "PowerPoint.Application.15",
                                      "PowerPoint.Application.14",
                                      "PowerPoint.Application.12",
                                      "Lexavo.Fake",
                                      "Lexavo.Fake.Other"};

// The result is ignored on purpose of use: a key that does not exist is as good as one just
// removed.
void remove_prog_id_key(const std::string& prog_id) {
    RegDeleteTreeW(HKEY_CLASSES_ROOT, utf8_to_wide(prog_id).c_str());
}

// Writes the CLSID as the default value of the ProgID's CLSID subkey, which is where
// CLSIDFromProgID looks. It must use the same clsid_of as the class registration, or creation
// would miss the factory.
void write_prog_id_key(const std::string& prog_id) {
    const std::wstring key = utf8_to_wide(prog_id) + L"\\CLSID";
    HKEY handle = nullptr;
    if (RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &handle,
                        nullptr) != ERROR_SUCCESS) {
        throw std::runtime_error("cannot write the key of " + prog_id);
    }
    // A GUID in braces takes 38 characters and a terminator, so 64 leaves room to spare.
    wchar_t clsid[64];
    const CLSID id = ComWorld::clsid_of(prog_id);
    StringFromGUID2(id, clsid, 64);
    // REG_SZ data is sized in bytes with its terminator: 39 characters of two bytes make 78.
    const LONG rc = RegSetValueExW(handle, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(clsid),
                                   static_cast<DWORD>((wcslen(clsid) + 1) * sizeof(wchar_t)));
    // Closed before the result is checked, so the throw below does not leak the handle.
    RegCloseKey(handle);
    if (rc != ERROR_SUCCESS) throw std::runtime_error("cannot write the CLSID of " + prog_id);
}

// Overwrites the VARIANT without clearing it, so it must not hold a value that still needs
// freeing. A BSTR made here belongs to whoever receives the VARIANT. VT_EMPTY and VT_NULL are
// complete with their type alone and take the default branch.
void to_variant(const Plain& p, VARIANT& out) {
    VariantInit(&out);
    V_VT(&out) = p.type;
    switch (p.type) {
        case VT_BSTR:
            // The explicit length keeps null characters inside the text, which SysAllocString
            // would cut off.
            V_BSTR(&out) = SysAllocStringLen(p.text.data(), static_cast<UINT>(p.text.size()));
            break;
        case VT_I4:
            V_I4(&out) = static_cast<LONG>(p.integer);
            break;
        case VT_I2:
            V_I2(&out) = static_cast<SHORT>(p.integer);
            break;
        case VT_BOOL:
            V_BOOL(&out) = static_cast<VARIANT_BOOL>(p.integer);
            break;
        case VT_R8:
            V_R8(&out) = p.real;
            break;
        default:
            break;
    }
}

// The description of a deferred failure waits in the world's failure,
// which pvReserved points to, until EXCEPINFO's fill-in is called.
HRESULT __stdcall deferred_fill_in(EXCEPINFO* info) {
    const auto* failure = static_cast<const Failure*>(info->pvReserved);
    if (failure->description) {
        info->bstrDescription = SysAllocString(utf8_to_wide(*failure->description).c_str());
    }
    // Cleared so that a caller testing the pointer does not fill in again and overwrite the first
    // BSTR.
    info->pfnDeferredFillIn = nullptr;
    return S_OK;
}

}  // namespace

// ---- the enumerator of a collection ----

class FakeEnum final : public IEnumVARIANT {
public:
    // The count starts at zero; new_enum adds the first reference when it hands the enumerator
    // out. The collection is held by plain reference and its items are read live, so calling
    // items() on it also changes what a running enumeration sees.
    explicit FakeEnum(FakeObject& collection) : collection_(collection) {}
    // Gives the counter's address because the world stores the enumerator as an IEnumVARIANT,
    // which has no way to ask for the count.
    const LONG* references() const { return &references_; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (iid == IID_IUnknown || iid == IID_IEnumVARIANT) {
            *out = static_cast<IEnumVARIANT*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++references_); }
    ULONG STDMETHODCALLTYPE Release() override {
        // A surplus release is noted for unreleased() and the count stays at zero, so it cannot
        // hide a reference leaked elsewhere by going negative.
        if (references_ == 0) {
            collection_.world_.over_released_.push_back(collection_.name_ + ".enum");
            return 0;
        }
        if (--references_ == 0) {
            collection_.world_.events.push_back("release " + collection_.name_ + ".enum");
        }
        return static_cast<ULONG>(references_);
    }
    // Continues from index_, which lasts between calls. With three items and two wanted per call,
    // the first call gives two and S_OK, the second one and S_FALSE, the third none and S_FALSE.
    HRESULT STDMETHODCALLTYPE Next(ULONG wanted, VARIANT* items, ULONG* fetched) override {
        ULONG n = 0;
        while (n < wanted) {
            // Tested before the end of the items, so a fail_at equal to the item count fails after
            // the last item instead of ending normally. index_ does not move on, so a further
            // fetch fails at the same place.
            if (collection_.fail_at_ && *collection_.fail_at_ == index_) {
                if (fetched) *fetched = n;
                return collection_.fail_hr_;
            }
            if (index_ >= collection_.items_.size()) break;
            // An item that is itself a Failure ends up here. No EXCEPINFO is passed because Next
            // has no way to return one.
            if (FAILED(collection_.answer(collection_.items_[index_], &items[n], nullptr))) {
                return E_FAIL;
            }
            ++index_;
            ++n;
        }
        if (fetched) *fetched = n;
        return n == wanted ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Skip(ULONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Reset() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Clone(IEnumVARIANT** out) override {
        *out = nullptr;
        return E_NOTIMPL;
    }

private:
    FakeObject& collection_;
    LONG references_ = 0;
    std::size_t index_ = 0;
};

// ---- the object ----

FakeObject::FakeObject(ComWorld& world, std::string name) : world_(world), name_(std::move(name)) {}

// Replaces any earlier script for the member and starts again at its first reply. The list must
// hold at least one reply, since take() indexes it with at(), which throws on an empty one.
FakeObject& FakeObject::on(const std::string& member, std::vector<Reply> replies) {
    scripts_[member] = Script{std::move(replies), 0};
    return *this;
}
FakeObject& FakeObject::returns(const std::string& member, Reply reply) {
    return on(member, {std::move(reply)});
}
FakeObject& FakeObject::fails(const std::string& member, Failure failure) {
    return on(member, {std::move(failure)});
}
// The refusal applies to the member's name in GetIDsOfNames, so such a member gets no DISPID
// there; the lookup is still logged.
FakeObject& FakeObject::unknown_name(const std::string& member, HRESULT hr) {
    unknown_names_[member] = hr;
    return *this;
}
// The order matters: a name's position becomes its DISPID, so {"FileName", "ReadOnly"} gives 0 and
// 1. An empty list refuses all named arguments.
FakeObject& FakeObject::named_arguments(const std::string& member, std::vector<std::string> names) {
    named_arguments_[member] = std::move(names);
    return *this;
}
FakeObject& FakeObject::items(std::vector<Reply> items, std::optional<std::size_t> fail_at,
                              HRESULT fail_hr) {
    items_ = std::move(items);
    fail_at_ = fail_at;
    fail_hr_ = fail_hr;
    return *this;
}
FakeObject& FakeObject::new_enum_gives(Reply reply) {
    new_enum_reply_ = std::move(reply);
    return *this;
}

HRESULT FakeObject::QueryInterface(REFIID iid, void** out) {
    if (iid == IID_IUnknown || iid == IID_IDispatch) {
        *out = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

HRESULT FakeObject::AliasInterface::QueryInterface(REFIID iid, void** out) {
    // The object's identity stays its primary IUnknown.
    if (iid == IID_IUnknown) return owner_.QueryInterface(iid, out);
    // The alias answers with itself, so a client that queries it for IDispatch keeps the second
    // pointer. Its references are counted on the owner.
    if (iid == IID_IDispatch) {
        *out = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG FakeObject::AddRef() { return static_cast<ULONG>(++references_); }

// Reaching zero logs the release but deletes nothing, as the world owns the object. An object
// taken up again and dropped again is logged again.
ULONG FakeObject::Release() {
    if (references_ == 0) {
        world_.over_released_.push_back(name_);
        return 0;
    }
    if (--references_ == 0) world_.events.push_back("release " + name_);
    return static_cast<ULONG>(references_);
}

HRESULT FakeObject::GetTypeInfoCount(UINT* count) {
    *count = 0;
    return S_OK;
}

HRESULT FakeObject::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
    *info = nullptr;
    return E_NOTIMPL;
}

HRESULT FakeObject::GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
    if (iid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
    if (count == 0) return E_INVALIDARG;
    const std::string member = wide_to_utf8(names[0]);
    std::string lookup = "lookup " + name_ + "." + member;
    // The first argument follows a space and later ones a comma, as in "lookup doc.Close
    // SaveChanges, OriginalFormat".
    for (UINT i = 1; i < count; ++i) lookup += (i == 1 ? " " : ", ") + wide_to_utf8(names[i]);
    world_.lookups.push_back(lookup);

    // Set before any return, so names that are refused keep DISPID_UNKNOWN.
    std::fill(ids, ids + count, DISPID_UNKNOWN);
    if (const auto refused = unknown_names_.find(member); refused != unknown_names_.end()) {
        return refused->second;
    }
    // Members are numbered from 1 in the order they are first looked up and are not removed, so a
    // DISPID the client has cached stays valid. A name without a script is accepted here and fails
    // later, when it is read or called.
    auto it = std::find_if(members_.begin(), members_.end(),
                           [&](const Member& m) { return m.name == member; });
    if (it == members_.end()) {
        members_.push_back(Member{member, {}});
        it = members_.end() - 1;
    }
    ids[0] = static_cast<DISPID>(it - members_.begin()) + 1;

    // A named argument's DISPID is its place among the member's parameters.
    const auto declared = named_arguments_.find(member);
    if (declared != named_arguments_.end()) it->named = declared->second;
    HRESULT hr = S_OK;
    for (UINT i = 1; i < count; ++i) {
        const std::string arg = wide_to_utf8(names[i]);
        auto at = std::find(it->named.begin(), it->named.end(), arg);
        if (at == it->named.end()) {
            // With a declared list, an unknown argument fails the lookup, but the loop goes on to
            // resolve the rest. Without one, the name is appended and takes the next free place.
            if (declared != named_arguments_.end()) {
                hr = DISP_E_UNKNOWNNAME;
                continue;
            }
            at = it->named.insert(it->named.end(), arg);
        }
        ids[i] = static_cast<DISPID>(at - it->named.begin());
    }
    return hr;
}

const Reply* FakeObject::take(const std::string& member) {
    const auto it = scripts_.find(member);
    if (it == scripts_.end()) return nullptr;
    Script& s = it->second;
    // The index stops at the last reply: with two replies, uses 0, 1 and 2 give the first, the
    // second and the second again.
    const Reply& reply = s.replies.at(std::min(s.used, s.replies.size() - 1));
    ++s.used;
    return &reply;
}

// Failures leave the result untouched, and those other than DISP_E_EXCEPTION leave info untouched
// too. An object placed in the result carries a reference of its own, which the receiver must
// release.
HRESULT FakeObject::answer(const Reply& reply, VARIANT* result, EXCEPINFO* info) {
    if (const auto* failure = std::get_if<Failure>(&reply)) {
        if (failure->hr == DISP_E_EXCEPTION && info) {
            *info = EXCEPINFO{};
            info->wCode = failure->wcode;
            info->scode = failure->scode;
            info->bstrSource = SysAllocString(L"fake server");
            info->bstrHelpFile = SysAllocString(L"fake.chm");
            if (failure->deferred) {
                info->pvReserved = const_cast<Failure*>(failure);
                info->pfnDeferredFillIn = deferred_fill_in;
            } else if (failure->description) {
                info->bstrDescription = SysAllocString(utf8_to_wide(*failure->description).c_str());
            }
        }
        return failure->hr;
    }
    // With nowhere to put a value, no BSTR is allocated and no reference is added.
    if (!result) return S_OK;
    VariantInit(result);
    if (const auto* plain = std::get_if<Plain>(&reply)) {
        to_variant(*plain, *result);
    } else if (const auto* object = std::get_if<FakeObject*>(&reply)) {
        (*object)->AddRef();
        V_VT(result) = VT_DISPATCH;
        V_DISPATCH(result) = *object;
    } else {
        IDispatch* alias = std::get<Alias>(reply).object->alias();
        alias->AddRef();
        V_VT(result) = VT_DISPATCH;
        V_DISPATCH(result) = alias;
    }
    return S_OK;
}

// Logs the request before anything can fail. Without a scripted substitute, each call makes a
// fresh enumerator that starts at the first item.
HRESULT FakeObject::new_enum(VARIANT* result, EXCEPINFO* info) {
    world_.events.push_back(name_ + "._NewEnum");
    if (new_enum_reply_) return answer(*new_enum_reply_, result, info);
    if (!result) return E_INVALIDARG;
    auto e = std::make_unique<FakeEnum>(*this);
    FakeEnum* raw = e.get();
    // The world takes ownership here; raw stays valid because moving the unique_ptr does not move
    // the enumerator.
    world_.track_enum(std::move(e), name_ + ".enum", raw->references());
    raw->AddRef();
    VariantInit(result);
    V_VT(result) = VT_UNKNOWN;
    V_UNKNOWN(result) = raw;
    return S_OK;
}

HRESULT FakeObject::Invoke(DISPID id, REFIID iid, LCID, WORD flags, DISPPARAMS* params,
                           VARIANT* result, EXCEPINFO* info, UINT*) {
    if (iid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
    if (!params) return E_INVALIDARG;
    // DISPID_NEWENUM is negative, so it must be caught before the range check below.
    if (id == DISPID_NEWENUM) return new_enum(result, info);
    if (id < 1 || static_cast<std::size_t>(id) > members_.size()) return DISP_E_MEMBERNOTFOUND;
    const Member& member = members_[static_cast<std::size_t>(id) - 1];
    const std::string prefix = name_ + "." + member.name;

    if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
        // The value of a put is its one argument, named DISPID_PROPERTYPUT.
        if (params->cNamedArgs != 1 || !params->rgdispidNamedArgs ||
            params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT) {
            world_.events.push_back(prefix + " put without DISPID_PROPERTYPUT");
            return DISP_E_PARAMNOTFOUND;
        }
        if (params->cArgs != 1) return DISP_E_BADPARAMCOUNT;
        world_.events.push_back(prefix + " = " + describe(world_, params->rgvarg[0]));
        // A put uses up a reply like a read does, but a value in it is discarded; a Failure makes
        // the put fail.
        const Reply* reply = take(member.name);
        return reply ? answer(*reply, nullptr, info) : S_OK;
    }

    // Both loops below rely on this: named arguments fill the first cNamedArgs slots of rgvarg and
    // positional ones the rest.
    if (params->cNamedArgs > params->cArgs) return E_INVALIDARG;
    std::string call = prefix;
    // A call flagged as both method and property read counts as a method and is logged with
    // parentheses, even without arguments.
    if (flags & DISPATCH_METHOD) {
        // Positional arguments sit after the named ones, the last first.
        std::vector<std::string> shown;
        // For Open("a", "b", ReadOnly=true), rgvarg holds true, "b", "a". With cArgs 3 and
        // cNamedArgs 1, this reads slots 2 and 1, giving "a" and then "b".
        for (UINT i = params->cArgs; i > params->cNamedArgs; --i) {
            shown.push_back(describe(world_, params->rgvarg[i - 1]));
        }
        // The named ones too come last to first, each with its DISPID at the
        // same index.
        for (UINT i = params->cNamedArgs; i-- > 0;) {
            const DISPID arg = params->rgdispidNamedArgs[i];
            const auto& names = member.named;
            if (arg < 0 || static_cast<std::size_t>(arg) >= names.size()) {
                world_.events.push_back(prefix + " with an unknown named argument");
                return DISP_E_PARAMNOTFOUND;
            }
            shown.push_back(names[static_cast<std::size_t>(arg)] + "=" +
                            describe(world_, params->rgvarg[i]));
        }
        call += "(";
        for (std::size_t i = 0; i < shown.size(); ++i) call += (i ? ", " : "") + shown[i];
        call += ")";
    } else if (params->cArgs != 0) {
        world_.events.push_back(prefix + " read with arguments");
        return DISP_E_BADPARAMCOUNT;
    }
    // Logged before the script is consulted, so a call to an unscripted member still shows.
    world_.events.push_back(call);
    const Reply* reply = take(member.name);
    if (!reply) return DISP_E_MEMBERNOTFOUND;
    return answer(*reply, result, info);
}

// ---- the class factory of one ProgID ----

class ComWorld::Factory final : public IClassFactory {
public:
    Factory(ComWorld& world, std::string prog_id, FakeObject* object, bool through_alias,
            HRESULT failure)
        : world_(world),
          prog_id_(std::move(prog_id)),
          object_(object),
          through_alias_(through_alias),
          failure_(failure) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (iid == IID_IUnknown || iid == IID_IClassFactory) {
            *out = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // Owned by the world, which outlives its registration.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    // Attempts are logged even when they fail. A null object_ marks a factory that exists to
    // return failure_; otherwise QueryInterface adds the caller's reference.
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
        *out = nullptr;
        world_.events.push_back("create " + prog_id_);
        if (outer) return CLASS_E_NOAGGREGATION;
        if (!object_) return failure_;
        return through_alias_ ? object_->alias()->QueryInterface(iid, out)
                              : object_->QueryInterface(iid, out);
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

private:
    ComWorld& world_;
    std::string prog_id_;
    FakeObject* object_;
    bool through_alias_;
    HRESULT failure_;
};

// ---- the world ----

ComWorld::ComWorld() {
    for (const char* prog_id : known_prog_ids) remove_prog_id_key(prog_id);
    mark_.emplace();
}

// COM must let go of the factories and objects before the members are destroyed, since the
// factories' fixed reference counts do not keep them alive.
ComWorld::~ComWorld() {
    for (DWORD cookie : running_cookies_) RevokeActiveObject(cookie, nullptr);
    for (const auto& [prog_id, cookie] : class_cookies_) CoRevokeClassObject(cookie);
    // This covers the listed ProgIDs, so a new one used in a scenario belongs in known_prog_ids,
    // or its key stays behind unless withdraw() removes it.
    for (const char* prog_id : known_prog_ids) remove_prog_id_key(prog_id);
}

// The reference stays valid as more objects are added, because the vector holds pointers to them.
FakeObject& ComWorld::object(const std::string& name) {
    objects_.push_back(std::make_unique<FakeObject>(*this, name));
    return *objects_.back();
}

CLSID ComWorld::clsid_of(const std::string& prog_id) {
    // FNV-1a of the name, in a fixed frame.
    std::uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : prog_id) hash = (hash ^ c) * 1099511628211ull;
    CLSID id{0x1e7a0000, 0x5eed, 0x4c0d, {}};
    // Data4 takes the hash from its lowest byte up: element 0 gets bits 0 to 7, element 7 bits 56
    // to 63.
    for (int i = 0; i < 8; ++i) id.Data4[i] = static_cast<unsigned char>(hash >> (8 * i));
    return id;
}

void ComWorld::register_factory(const std::string& prog_id, std::unique_ptr<Factory> factory) {
    write_prog_id_key(prog_id);
    DWORD cookie = 0;
    if (FAILED(CoRegisterClassObject(clsid_of(prog_id), factory.get(), CLSCTX_INPROC_SERVER,
                                     REGCLS_MULTIPLEUSE, &cookie))) {
        throw std::runtime_error("cannot register the class of " + prog_id);
    }
    // Kept until the world ends, even after withdraw(), so the pointer given to COM stays good.
    factories_.push_back(std::move(factory));
    class_cookies_.emplace_back(prog_id, cookie);
}

void ComWorld::serve(const std::string& prog_id, FakeObject& object, bool through_alias) {
    register_factory(prog_id,
                     std::make_unique<Factory>(*this, prog_id, &object, through_alias, S_OK));
}

void ComWorld::serve_failing(const std::string& prog_id, HRESULT hr) {
    register_factory(prog_id, std::make_unique<Factory>(*this, prog_id, nullptr, false, hr));
}

void ComWorld::withdraw(const std::string& prog_id) {
    for (auto it = class_cookies_.begin(); it != class_cookies_.end();) {
        if (it->first == prog_id) {
            // The cookie is erased with the registration, so the destructor does not revoke it a
            // second time.
            CoRevokeClassObject(it->second);
            it = class_cookies_.erase(it);
        } else {
            ++it;
        }
    }
    remove_prog_id_key(prog_id);
}

// The strong registration holds a reference to the object until it is revoked. No ProgID key is
// written here; that comes from serve() or serve_failing().
void ComWorld::running(const std::string& prog_id, FakeObject& object) {
    DWORD cookie = 0;
    if (FAILED(RegisterActiveObject(static_cast<IDispatch*>(&object), clsid_of(prog_id),
                                    ACTIVEOBJECT_STRONG, &cookie))) {
        throw std::runtime_error("cannot register the running " + prog_id);
    }
    running_cookies_.push_back(cookie);
}

// The options refer to this world and its map, so they must not outlive it. The sleep returns at
// once and just records, for example, "sleep 500".
LegacyOptions ComWorld::options() {
    return LegacyOptions{nullptr,
                         [this](std::chrono::milliseconds d) {
                             events.push_back("sleep " + std::to_string(d.count()));
                         },
                         &map};
}

void ComWorld::track_enum(std::unique_ptr<IEnumVARIANT> e, const std::string& name,
                          const LONG* references) {
    enums_.push_back(TrackedEnum{std::move(e), name, references});
}

std::vector<std::string> ComWorld::unreleased() {
    // Revoked first, or the table's own references would be reported as leaks. This can add
    // release events to the log.
    for (DWORD cookie : running_cookies_) RevokeActiveObject(cookie, nullptr);
    running_cookies_.clear();
    std::vector<std::string> out;
    for (const auto& o : objects_) {
        if (o->references() != 0) {
            out.push_back(o->name() + " holds " + std::to_string(o->references()));
        }
    }
    for (const auto& e : enums_) {
        if (*e.references != 0) out.push_back(e.name + " holds " + std::to_string(*e.references));
    }
    for (const auto& name : over_released_) out.push_back(name + " released once too often");
    return out;
}

std::vector<std::string> ComWorld::calls() const {
    std::vector<std::string> out;
    for (const auto& e : events) {
        // A match at position 0 is required, so an event that merely contains the word is kept.
        // Sleeps are kept as well.
        if (e.rfind("release ", 0) != 0) out.push_back(e);
    }
    return out;
}

std::vector<std::string> ComWorld::waits() const {
    std::vector<std::string> out;
    for (const auto& e : events) {
        if (e.rfind("sleep ", 0) == 0) out.push_back(e);
    }
    return out;
}

bool ComWorld::happened(const std::string& event) const {
    return std::find(events.begin(), events.end(), event) != events.end();
}

// Compares addresses without calling QueryInterface, so the counts under test do not change.
// Enumerators are not searched.
std::optional<std::string> ComWorld::name_of(IUnknown* pointer) const {
    for (const auto& o : objects_) {
        if (o->owns(pointer)) return o->name();
    }
    return std::nullopt;
}

std::string describe(const ComWorld& world, const VARIANT& v) {
    const VARTYPE type = V_VT(&v);
    if (type & VT_BYREF) {
        VARIANT value;
        VariantInit(&value);
        // Works on a dereferenced copy, which VariantClear frees afterwards; a reference to the
        // VT_I4 value 42 is logged as "ref:42".
        if (FAILED(VariantCopyInd(&value, const_cast<VARIANT*>(&v)))) return "bad reference";
        std::string out = "ref:" + describe(world, value);
        VariantClear(&value);
        return out;
    }
    switch (type) {
        case VT_EMPTY:
            return "empty";
        case VT_NULL:
            return "null";
        case VT_BOOL:
            if (V_BOOL(&v) == VARIANT_TRUE) return "true";
            if (V_BOOL(&v) == VARIANT_FALSE) return "false";
            // VARIANT_TRUE is -1, so a server or client that passes 1 shows up as "bool(1)"
            // instead of "true".
            return "bool(" + std::to_string(V_BOOL(&v)) + ")";
        case VT_I4:
            return std::to_string(V_I4(&v));
        case VT_I2:
            // The prefix keeps the width visible: 5 is logged as "5" from a VT_I4 and as "i2:5"
            // from a VT_I2.
            return "i2:" + std::to_string(V_I2(&v));
        case VT_R8: {
            char buffer[32];
            // The format keeps six significant digits, so 1234567 becomes "r8:1.23457e+06".
            std::snprintf(buffer, sizeof buffer, "r8:%g", V_R8(&v));
            return buffer;
        }
        case VT_BSTR:
            // SysStringLen gives 0 for a null BSTR, which is therefore logged like an empty
            // string.
            return "\"" + wide_to_utf8(std::wstring_view(V_BSTR(&v), SysStringLen(V_BSTR(&v)))) +
                   "\"";
        case VT_DISPATCH:
        case VT_UNKNOWN: {
            // Reading V_UNKNOWN serves both types, as the two pointers share the VARIANT's
            // storage. A null pointer is logged as "foreign object".
            const auto name = world.name_of(V_UNKNOWN(&v));
            return name ? *name : "foreign object";
        }
        default:
            return "vt:" + std::to_string(type);
    }
}

}  // namespace lexavo::wine
