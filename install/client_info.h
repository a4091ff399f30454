#pragma once
// The client information: the JSON object by which this installation identifies itself
// to the update service, and which the registry keeps as "install_info" between runs.
#include <string>

#include "engine/value.h"

// Built once, when the main window is constructed.
sciter::value buildClientInfo();

std::string appId();
std::string platformName();
std::string channelName();
std::string newUuidText();
