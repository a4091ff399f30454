#include "net/url.h"

#include <algorithm>
#include <stdexcept>
#include <string_view>

namespace {

// The host goes into the Host field and the target onto the request line: a control character
// or a blank would end either early and let the rest pass as a line of its own.
bool fitsOnTheWire(std::string_view part)
{
    return std::none_of(part.begin(), part.end(), [](unsigned char c) { return c <= 0x20 || c == 0x7f; });
}

}  // namespace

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
    if (!fitsOnTheWire(result.host) || !fitsOnTheWire(result.port) || !fitsOnTheWire(result.target))
        throw std::invalid_argument("cant parse url");
    return result;
}
