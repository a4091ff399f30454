#pragma once
#include <string>
#include <vector>

// One host of the update service with its request paths.
struct UpdateEndpoint {
    std::string host;
    std::string installPath;
    std::string port;
    std::string eventPath;
};

// The compiled table of update hosts, in the order every request tries them.
const std::vector<UpdateEndpoint>& updateEndpoints();

// Tests only: serve this table instead of the compiled one (an empty one restores it).
// Not thread-safe: set it before any request starts.
void setUpdateEndpointsForTest(std::vector<UpdateEndpoint> endpoints);
