#include "net/endpoints.h"

#include <gtest/gtest.h>

namespace {

TEST(UpdateEndpoints, CompiledTableInItsOrder)
{
    const auto& table = updateEndpoints();
    ASSERT_EQ(table.size(), 3u);
    const char* hosts[] = {TAVRENA_UPDATE_HOST1, TAVRENA_UPDATE_HOST2, TAVRENA_UPDATE_HOST3};
    for (std::size_t i = 0; i < table.size(); ++i) {
        EXPECT_EQ(table[i].host, hosts[i]);
        EXPECT_EQ(table[i].installPath, "/api/v1/install");
        EXPECT_EQ(table[i].port, TAVRENA_UPDATE_PORT);
        EXPECT_EQ(table[i].eventPath, "/api/v1/event");
    }
    EXPECT_NE(table[0].host, table[1].host);
    EXPECT_NE(table[1].host, table[2].host);
    EXPECT_NE(table[0].host, table[2].host);
}

TEST(UpdateEndpoints, TestTableReplacesAndRestores)
{
    setUpdateEndpointsForTest({{"127.0.0.1", "/i", "4431", "/e"}});
    ASSERT_EQ(updateEndpoints().size(), 1u);
    EXPECT_EQ(updateEndpoints()[0].port, "4431");
    setUpdateEndpointsForTest({});
    ASSERT_EQ(updateEndpoints().size(), 3u);
    EXPECT_EQ(updateEndpoints()[0].host, TAVRENA_UPDATE_HOST1);
}

}  // namespace
