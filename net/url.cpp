#include "net/url.h"

#include <stdexcept>

Url parseUrl(const std::string& url)
{
    Url result;
    const auto schemeEnd = url.find("://");
    if (schemeEnd == std::string::npos)
        throw std::invalid_argument("cant parse url");
    result.scheme = url.substr(0, schemeEnd);

    const auto hostBegin = schemeEnd + 3;
    const auto slash = url.find('/', hostBegin);
    if (slash == std::string::npos)
        throw std::invalid_argument("cant parse url");
    result.host = url.substr(hostBegin, slash - hostBegin);
    result.target = url.substr(slash);

    // Every connection is TLS: the scheme only chooses the default port.
    if (const auto colon = result.host.find(':'); colon != std::string::npos) {
        result.port = result.host.substr(colon + 1);
        result.host.resize(colon);
    } else if (result.scheme == "https") {
        result.port = "443";
    } else if (result.scheme == "http") {
        result.port = "80";
    } else {
        throw std::invalid_argument("cant parse url");
    }
    return result;
}
