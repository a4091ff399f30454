#include "install/client_info.h"

#include <boost/uuid/uuid_generators.hpp>
#include <boost/uuid/uuid_io.hpp>
#include <fmt/format.h>

#include "install/constants.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "platform/wow64.h"

sciter::value buildClientInfo()
{
    sciter::value info;
    try {
        const std::wstring stored = readRegString(HKEY_CURRENT_USER, kRegistryKey, L"install_info", false);
        info = sciter::value::from_string(engine::toUtf16(stored), CVT_JSON_LITERAL);
    } catch (const std::exception&) {
        // Nothing stored yet, or unreadable: start empty.
    }
    // Setting a key on anything but a map starts an empty map.
    info.set_item("updater_version", sciter::value(std::wstring(kUpdaterVersion)));
    info.set_item("session_id", sciter::value(engine::utf8ToUtf16(newUuidText())));
    info.set_item("app_id", sciter::value(engine::utf8ToUtf16(appId())));
    if (info.get_item("auto_update").is_undefined())
        info.set_item("auto_update", sciter::value(true));
    info.set_item("software_version", sciter::value());
    info.set_item("search", sciter::value());
    return info;
}

std::string appId()
{
    return fmt::format("{}.{}.{}", "tavrena.browser", channelName(), platformName());
}

std::string platformName()
{
    return fmt::format("win{}", isWow64() ? "64" : "32");
}

std::string channelName()
{
    try {
        return toUtf8(readRegString(HKEY_CURRENT_USER, kRegistryKey, L"channel", false));
    } catch (const std::exception&) {
        return "stable";
    }
}

std::string newUuidText()
{
    boost::uuids::random_generator generator;
    return boost::uuids::to_string(generator());
}
