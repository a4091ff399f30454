#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <cstdint>
#include <cmath>
#include <functional>
#include <limits>
#include <utility>

#include "engine/value.h"

using sciter::value;

namespace {

value obj(std::initializer_list<std::pair<const char*, value>> members)
{
    auto v = value::make_map();
    for (const auto& [k, m] : members)
        v.set_item(k, m);
    return v;
}

value arr(std::initializer_list<value> items)
{
    auto v = value::make_array();
    int n = 0;
    for (const auto& item : items)
        v.set_item(n++, item);
    return v;
}

value number(double d)
{
    value v;
    ValueFloatDataSet(&v, d, T_FLOAT, 0);
    return v;
}

std::vector<std::string> keys(const value& map)
{
    std::vector<std::string> out;
    for (int i = 0; i < map.length(); ++i) {
        value k;
        EXPECT_EQ(ValueNthElementKey(&map, i, &k), HV_OK);
        out.push_back(engine::utf16ToUtf8(k.get_chars()));
    }
    return out;
}

// A script object that counts its references' end.
struct Probe : engine::ScriptObject {
    explicit Probe(int& deleted) : deleted_(deleted) {}
    ~Probe() override { ++deleted_; }
    bool isFunction() const override { return true; }
    bool call(const VALUE*, UINT, const VALUE*, VALUE*) override { return false; }
    int& deleted_;
};

struct TextCase {
    const char* name;
    std::function<value()> make;
    std::u16string text;
};

}  // namespace

TEST(EngineValueText, SimpleTextIsTheEnginesJson)
{
    const TextCase cases[] = {
        {"empty map", [] { return value::make_map(); }, u"{}"},
        {"empty array", [] { return value::make_array(); }, u"[]"},
        {"first run",
         [] {
             return obj({{"updater_version", u"1.0.0.5"},
                         {"session_id", u"0f"},
                         {"app_id", u"tavrena.browser.stable.win64"},
                         {"auto_update", true}});
         },
         u"{\r\n\t\"updater_version\"\t:\"1.0.0.5\",\r\n\t\"session_id\"\t:\"0f\","
         u"\r\n\t\"app_id\"\t:\"tavrena.browser.stable.win64\",\r\n\t\"auto_update\"\t:true}"},
        {"nested objects", [] { return obj({{"a", obj({{"b", obj({{"c", 1}})}, {"d", value::make_map()}})}}); },
         u"{\r\n\t\"a\"\t:{\r\n\t\t\"b\"\t:{\r\n\t\t\t\"c\"\t:1},\r\n\t\t\"d\"\t:{}}}"},
        {"object inside an array gets three tabs",
         [] { return obj({{"id", 7}, {"events", arr({obj({{"event", u"start"}, {"ts", 5}}), 2})}}); },
         u"{\r\n\t\"id\"\t:7,\r\n\t\"events\"\t:[{\r\n\t\t\t\"event\"\t:\"start\",\r\n\t\t\t\"ts\"\t:5},2]}"},
        {"array on one line", [] { return arr({1, u"a", value::null(), true, false, arr({}), value::make_array()}); },
         u"[1,\"a\",null,true,false,[],[]]"},
        {"array holes are null",
         [] {
             value v;
             v.set_item(2, 1);
             return v;
         },
         u"[null,null,1]"},
        {"string escapes", [] { return arr({u"q\" b\\ \b\t\n\f\r \x01\x1f\x7f \u00e9"}); },
         u"[\"q\\\" b\\\\ \\b\\t\\n\\f\\r \\u0001\\u001f\x7f \u00e9\"]"},
        {"key escapes", [] { return obj({{"a\"\n", 1}}); }, u"{\r\n\t\"a\\\"\\n\"\t:1}"},
        {"numbers",
         [] {
             return arr({0, -7, INT_MAX, INT_MIN, value::big_int(1ll << 40), value::big_int(LLONG_MIN), number(2.5),
                         number(0.1), number(-1e300), number(3.0)});
         },
         u"[0,-7,2147483647,-2147483648,1099511627776,-9223372036854775808,2.5,0.1,-1e+300,3]"},
        {"non-finite floats and functions are null",
         [] {
             static int deleted = 0;
             value f;
             engine::ValueObjectSet(&f, new Probe(deleted), UT_OBJECT_FUNCTION);
             return arr({number(NAN), number(INFINITY), f});
         },
         u"[null,null,null]"},
        {"nested error string is a string", [] { return arr({value::make_error(u"bad")}); }, u"[\"bad\"]"},
        {"top-level string is its characters", [] { return value(u"a\"b\n"); }, u"a\"b\n"},
        {"top-level error string is its message", [] { return value::make_error(u"failed"); }, u"failed"},
        {"undefined is empty", [] { return value(); }, u""},
        {"null", [] { return value::null(); }, u"null"},
        {"int", [] { return value(5); }, u"5"},
        {"bool", [] { return value(false); }, u"false"},
        {"big int", [] { return value::big_int(-5000000000ll); }, u"-5000000000"},
        {"float", [] { return number(-2.75); }, u"-2.75"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        value v = c.make();
        EXPECT_EQ(v.to_string(), c.text);

        ASSERT_EQ(ValueToString(&v, CVT_SIMPLE), HV_OK);
        EXPECT_EQ(v.type(), T_STRING);
        EXPECT_EQ(v.units(), UT_STRING_STRING);
        EXPECT_EQ(v.get_chars(), c.text);
    }
}

TEST(EngineValueText, ConvertingACopyLeavesTheOriginal)
{
    value map = obj({{"a", 1}});
    value copy = map;
    ASSERT_EQ(ValueToString(&copy, CVT_SIMPLE), HV_OK);
    EXPECT_TRUE(map.is_map());
    EXPECT_EQ(map.get_item("a").get<int>(), 1);
    EXPECT_EQ(map.to_string(), copy.get_chars());
    EXPECT_TRUE(map.is_map());
}

TEST(EngineValueMap, KeepsFirstInsertionOrder)
{
    value v;
    v.set_item("updater_version", u"1");
    v.set_item("session_id", u"2");
    v.set_item("app_id", u"3");
    v.set_item("auto_update", true);
    EXPECT_EQ(keys(v), (std::vector<std::string>{"updater_version", "session_id", "app_id", "auto_update"}));

    v.set_item("session_id", u"new");   // replaced in its place
    EXPECT_EQ(keys(v), (std::vector<std::string>{"updater_version", "session_id", "app_id", "auto_update"}));
    EXPECT_EQ(v.get_item("session_id").get_chars(), u"new");

    v.set_item("session_id", value());   // removed; the rest keep their order
    v.set_item("software_version", value());   // absent: nothing happens
    EXPECT_EQ(keys(v), (std::vector<std::string>{"updater_version", "app_id", "auto_update"}));

    v.set_item("session_id", u"again");   // comes back at the end
    EXPECT_EQ(keys(v), (std::vector<std::string>{"updater_version", "app_id", "auto_update", "session_id"}));
    EXPECT_EQ(v.length(), 4);
    EXPECT_EQ(v.get_item(3).get_chars(), u"again");
}

TEST(EngineValueMap, AbsentKeyReadsUndefined)
{
    value v = obj({{"a", value::null()}});
    EXPECT_TRUE(v.get_item("b").is_undefined());
    EXPECT_TRUE(v.get_item("a").is_null());
    EXPECT_TRUE(value(5).get_item("a").is_undefined());
    EXPECT_TRUE(value().get_item("a").is_undefined());
}

TEST(EngineValueMap, SettingAKeyOnANonMapStartsAnEmptyMap)
{
    const std::pair<const char*, value> cases[] = {
        {"undefined", value()},
        {"string", value(u"text")},
        {"array", arr({1, 2})},
        {"int", value(3)},
        {"error", value::make_error(u"e")},
        {"null", value::null()},
    };
    for (auto [name, v] : cases) {
        SCOPED_TRACE(name);
        v.set_item("updater_version", u"1.0.0.5");
        ASSERT_TRUE(v.is_map());
        EXPECT_EQ(keys(v), std::vector<std::string>{"updater_version"});
    }
    value removal = arr({1});
    removal.set_item("search", value());
    EXPECT_TRUE(removal.is_map());
    EXPECT_EQ(removal.length(), 0);
}

TEST(EngineValueMap, ValueCanBeSetIntoItsOwnMember)
{
    value v = obj({{"a", obj({{"b", 1}})}});
    value inner = v.get_item("a");
    ValueSetValueToKey(&inner, &static_cast<const VALUE&>(value(u"c")), &inner);   // a map inside itself
    v.set_item("a", value());   // the outer map lets go; inner still holds it
    EXPECT_EQ(v.length(), 0);
    EXPECT_EQ(inner.get_item("b").get<int>(), 1);
    inner.set_item("c", value());   // breaks the cycle again
}

TEST(EngineValueArray, SettingAnElementMakesAnArrayAndGrows)
{
    for (value v : {value(), value(u"s"), obj({{"a", 1}}), value(4)}) {
        ASSERT_EQ(ValueNthElementValueSet(&v, 2, &static_cast<const VALUE&>(value(u"x"))), HV_OK);
        ASSERT_TRUE(v.is_array());
        EXPECT_EQ(v.length(), 3);
        EXPECT_TRUE(v.get_item(0).is_undefined());
        EXPECT_TRUE(v.get_item(1).is_undefined());
        EXPECT_EQ(v.get_item(2).get_chars(), u"x");
    }
    value v = arr({1, 2});
    v.set_item(0, 9);
    EXPECT_EQ(v.to_string(), u"[9,2]");
    EXPECT_EQ(ValueNthElementValueSet(&v, -1, &v), HV_BAD_PARAMETER);

    value out = value(1);
    EXPECT_EQ(ValueNthElementValue(&v, 5, &out), HV_BAD_PARAMETER);
    EXPECT_TRUE(out.is_undefined());
}

TEST(EngineValueSharing, CopiesShareContainersAndStrings)
{
    value map = obj({{"a", 1}});
    value copy;
    ASSERT_EQ(ValueCopy(&copy, &map), HV_OK);
    copy.set_item("b", 2);   // a copy is a second reference to the same map
    EXPECT_EQ(keys(map), (std::vector<std::string>{"a", "b"}));

    value s(u"one");
    value t = s;
    ASSERT_EQ(ValueStringDataSet(&t, u"two", 3, 0), HV_OK);   // strings are replaced, never changed
    EXPECT_EQ(s.get_chars(), u"one");
    EXPECT_EQ(t.get_chars(), u"two");

    // A string set from its own characters.
    LPCWSTR16 chars = nullptr;
    UINT n = 0;
    ASSERT_EQ(ValueStringData(&t, &chars, &n), HV_OK);
    ASSERT_EQ(ValueStringDataSet(&t, chars + 1, n - 1, 0), HV_OK);
    EXPECT_EQ(t.get_chars(), u"wo");

    ValueCopy(&map, &map);
    EXPECT_EQ(map.length(), 2);
    ASSERT_EQ(ValueClear(&map), HV_OK);
    EXPECT_TRUE(map.is_undefined());
    EXPECT_EQ(copy.length(), 2);
}

TEST(EngineValueSharing, ScriptObjectLivesWhileAnyValueHoldsIt)
{
    int deleted = 0;
    {
        value f;
        engine::ValueObjectSet(&f, new Probe(deleted), UT_OBJECT_FUNCTION);
        EXPECT_TRUE(f.is_object());
        EXPECT_TRUE(f.is_function());
        value inMap = obj({{"done", f}});
        value moved = std::move(f);
        EXPECT_TRUE(f.is_undefined());
        EXPECT_EQ(engine::ValueObjectData(&moved), engine::ValueObjectData(&static_cast<const VALUE&>(inMap.get_item("done"))));
        moved = value();
        EXPECT_EQ(deleted, 0);
    }
    EXPECT_EQ(deleted, 1);
}

TEST(EngineValueInt, IntegerReading)
{
    struct Case {
        const char* name;
        value v;
        UINT result;
        INT data;
    };
    const Case cases[] = {
        {"true", value(true), HV_OK, 1},
        {"false", value(false), HV_OK, 0},
        {"int", value(-7), HV_OK, -7},
        {"big int low bits", value::big_int(0x100000005ll), HV_OK, 5},
        {"big int minus one", value::big_int(-1), HV_OK, -1},
        {"big int sign bit", value::big_int(0x80000000ll), HV_OK, INT_MIN},
        {"2.9", number(2.9), HV_OK, 2},
        {"-2.9", number(-2.9), HV_OK, -2},
        {"0.5", number(0.5), HV_OK, 0},
        {"large float saturates", number(1e10), HV_OK, INT_MAX},
        {"small float saturates", number(-1e10), HV_OK, INT_MIN},
        {"infinity", number(INFINITY), HV_OK, INT_MAX},
        {"NaN", number(NAN), HV_INCOMPATIBLE_TYPE, 0},
        {"undefined", value(), HV_INCOMPATIBLE_TYPE, 0},
        {"null", value::null(), HV_INCOMPATIBLE_TYPE, 0},
        {"string", value(u"5"), HV_INCOMPATIBLE_TYPE, 0},
        {"array", arr({1}), HV_INCOMPATIBLE_TYPE, 0},
        {"map", obj({{"a", 1}}), HV_INCOMPATIBLE_TYPE, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        INT data = 0;
        EXPECT_EQ(ValueIntData(&c.v, &data), c.result);
        if (c.result == HV_OK) {
            EXPECT_EQ(data, c.data);
        }
    }
    EXPECT_TRUE(value(5).get<bool>());
    EXPECT_TRUE(value(u"x").get<bool>(true));
    EXPECT_FALSE(value::null().get<bool>());
}

TEST(EngineValueJson, ReadsMembersInOrderAndWritesThemBack)
{
    const std::u16string text =
        u"{\"updater_version\":\"1.0.0.5\",\"zeta\":1,\"app_id\":\"a\",\"auto_update\":false,"
        u"\"search\":\"Bing\",\"is_auto_run\":true,\"device_id\":{\"x\":[1,{\"y\":null}]},\"install_ts\":1700000000}";
    value v;
    ASSERT_EQ(ValueFromString(&v, text.data(), UINT(text.size()), CVT_JSON_LITERAL), 0u);
    ASSERT_TRUE(v.is_map());
    EXPECT_EQ(keys(v), (std::vector<std::string>{"updater_version", "zeta", "app_id", "auto_update", "search",
                                                 "is_auto_run", "device_id", "install_ts"}));

    value back = value::from_string(v.to_string());
    EXPECT_EQ(ValueCompare(&v, &back), HV_OK_TRUE);
    EXPECT_EQ(back.to_string(), v.to_string());
    EXPECT_TRUE(back.get_item("auto_update").is_bool());
    EXPECT_TRUE(back.get_item("device_id").get_item("x").is_array());

    // The simple text reads back too, escapes and all.
    value s = arr({u"\"\\\b\t\n\f\r\x01\x1f", u"\u00e9\u20ac"});
    EXPECT_EQ(ValueCompare(&s, &static_cast<const VALUE&>(value::from_string(s.to_string()))), HV_OK_TRUE);
}

TEST(EngineValueJson, NumbersAndScalarsGetTheirKinds)
{
    struct Case {
        std::u16string text;
        UINT type;
        std::u16string simple;
    };
    const Case cases[] = {
        {u"5", T_INT, u"5"},
        {u"-2147483648", T_INT, u"-2147483648"},
        {u"2147483647", T_INT, u"2147483647"},
        {u"2147483648", T_BIG_INT, u"2147483648"},
        {u"-9007199254740993", T_BIG_INT, u"-9007199254740993"},
        {u"1.5", T_FLOAT, u"1.5"},
        {u"1e2", T_FLOAT, u"100"},
        {u"-0.25", T_FLOAT, u"-0.25"},
        {u"18446744073709551615", T_FLOAT, u"18446744073709551616"},
        {u"true", T_BOOL, u"true"},
        {u"null", T_NULL, u"null"},
        {u"\"s\"", T_STRING, u"s"},
        {u" \r\n\t[] \n", T_ARRAY, u"[]"},
        {u"{}", T_MAP, u"{}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(engine::utf16ToUtf8(c.text));
        value v;
        EXPECT_EQ(ValueFromString(&v, c.text.data(), UINT(c.text.size()), CVT_JSON_LITERAL), 0u);
        EXPECT_EQ(v.type(), c.type);
        EXPECT_EQ(v.units(), 0u);
        EXPECT_EQ(v.to_string(), c.simple);
    }
    EXPECT_EQ(value::from_string(u"9000000000").get<INT64>(), 9000000000ll);
}

// Each decimal reads as the double nearest to it, and its written text reads back to it.
TEST(EngineValueJson, DecimalNumbersReadCorrectlyRounded)
{
    struct Case {
        std::u16string text;
        double expected;  // the compiler rounds its literals correctly
        std::u16string written;
    };
    const Case cases[] = {
        {u"24e54", 24e54, u"2.4e+55"},
        {u"-24e54", -24e54, u"-2.4e+55"},
        {u"1e23", 1e23, u"1e+23"},
        {u"-1e23", -1e23, u"-1e+23"},
        {u"0.1", 0.1, u"0.1"},
        {u"-0.1", -0.1, u"-0.1"},
        {u"0.30000000000000004", 0.30000000000000004, u"0.30000000000000004"},
        {u"9007199254740993.0", 9007199254740992.0, u"9007199254740992"},  // a tie: to the even one
        {u"9007199254740995e0", 9007199254740996.0, u"9007199254740996"},
        {u"1.7976931348623157e308", std::numeric_limits<double>::max(), u"1.7976931348623157e+308"},
        {u"2.2250738585072014e-308", std::numeric_limits<double>::min(), u"2.2250738585072014e-308"},
        {u"-2.2250738585072014e-308", -std::numeric_limits<double>::min(), u"-2.2250738585072014e-308"},
        {u"2.2250738585072011e-308", 2.2250738585072011e-308, u"2.225073858507201e-308"},
        {u"4.9406564584124654e-324", std::numeric_limits<double>::denorm_min(), u"5e-324"},
        {u"-4.9406564584124654e-324", -std::numeric_limits<double>::denorm_min(), u"-5e-324"},
        {u"-0.0", -0.0, u"-0"},
        {u"123456789012345678901234567890", 123456789012345678901234567890.0, u"1.2345678901234568e+29"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(engine::utf16ToUtf8(c.text));
        const value v = value::from_string(c.text);
        ASSERT_EQ(v.type(), T_FLOAT);
        double d = 0;
        ValueFloatData(&v, &d);
        EXPECT_EQ(std::bit_cast<std::uint64_t>(d), std::bit_cast<std::uint64_t>(c.expected)) << d;
        EXPECT_EQ(v.to_string(), c.written);
        // Integral ones ("-0" too) read back as integers, of the same value.
        EXPECT_EQ(value::from_string(v.to_string()).get<double>(), d);
    }

    // Integers stay integers, exactly, past the doubles' 2^53; beyond every signed integer they are doubles.
    EXPECT_EQ(value::from_string(u"9007199254740993").type(), T_BIG_INT);
    EXPECT_EQ(value::from_string(u"9007199254740993").get<INT64>(), 9007199254740993ll);
    EXPECT_EQ(value::from_string(u"-9223372036854775808").get<INT64>(), LLONG_MIN);
    EXPECT_EQ(value::from_string(u"9223372036854775808").type(), T_FLOAT);
    EXPECT_EQ(value::from_string(u"9223372036854775808").to_string(), u"9223372036854775808");

    // In a document, with members around it, the same.
    const value doc = value::from_string(u"{\"a\":[1e23,24e54],\"b\":0.1}");
    EXPECT_EQ(doc.to_string(CVT_JSON_LITERAL), u"{\r\n\t\"a\"\t:[1e+23,2.4e+55],\r\n\t\"b\"\t:0.1}");
}

TEST(EngineValueJson, TextThatIsNotJsonGivesAnErrorValue)
{
    const std::u16string cases[] = {
        u"", u"{", u"{\"a\":1", u"{'a':1}", u"{a:1}", u"[1,]", u"{\"a\":1,}", u"{} x", u"{}{}",
        u"// note\n{}", u"nul", u"\"\\ud800\"", u"01", u"NaN", u"registry text",
    };
    for (const auto& text : cases) {
        SCOPED_TRACE(engine::utf16ToUtf8(text));
        value v = obj({{"old", 1}});
        EXPECT_EQ(ValueFromString(&v, text.data(), UINT(text.size()), CVT_JSON_LITERAL), UINT(text.size()));
        EXPECT_TRUE(v.is_error_string());
        EXPECT_FALSE(v.get_chars().empty());
        EXPECT_FALSE(v.is_map());
    }
}

TEST(EngineValueUtf, SurrogatePairsSurviveEveryConversion)
{
    const std::u16string smile = u"\U0001F600";
    ASSERT_EQ(smile.size(), 2u);

    EXPECT_EQ(engine::toUtf16(L"a\U0001F600\u00e9"), u"a\U0001F600\u00e9");
    EXPECT_EQ(engine::fromUtf16(u"a\U0001F600\u00e9"), L"a\U0001F600\u00e9");
    EXPECT_EQ(engine::utf16ToUtf8(smile), "\xF0\x9F\x98\x80");
    EXPECT_EQ(engine::utf8ToUtf16("\xF0\x9F\x98\x80 \xE2\x82\xAC"), u"\U0001F600 \u20ac");

    // Written unchanged, read back from raw text and from \u escapes alike.
    value v = obj({{"name", value(smile)}});
    EXPECT_EQ(v.to_string(), u"{\r\n\t\"name\"\t:\"\U0001F600\"}");
    EXPECT_EQ(engine::utf16ToUtf8(v.to_string()), "{\r\n\t\"name\"\t:\"\xF0\x9F\x98\x80\"}");
    EXPECT_EQ(value::from_string(v.to_string()).get_item("name").get_chars(), smile);
    EXPECT_EQ(value::from_string(u"[\"\\ud83d\\ude00\"]").get_item(0).get_chars(), smile);
    EXPECT_EQ(value::from_string(u"{\"\U0001F600\":1}").get_item("\xF0\x9F\x98\x80").get<int>(), 1);

    // Broken sequences are dropped, not thrown on.
    EXPECT_EQ(engine::utf8ToUtf16("a\xFF" "b"), u"ab");
    EXPECT_EQ(engine::fromUtf16(std::u16string(u"ab") + char16_t(0xD800)), L"ab");
    EXPECT_EQ(engine::utf16ToUtf8(std::u16string(u"ab") + char16_t(0xDC00)), "ab");
}

TEST(EngineValueWrapper, ConstructorsAndText)
{
    EXPECT_TRUE(value(u"lit").is_string());   // not the bool constructor
    EXPECT_TRUE(value(L"lit").is_string());
    EXPECT_EQ(value(std::wstring(L"Bing")).get_chars(), u"Bing");
    EXPECT_TRUE(value(true).is_bool());
    EXPECT_TRUE(value(1).is_int());
    EXPECT_EQ(value::big_int(1).type(), T_BIG_INT);
    EXPECT_EQ(value::make_error(u"x").units(), UT_STRING_ERROR);

    EXPECT_EQ(value(5).to_wstring(), L"5");
    EXPECT_EQ(value().to_wstring(), L"");
    EXPECT_EQ(value(u"Yahoo").to_wstring(), L"Yahoo");
    EXPECT_TRUE(value(5).get_chars().empty());
    EXPECT_EQ(value(u"a\"").to_string(CVT_JSON_LITERAL), u"\"a\\\"\"");   // quoted when JSON is asked for

    value a = arr({1});
    value b;
    b = a;
    b = b;
    EXPECT_EQ(b.to_string(), u"[1]");
    value c(static_cast<const VALUE&>(a));
    EXPECT_EQ(ValueCompare(&a, &c), HV_OK_TRUE);
    c = std::move(b);
    EXPECT_TRUE(b.is_undefined());
    EXPECT_EQ(c.length(), 1);
}
