#pragma once
// Engine values: the one datum type between the pages and native code, and the program's
// only JSON reader and writer. A C API over VALUE, and sciter::value, its owning wrapper.
#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "win32/types.h"

// Engine text is UTF-16, whatever wchar_t is on this system.
using LPCWSTR16 = const char16_t*;

struct VALUE {
    UINT t;       // VALUE_TYPE
    UINT u;       // VALUE_UNIT_TYPE...
    UINT64 d;     // scalar bits, or a pointer to shared engine data
};

enum VALUE_RESULT : UINT {
    HV_OK_TRUE = static_cast<UINT>(-1),
    HV_OK = 0,
    HV_BAD_PARAMETER = 1,
    HV_INCOMPATIBLE_TYPE = 2,
};

enum VALUE_TYPE : UINT {
    T_UNDEFINED = 0,
    T_NULL = 1,
    T_BOOL = 2,
    T_INT = 3,
    T_FLOAT = 4,
    T_STRING = 5,
    T_DATE = 6,
    T_BIG_INT = 7,
    T_LENGTH = 8,
    T_ARRAY = 9,
    T_MAP = 10,
    T_FUNCTION = 11,
    T_BYTES = 12,
    T_OBJECT = 13,
};

enum VALUE_UNIT_TYPE_STRING : UINT {
    UT_STRING_STRING = 0,
    UT_STRING_ERROR = 1,
    UT_STRING_SECURE = 2,
    UT_STRING_SYMBOL = 0xffff,
};

enum VALUE_UNIT_TYPE_OBJECT : UINT {
    UT_OBJECT_ARRAY = 0,
    UT_OBJECT_OBJECT = 1,
    UT_OBJECT_CLASS = 2,
    UT_OBJECT_NATIVE = 3,
    UT_OBJECT_FUNCTION = 4,
    UT_OBJECT_ERROR = 5,
};

enum VALUE_STRING_CVT_TYPE : UINT {
    CVT_SIMPLE = 0,
    CVT_JSON_LITERAL = 1,
    CVT_JSON_MAP = 2,
    CVT_XJSON_LITERAL = 3,
};

namespace engine {

// What a T_OBJECT value refers to: a script object of a page (usually a function).
// The engine core gives it life; values only hold a counted reference.
class ScriptObject {
public:
    virtual ~ScriptObject() = default;
    virtual bool isFunction() const = 0;
    // Runs the call where it is made; the engine's ValueInvoke decides which thread that is.
    // False when the object cannot be called or is gone.
    virtual bool call(const VALUE* self, UINT argc, const VALUE* argv, VALUE* result) = 0;

    void addRef() { refs_.fetch_add(1, std::memory_order_relaxed); }
    void release()
    {
        if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }

private:
    std::atomic<int> refs_{1};
};

// Replaces the value by a new empty array or map: the engine's [] and {}.
void ValueMakeArray(VALUE* pval);
void ValueMakeMap(VALUE* pval);

// Makes a T_OBJECT value that holds one reference of obj (taken over from the caller).
void ValueObjectSet(VALUE* pval, ScriptObject* obj, UINT units);
// The object of a T_OBJECT value, without adding a reference; null for any other value.
ScriptObject* ValueObjectData(const VALUE* pval);

}  // namespace engine

UINT ValueInit(VALUE* pval);
UINT ValueClear(VALUE* pval);
UINT ValueCompare(const VALUE* a, const VALUE* b);
UINT ValueCopy(VALUE* dst, const VALUE* src);
UINT ValueType(const VALUE* pval, UINT* pType, UINT* pUnits);
UINT ValueStringData(const VALUE* pval, LPCWSTR16* pChars, UINT* pNumChars);
UINT ValueStringDataSet(VALUE* pval, LPCWSTR16 chars, UINT numChars, UINT units);
UINT ValueIntData(const VALUE* pval, INT* pData);
UINT ValueIntDataSet(VALUE* pval, INT data, UINT type, UINT units);
UINT ValueInt64Data(const VALUE* pval, INT64* pData);
UINT ValueInt64DataSet(VALUE* pval, INT64 data, UINT type, UINT units);
UINT ValueFloatData(const VALUE* pval, double* pData);
UINT ValueFloatDataSet(VALUE* pval, double data, UINT type, UINT units);
UINT ValueElementsCount(const VALUE* pval, INT* pn);
UINT ValueNthElementValue(const VALUE* pval, INT n, VALUE* pretval);
UINT ValueNthElementValueSet(VALUE* pval, INT n, const VALUE* pval_to_set);
UINT ValueNthElementKey(const VALUE* pval, INT n, VALUE* pretval);
UINT ValueGetValueOfKey(const VALUE* pval, const VALUE* pkey, VALUE* pretval);
UINT ValueSetValueToKey(VALUE* pval, const VALUE* pkey, const VALUE* pval_to_set);
// Replaces the value by its text (a T_STRING); CVT_SIMPLE writes the engine's JSON text.
UINT ValueToString(VALUE* pval, UINT how);
// Parses text into the value; returns the number of characters left unparsed.
UINT ValueFromString(VALUE* pval, LPCWSTR16 str, UINT strLength, UINT how);
// Calls a script function; defined by the engine core (it knows the UI thread).
UINT ValueInvoke(const VALUE* pval, VALUE* pthis, UINT argc, const VALUE* argv, VALUE* pretval, LPCWSTR16 url);

// UTF conversions at the edge of the engine (Boost.Locale's utf_to_utf underneath).
namespace engine {
std::u16string toUtf16(std::wstring_view text);
std::u16string utf8ToUtf16(std::string_view text);
std::wstring fromUtf16(std::u16string_view text);
std::string utf16ToUtf8(std::u16string_view text);
}  // namespace engine

namespace sciter {

// An owning engine value. It is a VALUE, so &v goes wherever the C API takes one.
class value : public VALUE {
public:
    value() { ValueInit(this); }
    ~value() { ValueClear(this); }
    value(const value& other) : value() { ValueCopy(this, &other); }
    value(value&& other) noexcept : VALUE(other) { ValueInit(&other); }
    value& operator=(const value& other)
    {
        ValueCopy(this, &other);
        return *this;
    }
    value& operator=(value&& other) noexcept
    {
        if (this != &other) {
            ValueClear(this);
            static_cast<VALUE&>(*this) = other;
            ValueInit(&other);
        }
        return *this;
    }

    // A copy of a value the caller does not own (a thunk's argument).
    explicit value(const VALUE& other) : value() { ValueCopy(this, &other); }
    value(bool b) : value() { ValueIntDataSet(this, b ? 1 : 0, T_BOOL, 0); }
    value(int i) : value() { ValueIntDataSet(this, i, T_INT, 0); }
    value(std::u16string_view s) : value() { ValueStringDataSet(this, s.data(), UINT(s.size()), 0); }
    // Without these a string literal would choose the bool constructor.
    value(const char16_t* s) : value(std::u16string_view(s)) {}
    value(const std::wstring& s) : value(std::u16string_view(engine::toUtf16(s))) {}
    value(const wchar_t* s) : value(std::wstring(s)) {}
    value(const char*) = delete;

    static value big_int(INT64 v)
    {
        value r;
        ValueInt64DataSet(&r, v, T_BIG_INT, 0);
        return r;
    }
    static value null()
    {
        value r;
        ValueIntDataSet(&r, 0, T_NULL, 0);
        return r;
    }
    static value make_error(std::u16string_view message)
    {
        value r;
        ValueStringDataSet(&r, message.data(), UINT(message.size()), UT_STRING_ERROR);
        return r;
    }
    static value make_array()
    {
        value r;
        engine::ValueMakeArray(&r);
        return r;
    }
    static value make_map()
    {
        value r;
        engine::ValueMakeMap(&r);
        return r;
    }
    // Text that does not parse gives an error string.
    static value from_string(std::u16string_view text, UINT cvt = CVT_JSON_LITERAL)
    {
        value r;
        ValueFromString(&r, text.data(), UINT(text.size()), cvt);
        return r;
    }

    UINT type() const { return t; }
    UINT units() const { return u; }
    bool is_undefined() const { return t == T_UNDEFINED; }
    bool is_null() const { return t == T_NULL; }
    bool is_bool() const { return t == T_BOOL; }
    bool is_int() const { return t == T_INT; }
    bool is_big_int() const { return t == T_BIG_INT; }
    bool is_float() const { return t == T_FLOAT; }
    bool is_string() const { return t == T_STRING; }
    bool is_error_string() const { return t == T_STRING && u == UT_STRING_ERROR; }
    bool is_array() const { return t == T_ARRAY; }
    bool is_map() const { return t == T_MAP; }
    bool is_object() const { return t == T_OBJECT; }
    bool is_function() const
    {
        auto* obj = engine::ValueObjectData(this);
        return t == T_FUNCTION || (obj && obj->isFunction());
    }

    // The integer reading; def when the value has none (see ValueIntData).
    template <typename T>
    T get(T def = T{}) const;

    // Map members; keys are ASCII or UTF-8 texts.
    value get_item(std::string_view key) const
    {
        value r;
        value k(std::u16string_view(engine::utf8ToUtf16(key)));
        ValueGetValueOfKey(this, &k, &r);
        return r;
    }
    void set_item(std::string_view key, const value& v)
    {
        value k(std::u16string_view(engine::utf8ToUtf16(key)));
        ValueSetValueToKey(this, &k, &v);
    }
    // Array elements, or the n-th member's value of a map.
    value get_item(int n) const
    {
        value r;
        ValueNthElementValue(this, n, &r);
        return r;
    }
    void set_item(int n, const value& v) { ValueNthElementValueSet(this, n, &v); }
    int length() const
    {
        INT n = 0;
        ValueElementsCount(this, &n);
        return n;
    }

    // The text of a copy; this value stays as it is.
    std::u16string to_string(UINT cvt = CVT_SIMPLE) const
    {
        value copy(*this);
        ValueToString(&copy, cvt);
        return std::u16string(copy.get_chars());
    }
    std::wstring to_wstring() const { return engine::fromUtf16(to_string()); }
    // The characters of a string value; empty for any other kind.
    std::u16string_view get_chars() const
    {
        LPCWSTR16 chars = nullptr;
        UINT n = 0;
        if (ValueStringData(this, &chars, &n) != HV_OK)
            return {};
        return {chars, n};
    }

    // Calls the script function with an undefined this; undefined when nothing was called.
    value call(std::initializer_list<value> args) const
    {
        std::vector<VALUE> argv(args.begin(), args.end());   // views; args keep the references
        value self;
        value result;
        ValueInvoke(this, &self, UINT(argv.size()), argv.data(), &result, nullptr);
        return result;
    }
};

template <>
inline int value::get<int>(int def) const
{
    INT i = 0;
    return ValueIntData(this, &i) == HV_OK ? i : def;
}
template <>
inline bool value::get<bool>(bool def) const
{
    INT i = 0;
    return ValueIntData(this, &i) == HV_OK ? i != 0 : def;
}
template <>
inline INT64 value::get<INT64>(INT64 def) const
{
    INT64 i = 0;
    return ValueInt64Data(this, &i) == HV_OK ? i : def;
}
template <>
inline double value::get<double>(double def) const
{
    double d = 0;
    return ValueFloatData(this, &d) == HV_OK ? d : def;
}

}  // namespace sciter
