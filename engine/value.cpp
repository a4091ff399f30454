// The engine's values: scalars in place, strings, arrays and maps in counted shared data.
#include "engine/value.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <utility>

namespace {

struct Shared {
    std::atomic<int> refs{1};
    virtual ~Shared() = default;
};

struct Text : Shared {
    std::u16string chars;
};

struct Array : Shared {
    std::vector<VALUE> items;
    ~Array() override
    {
        for (auto& v : items)
            ValueClear(&v);
    }
};

struct Map : Shared {
    // First-insertion order is part of the contract: the JSON text follows it.
    std::vector<std::pair<VALUE, VALUE>> members;
    ~Map() override
    {
        for (auto& [k, v] : members) {
            ValueClear(&k);
            ValueClear(&v);
        }
    }
};

bool holdsShared(UINT t)
{
    return t == T_STRING || t == T_ARRAY || t == T_MAP;
}

template <typename T = Shared>
T* data(const VALUE* v)
{
    return static_cast<T*>(reinterpret_cast<Shared*>(static_cast<std::uintptr_t>(v->d)));
}

UINT64 bits(const void* p)
{
    return static_cast<UINT64>(reinterpret_cast<std::uintptr_t>(p));
}

void addRef(const VALUE& v)
{
    if (holdsShared(v.t))
        data(&v)->refs.fetch_add(1, std::memory_order_relaxed);
    else if (v.t == T_OBJECT)
        engine::ValueObjectData(&v)->addRef();
}

// Takes over src's reference: src itself is not cleared.
void put(VALUE* dst, const VALUE& src)
{
    ValueClear(dst);
    *dst = src;
}

// A counted copy that stays valid whatever happens to src's container next.
VALUE copyOf(const VALUE* src)
{
    VALUE v = *src;
    addRef(v);
    return v;
}

Array& asArray(VALUE* v)
{
    if (v->t != T_ARRAY)
        engine::ValueMakeArray(v);
    return *data<Array>(v);
}

Map& asMap(VALUE* v)
{
    if (v->t != T_MAP)
        engine::ValueMakeMap(v);
    return *data<Map>(v);
}

std::pair<VALUE, VALUE>* findKey(Map& map, const VALUE* key)
{
    for (auto& member : map.members)
        if (ValueCompare(&member.first, key) == HV_OK_TRUE)
            return &member;
    return nullptr;
}

double floatOf(const VALUE* v)
{
    double d;
    std::memcpy(&d, &v->d, sizeof d);
    return d;
}

}  // namespace

namespace engine {

void ValueMakeArray(VALUE* pval)
{
    auto* a = new Array;
    ValueClear(pval);
    *pval = {T_ARRAY, 0, bits(static_cast<Shared*>(a))};
}

void ValueMakeMap(VALUE* pval)
{
    auto* m = new Map;
    ValueClear(pval);
    *pval = {T_MAP, 0, bits(static_cast<Shared*>(m))};
}

void ValueObjectSet(VALUE* pval, ScriptObject* obj, UINT units)
{
    ValueClear(pval);
    if (obj)
        *pval = {T_OBJECT, units, bits(obj)};
}

ScriptObject* ValueObjectData(const VALUE* pval)
{
    if (!pval || pval->t != T_OBJECT)
        return nullptr;
    return reinterpret_cast<ScriptObject*>(static_cast<std::uintptr_t>(pval->d));
}

}  // namespace engine

UINT ValueInit(VALUE* pval)
{
    if (!pval)
        return HV_BAD_PARAMETER;
    *pval = {T_UNDEFINED, 0, 0};
    return HV_OK;
}

UINT ValueClear(VALUE* pval)
{
    if (!pval)
        return HV_BAD_PARAMETER;
    VALUE old = *pval;
    *pval = {T_UNDEFINED, 0, 0};
    // Released after the reset: a destructor may reach this very value again.
    if (holdsShared(old.t)) {
        Shared* s = data(&old);
        if (s->refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete s;
    } else if (old.t == T_OBJECT) {
        engine::ValueObjectData(&old)->release();
    }
    return HV_OK;
}

UINT ValueCompare(const VALUE* a, const VALUE* b)
{
    if (!a || !b)
        return HV_BAD_PARAMETER;
    if (a->t != b->t)
        return HV_OK;
    bool equal = false;
    switch (a->t) {
    case T_STRING:
        equal = data<Text>(a)->chars == data<Text>(b)->chars;
        break;
    case T_FLOAT:
        equal = floatOf(a) == floatOf(b);
        break;
    case T_ARRAY: {
        const auto& x = data<Array>(a)->items;
        const auto& y = data<Array>(b)->items;
        equal = x.size() == y.size();
        for (std::size_t i = 0; equal && i < x.size(); ++i)
            equal = ValueCompare(&x[i], &y[i]) == HV_OK_TRUE;
        break;
    }
    case T_MAP: {
        const auto& x = data<Map>(a)->members;
        const auto& y = data<Map>(b)->members;
        equal = x.size() == y.size();
        for (std::size_t i = 0; equal && i < x.size(); ++i)
            equal = ValueCompare(&x[i].first, &y[i].first) == HV_OK_TRUE &&
                    ValueCompare(&x[i].second, &y[i].second) == HV_OK_TRUE;
        break;
    }
    default:   // scalars and objects: the same bits
        equal = a->u == b->u && a->d == b->d;
    }
    return equal ? HV_OK_TRUE : HV_OK;
}

UINT ValueCopy(VALUE* dst, const VALUE* src)
{
    if (!dst || !src)
        return HV_BAD_PARAMETER;
    if (dst != src)
        put(dst, copyOf(src));
    return HV_OK;
}

UINT ValueType(const VALUE* pval, UINT* pType, UINT* pUnits)
{
    if (!pval)
        return HV_BAD_PARAMETER;
    if (pType)
        *pType = pval->t;
    if (pUnits)
        *pUnits = pval->u;
    return HV_OK;
}

UINT ValueStringData(const VALUE* pval, LPCWSTR16* pChars, UINT* pNumChars)
{
    if (!pval || !pChars)
        return HV_BAD_PARAMETER;
    if (pval->t != T_STRING)
        return HV_INCOMPATIBLE_TYPE;
    const auto& chars = data<Text>(pval)->chars;
    *pChars = chars.c_str();
    if (pNumChars)
        *pNumChars = UINT(chars.size());
    return HV_OK;
}

UINT ValueStringDataSet(VALUE* pval, LPCWSTR16 chars, UINT numChars, UINT units)
{
    if (!pval || (!chars && numChars))
        return HV_BAD_PARAMETER;
    auto* text = new Text;   // before the clear: chars may be this value's own
    if (chars)
        text->chars.assign(chars, numChars);
    put(pval, {T_STRING, units, bits(static_cast<Shared*>(text))});
    return HV_OK;
}

UINT ValueIntData(const VALUE* pval, INT* pData)
{
    if (!pval || !pData)
        return HV_BAD_PARAMETER;
    switch (pval->t) {
    case T_BOOL:
    case T_INT:
    case T_BIG_INT:   // the low 32 bits
        *pData = static_cast<INT>(static_cast<std::uint32_t>(pval->d));
        return HV_OK;
    case T_FLOAT: {
        // Cut toward zero; beyond the range it saturates, and NaN has no integer.
        double d = floatOf(pval);
        if (std::isnan(d))
            return HV_INCOMPATIBLE_TYPE;
        if (d >= 2147483647.0)
            *pData = INT_MAX;
        else if (d <= -2147483648.0)
            *pData = INT_MIN;
        else
            *pData = static_cast<INT>(d);
        return HV_OK;
    }
    default:
        return HV_INCOMPATIBLE_TYPE;
    }
}

UINT ValueIntDataSet(VALUE* pval, INT data, UINT type, UINT units)
{
    if (!pval)
        return HV_BAD_PARAMETER;
    switch (type) {
    case T_UNDEFINED:
    case T_NULL:
        put(pval, {type, 0, 0});
        return HV_OK;
    case T_BOOL:
        put(pval, {T_BOOL, units, data ? 1u : 0u});
        return HV_OK;
    case T_INT:
        put(pval, {T_INT, units, static_cast<std::uint32_t>(data)});
        return HV_OK;
    default:
        return HV_BAD_PARAMETER;
    }
}

UINT ValueInt64Data(const VALUE* pval, INT64* pData)
{
    if (!pval || !pData)
        return HV_BAD_PARAMETER;
    switch (pval->t) {
    case T_BOOL:
    case T_INT:
        *pData = static_cast<INT>(static_cast<std::uint32_t>(pval->d));
        return HV_OK;
    case T_BIG_INT:
        *pData = static_cast<INT64>(pval->d);
        return HV_OK;
    default:
        return HV_INCOMPATIBLE_TYPE;
    }
}

UINT ValueInt64DataSet(VALUE* pval, INT64 data, UINT type, UINT units)
{
    if (!pval)
        return HV_BAD_PARAMETER;
    if (type != T_BIG_INT)
        return HV_BAD_PARAMETER;
    put(pval, {T_BIG_INT, units, static_cast<UINT64>(data)});
    return HV_OK;
}

UINT ValueFloatData(const VALUE* pval, double* pData)
{
    if (!pval || !pData)
        return HV_BAD_PARAMETER;
    INT64 i = 0;
    if (pval->t == T_FLOAT)
        *pData = floatOf(pval);
    else if (ValueInt64Data(pval, &i) == HV_OK && pval->t != T_BOOL)
        *pData = static_cast<double>(i);
    else
        return HV_INCOMPATIBLE_TYPE;
    return HV_OK;
}

UINT ValueFloatDataSet(VALUE* pval, double data, UINT type, UINT units)
{
    if (!pval)
        return HV_BAD_PARAMETER;
    if (type != T_FLOAT)
        return HV_BAD_PARAMETER;
    VALUE v{T_FLOAT, units, 0};
    std::memcpy(&v.d, &data, sizeof data);
    put(pval, v);
    return HV_OK;
}

UINT ValueElementsCount(const VALUE* pval, INT* pn)
{
    if (!pval || !pn)
        return HV_BAD_PARAMETER;
    if (pval->t == T_ARRAY)
        *pn = INT(data<Array>(pval)->items.size());
    else if (pval->t == T_MAP)
        *pn = INT(data<Map>(pval)->members.size());
    else
        *pn = 0;
    return HV_OK;
}

UINT ValueNthElementValue(const VALUE* pval, INT n, VALUE* pretval)
{
    if (!pval || !pretval)
        return HV_BAD_PARAMETER;
    const VALUE* found = nullptr;
    if (pval->t == T_ARRAY) {
        const auto& items = data<Array>(pval)->items;
        if (n >= 0 && std::size_t(n) < items.size())
            found = &items[n];
    } else if (pval->t == T_MAP) {
        const auto& members = data<Map>(pval)->members;
        if (n >= 0 && std::size_t(n) < members.size())
            found = &members[n].second;
    } else {
        return HV_INCOMPATIBLE_TYPE;
    }
    if (!found) {
        ValueClear(pretval);
        return HV_BAD_PARAMETER;
    }
    put(pretval, copyOf(found));
    return HV_OK;
}

UINT ValueNthElementValueSet(VALUE* pval, INT n, const VALUE* pval_to_set)
{
    if (!pval || !pval_to_set || n < 0)
        return HV_BAD_PARAMETER;
    VALUE item = copyOf(pval_to_set);   // before the value may turn into an array
    auto& items = asArray(pval).items;
    if (std::size_t(n) >= items.size())
        items.resize(std::size_t(n) + 1, VALUE{T_UNDEFINED, 0, 0});
    put(&items[n], item);
    return HV_OK;
}

UINT ValueNthElementKey(const VALUE* pval, INT n, VALUE* pretval)
{
    if (!pval || !pretval)
        return HV_BAD_PARAMETER;
    if (pval->t != T_MAP)
        return HV_INCOMPATIBLE_TYPE;
    const auto& members = data<Map>(pval)->members;
    if (n < 0 || std::size_t(n) >= members.size()) {
        ValueClear(pretval);
        return HV_BAD_PARAMETER;
    }
    put(pretval, copyOf(&members[n].first));
    return HV_OK;
}

UINT ValueGetValueOfKey(const VALUE* pval, const VALUE* pkey, VALUE* pretval)
{
    if (!pval || !pkey || !pretval)
        return HV_BAD_PARAMETER;
    VALUE found{T_UNDEFINED, 0, 0};
    if (pval->t == T_MAP)
        if (auto* member = findKey(*data<Map>(pval), pkey))
            found = copyOf(&member->second);
    put(pretval, found);
    return HV_OK;
}

UINT ValueSetValueToKey(VALUE* pval, const VALUE* pkey, const VALUE* pval_to_set)
{
    if (!pval || !pkey || !pval_to_set)
        return HV_BAD_PARAMETER;
    // Copies first: key and value may live inside the value that changes.
    VALUE key = copyOf(pkey);
    VALUE item = copyOf(pval_to_set);
    auto& map = asMap(pval);
    auto* member = findKey(map, &key);
    if (item.t == T_UNDEFINED) {
        if (member) {
            VALUE oldKey = member->first;
            VALUE oldItem = member->second;
            map.members.erase(map.members.begin() + (member - map.members.data()));
            ValueClear(&oldKey);
            ValueClear(&oldItem);
        }
        ValueClear(&key);
    } else if (member) {
        put(&member->second, item);
        ValueClear(&key);
    } else {
        map.members.emplace_back(key, item);
    }
    return HV_OK;
}
