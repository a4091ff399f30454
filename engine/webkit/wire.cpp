#include "engine/webkit/wire.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "engine/webkit/page_function.h"

namespace json = boost::json;

namespace {

json::value tagged(std::string_view tag, json::value inner)
{
    json::object o;
    o[tag] = std::move(inner);
    return o;
}

std::string utf8(const sciter::value& v) { return engine::utf16ToUtf8(v.get_chars()); }

sciter::value text(std::string_view s)
{
    const std::u16string chars = engine::utf8ToUtf16(s);
    return sciter::value(std::u16string_view(chars));
}

sciter::value number(double d)
{
    sciter::value r;
    ValueFloatDataSet(&r, d, T_FLOAT, 0);
    return r;
}

}  // namespace

json::value engine::webkit::toWire(const VALUE& in, std::uint64_t pageId)
{
    const sciter::value v(in);
    switch (v.type()) {
    case T_UNDEFINED: return tagged("u", 0);
    case T_BOOL: return v.get<bool>();
    case T_INT: return v.get<int>();
    case T_FLOAT: {
        const double d = v.get<double>();
        return std::isfinite(d) ? json::value(d) : json::value(nullptr);
    }
    case T_BIG_INT: return tagged("b", json::string(std::to_string(v.get<INT64>())));
    case T_STRING:
        if (v.is_error_string())
            return tagged("e", json::string(utf8(v)));
        return json::string(utf8(v));
    case T_ARRAY: {
        json::array a;
        for (int i = 0, n = v.length(); i < n; ++i)
            a.push_back(toWire(v.get_item(i), pageId));
        return a;
    }
    case T_MAP: {
        json::object members;
        for (int i = 0, n = v.length(); i < n; ++i) {
            sciter::value key;
            ValueNthElementKey(&v, i, &key);
            members[key.is_string() ? utf8(key) : engine::utf16ToUtf8(key.to_string())] =
                toWire(v.get_item(i), pageId);
        }
        return tagged("m", std::move(members));
    }
    case T_OBJECT: {
        // Only the page's own functions can go back to it.
        auto* function = dynamic_cast<PageFunction*>(engine::ValueObjectData(&v));
        if (function && function->pageId() == pageId)
            return tagged("f", function->id());
        return tagged("u", 0);
    }
    default: return nullptr;
    }
}

sciter::value engine::webkit::fromWire(const json::value& v, std::uint64_t pageId)
{
    switch (v.kind()) {
    case json::kind::null: return sciter::value::null();
    case json::kind::bool_: return sciter::value(v.get_bool());
    case json::kind::int64: {
        const std::int64_t i = v.get_int64();
        if (i >= std::numeric_limits<int>::min() && i <= std::numeric_limits<int>::max())
            return sciter::value(static_cast<int>(i));
        return number(static_cast<double>(i));  // a script number, however large
    }
    case json::kind::uint64: return number(static_cast<double>(v.get_uint64()));
    case json::kind::double_: return number(v.get_double());
    case json::kind::string: return text(v.get_string());
    case json::kind::array: {
        sciter::value a = sciter::value::make_array();
        int i = 0;
        for (const auto& item : v.get_array())
            a.set_item(i++, fromWire(item, pageId));
        return a;
    }
    case json::kind::object: {
        const json::object& o = v.get_object();
        if (o.contains("u"))
            return {};
        if (auto* b = o.if_contains("b"); b && b->is_string()) {
            const json::string& digits = b->get_string();
            INT64 big = 0;
            const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), big);
            if (error == std::errc() && end == digits.data() + digits.size())
                return sciter::value::big_int(big);
            return number(std::strtod(digits.c_str(), nullptr));  // beyond 64 bits
        }
        if (auto* f = o.if_contains("f"); f && f->is_number()) {
            sciter::value function;
            const auto id = static_cast<std::uint64_t>(f->to_number<double>());
            engine::ValueObjectSet(&function, new PageFunction(pageId, id), UT_OBJECT_FUNCTION);
            return function;
        }
        if (auto* e = o.if_contains("e"); e && e->is_string())
            return sciter::value::make_error(engine::utf8ToUtf16(e->get_string()));
        sciter::value map = sciter::value::make_map();
        if (auto* m = o.if_contains("m"); m && m->is_object())
            for (const auto& member : m->get_object())
                map.set_item(std::string_view(member.key()), fromWire(member.value(), pageId));
        return map;
    }
    }
    return {};
}
