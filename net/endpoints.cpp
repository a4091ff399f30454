#include "net/endpoints.h"

namespace {
std::vector<UpdateEndpoint> testEndpoints;
}

const std::vector<UpdateEndpoint>& updateEndpoints()
{
    static const std::vector<UpdateEndpoint> compiled{
        {TAVRENA_UPDATE_HOST1, "/api/v1/install", TAVRENA_UPDATE_PORT, "/api/v1/event"},
        {TAVRENA_UPDATE_HOST2, "/api/v1/install", TAVRENA_UPDATE_PORT, "/api/v1/event"},
        {TAVRENA_UPDATE_HOST3, "/api/v1/install", TAVRENA_UPDATE_PORT, "/api/v1/event"},
    };
    return testEndpoints.empty() ? compiled : testEndpoints;
}

void setUpdateEndpointsForTest(std::vector<UpdateEndpoint> endpoints)
{
    testEndpoints = std::move(endpoints);
}
