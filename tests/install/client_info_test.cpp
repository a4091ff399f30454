#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "install/client_info.h"
#include "platform/registry.h"
#include "tests/support/scratch.h"

namespace {

const wchar_t* const kKey = L"Software\\Tavrena Browser";

class ClientInfoTest : public ::testing::Test {
protected:
    testsupport::ScratchDir dir;
    testsupport::ScopedEnv home{"XDG_CONFIG_HOME", (dir / "user").string()};
    testsupport::ScopedEnv machine{"XDG_CONFIG_DIRS", (dir / "machine").string()};

    void store(const wchar_t* name, const std::wstring& text)
    {
        ASSERT_TRUE(writeRegString(HKEY_CURRENT_USER, kKey, name, text, false));
    }

    static std::vector<std::string> keys(const sciter::value& info)
    {
        std::vector<std::string> names;
        for (int i = 0; i < info.length(); ++i) {
            sciter::value key;
            ValueNthElementKey(&info, i, &key);
            names.push_back(engine::utf16ToUtf8(key.get_chars()));
        }
        return names;
    }

    static std::string text(const sciter::value& v) { return engine::utf16ToUtf8(v.get_chars()); }
};

TEST_F(ClientInfoTest, FirstRunHoldsTheFourStartKeysInOrder)
{
    const sciter::value info = buildClientInfo();
    EXPECT_EQ(keys(info), (std::vector<std::string>{"updater_version", "session_id", "app_id", "auto_update"}));
    EXPECT_EQ(text(info.get_item("updater_version")), "1.0.0.5");
    EXPECT_EQ(text(info.get_item("app_id")), "tavrena.browser.stable.win64");
    EXPECT_TRUE(info.get_item("auto_update").get<bool>());
    const std::string json = engine::utf16ToUtf8(info.to_string(CVT_SIMPLE));
    EXPECT_EQ(json.rfind("{\r\n\t\"updater_version\"\t:", 0), 0u) << json;
}

TEST_F(ClientInfoTest, StoredTextThatIsNoObjectStartsEmpty)
{
    for (const std::wstring stored : {L"[1,2]", L"42", L"null", L"not json {", L"{\"a\":"}) {
        store(L"install_info", stored);
        EXPECT_EQ(keys(buildClientInfo()),
                  (std::vector<std::string>{"updater_version", "session_id", "app_id", "auto_update"}))
            << engine::utf16ToUtf8(engine::toUtf16(stored));
    }
}

TEST_F(ClientInfoTest, StoredMembersStayAndTheIdentifyingOnesFollow)
{
    store(L"install_info",
          L"{\"auto_update\":false,\"search\":\"Bing\",\"software_version\":\"9\",\"device_id\":\"d-1\","
          L"\"install_ts\":1700000000,\"custom\":{\"x\":[1]}}");
    const sciter::value info = buildClientInfo();
    EXPECT_EQ(keys(info), (std::vector<std::string>{"auto_update", "device_id", "install_ts", "custom",
                                                    "updater_version", "session_id", "app_id"}));
    EXPECT_FALSE(info.get_item("auto_update").get<bool>(true));
    EXPECT_EQ(text(info.get_item("device_id")), "d-1");
    EXPECT_EQ(info.get_item("install_ts").get<int>(), 1700000000);
}

TEST_F(ClientInfoTest, EarlierRunKeepsItsOrderWithANewSession)
{
    store(L"install_info",
          L"{\"updater_version\":\"1.0.0.4\",\"session_id\":\"old\",\"app_id\":\"x\",\"auto_update\":null,"
          L"\"search\":\"Yahoo\",\"is_auto_run\":true,\"device_id\":\"d\",\"install_ts\":5}");
    const sciter::value info = buildClientInfo();
    EXPECT_EQ(keys(info), (std::vector<std::string>{"updater_version", "session_id", "app_id", "auto_update",
                                                    "is_auto_run", "device_id", "install_ts"}));
    EXPECT_NE(text(info.get_item("session_id")), "old");
    EXPECT_EQ(text(info.get_item("updater_version")), "1.0.0.5");
    EXPECT_TRUE(info.get_item("auto_update").is_null());
}

TEST_F(ClientInfoTest, ChannelNamesTheMiddleOfTheApplicationId)
{
    EXPECT_EQ(appId(), "tavrena.browser.stable.win64");
    store(L"channel", L"beta");
    EXPECT_EQ(appId(), "tavrena.browser.beta.win64");
    store(L"channel", L"");
    EXPECT_EQ(channelName(), "stable");
}

TEST_F(ClientInfoTest, SessionIdsAreFreshRandomUuids)
{
    std::set<std::string> seen;
    for (int i = 0; i < 20; ++i) {
        const std::string id = newUuidText();
        ASSERT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
            << id;
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 20u);
}

}  // namespace
