// The engine's JSON text of a value, and values read from JSON text.
#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/value_stack.hpp>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "engine/value.h"

namespace {

void appendAscii(std::u16string& out, std::string_view ascii)
{
    out.append(ascii.begin(), ascii.end());
}

void writeString(std::u16string& out, std::u16string_view s)
{
    static constexpr char hex[] = "0123456789abcdef";
    out += u'"';
    for (char16_t c : s) {
        switch (c) {
        case u'"': out += u"\\\""; break;
        case u'\\': out += u"\\\\"; break;
        case u'\b': out += u"\\b"; break;
        case u'\t': out += u"\\t"; break;
        case u'\n': out += u"\\n"; break;
        case u'\f': out += u"\\f"; break;
        case u'\r': out += u"\\r"; break;
        default:
            if (c < 0x20) {
                out += u"\\u00";
                out += char16_t(hex[c >> 4]);
                out += char16_t(hex[c & 0xf]);
            } else {
                out += c;
            }
        }
    }
    out += u'"';
}

void writeFloat(std::u16string& out, double d)
{
    if (!std::isfinite(d)) {   // JSON has no such numbers
        out += u"null";
        return;
    }
    char buf[32];
    auto end = std::to_chars(buf, buf + sizeof buf, d).ptr;   // shortest text that reads back the same
    appendAscii(out, std::string_view(buf, end - buf));
}

// depth: how many arrays and objects enclose v.
void writeValue(std::u16string& out, const VALUE& v, int depth)
{
    switch (v.t) {
    case T_BOOL:
        out += v.d ? u"true" : u"false";
        return;
    case T_INT:
    case T_BIG_INT: {
        INT64 i = 0;
        if (v.t == T_INT) {
            INT i32 = 0;
            ValueIntData(&v, &i32);
            i = i32;
        } else {
            ValueInt64Data(&v, &i);
        }
        appendAscii(out, std::to_string(i));
        return;
    }
    case T_FLOAT: {
        double d = 0;
        ValueFloatData(&v, &d);
        writeFloat(out, d);
        return;
    }
    case T_STRING: {
        sciter::value copy(v);
        writeString(out, copy.get_chars());
        return;
    }
    case T_ARRAY: {
        INT n = 0;
        ValueElementsCount(&v, &n);
        out += u'[';
        for (INT i = 0; i < n; ++i) {
            if (i)
                out += u',';
            sciter::value item;
            ValueNthElementValue(&v, i, &item);
            writeValue(out, item, depth + 1);
        }
        out += u']';
        return;
    }
    case T_MAP: {
        INT n = 0;
        ValueElementsCount(&v, &n);
        out += u'{';
        for (INT i = 0; i < n; ++i) {
            if (i)
                out += u',';
            out += u"\r\n";
            out.append(std::size_t(depth) + 1, u'\t');
            sciter::value key, item;
            ValueNthElementKey(&v, i, &key);
            ValueNthElementValue(&v, i, &item);
            writeString(out, key.is_string() ? std::u16string(key.get_chars()) : key.to_string());
            out += u"\t:";
            writeValue(out, item, depth + 1);
        }
        out += u'}';
        return;
    }
    default:   // null, and what has no JSON text: undefined array slots, script objects
        out += u"null";
    }
}

// Builds the JSON value as Boost.JSON's own parser does, except that a number with a fraction
// or an exponent is read from its text, correctly rounded; Boost's own reading may be an ulp off.
class JsonReader {
public:
    static constexpr std::size_t max_object_size = boost::json::object::max_size();
    static constexpr std::size_t max_array_size = boost::json::array::max_size();
    static constexpr std::size_t max_key_size = boost::json::string::max_size();
    static constexpr std::size_t max_string_size = boost::json::string::max_size();

    using string_view = boost::json::string_view;
    using error_code = boost::json::error_code;

    JsonReader() { values_.reset(); }
    boost::json::value release() { return values_.release(); }

    bool on_document_begin(error_code&) { return true; }
    bool on_document_end(error_code&) { return true; }
    bool on_object_begin(error_code&) { return true; }
    bool on_object_end(std::size_t n, error_code&) { values_.push_object(n); return true; }
    bool on_array_begin(error_code&) { return true; }
    bool on_array_end(std::size_t n, error_code&) { values_.push_array(n); return true; }
    bool on_key_part(string_view s, std::size_t, error_code&) { values_.push_chars(s); return true; }
    bool on_key(string_view s, std::size_t, error_code&) { values_.push_key(s); return true; }
    bool on_string_part(string_view s, std::size_t, error_code&) { values_.push_chars(s); return true; }
    bool on_string(string_view s, std::size_t, error_code&) { values_.push_string(s); return true; }
    bool on_bool(bool b, error_code&) { values_.push_bool(b); return true; }
    bool on_null(error_code&) { values_.push_null(); return true; }
    bool on_comment_part(string_view, error_code&) { return true; }
    bool on_comment(string_view, error_code&) { return true; }

    bool on_number_part(string_view s, error_code&)
    {
        number_.append(s.data(), s.size());
        return true;
    }
    bool on_int64(std::int64_t i, string_view, error_code&)
    {
        number_.clear();
        values_.push_int64(i);
        return true;
    }
    bool on_uint64(std::uint64_t u, string_view, error_code&)
    {
        number_.clear();
        values_.push_uint64(u);
        return true;
    }
    bool on_double(double d, string_view s, error_code&)
    {
        number_.append(s.data(), s.size());
        double exact = 0;
        const char* end = number_.data() + number_.size();
        // Out of range, the text keeps Boost's reading (an infinity or a zero).
        if (const auto read = std::from_chars(number_.data(), end, exact); read.ec == std::errc() && read.ptr == end)
            d = exact;
        number_.clear();
        values_.push_double(d);
        return true;
    }

private:
    boost::json::value_stack values_;
    std::string number_;  // the text of the number being read, when it comes in parts
};

sciter::value fromJson(const boost::json::value& j)
{
    using namespace boost::json;
    switch (j.kind()) {
    case kind::null:
        return sciter::value::null();
    case kind::bool_:
        return sciter::value(j.get_bool());
    case kind::int64: {
        std::int64_t i = j.get_int64();
        if (i >= std::numeric_limits<INT>::min() && i <= std::numeric_limits<INT>::max())
            return sciter::value(static_cast<int>(i));
        return sciter::value::big_int(i);
    }
    case kind::uint64:   // beyond every signed integer the engine has
    case kind::double_: {
        sciter::value v;
        ValueFloatDataSet(&v, j.to_number<double>(), T_FLOAT, 0);
        return v;
    }
    case kind::string: {
        const auto& s = j.get_string();
        return sciter::value(std::u16string_view(engine::utf8ToUtf16(std::string_view(s.data(), s.size()))));
    }
    case kind::array: {
        auto v = sciter::value::make_array();
        int n = 0;
        for (const auto& item : j.get_array())
            v.set_item(n++, fromJson(item));
        return v;
    }
    case kind::object: {
        auto v = sciter::value::make_map();
        for (const auto& member : j.get_object())
            v.set_item(std::string_view(member.key().data(), member.key().size()), fromJson(member.value()));
        return v;
    }
    }
    return {};
}

}  // namespace

UINT ValueToString(VALUE* pval, UINT how)
{
    if (!pval)
        return HV_BAD_PARAMETER;
    std::u16string text;
    if (how == CVT_SIMPLE && pval->t == T_STRING) {
        // A string's simple text is its characters; an error string becomes a plain one.
        sciter::value copy(*pval);
        text = copy.get_chars();
    } else if (how == CVT_SIMPLE && pval->t == T_UNDEFINED) {
        // nothing: undefined reads as the empty text
    } else {
        writeValue(text, *pval, 0);
    }
    return ValueStringDataSet(pval, text.data(), UINT(text.size()), UT_STRING_STRING);
}

UINT ValueFromString(VALUE* pval, LPCWSTR16 str, UINT strLength, UINT how)
{
    if (!pval || (!str && strLength))
        return strLength;
    std::u16string_view text(str ? str : u"", strLength);
    if (how == CVT_SIMPLE) {
        ValueStringDataSet(pval, text.data(), UINT(text.size()), UT_STRING_STRING);
        return 0;
    }
    // Every JSON mode reads strict JSON; trailing text other than blanks is an error.
    std::string utf8 = engine::utf16ToUtf8(text);
    boost::json::basic_parser<JsonReader> parser{boost::json::parse_options()};
    boost::json::error_code ec;
    if (parser.write_some(false, utf8.data(), utf8.size(), ec) < utf8.size() && !ec)
        ec = boost::json::error::extra_data;
    if (ec) {
        // Nothing of the text becomes the value.
        auto error = sciter::value::make_error(engine::utf8ToUtf16("not JSON: " + ec.message()));
        ValueCopy(pval, &error);
        return strLength;
    }
    sciter::value result = fromJson(parser.handler().release());
    ValueCopy(pval, &result);
    return 0;
}
