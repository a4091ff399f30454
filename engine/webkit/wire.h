#pragma once
// Engine values as they cross between the program and a page: JSON in which the kinds that
// JSON lacks are tagged objects. {"u":0} undefined, {"b":"123"} a big integer, {"f":id} a page
// function, {"e":"text"} an error string, {"m":{...}} a map; other JSON is itself.
#include <cstdint>

#include <boost/json/value.hpp>

#include "engine/value.h"

namespace engine::webkit {

boost::json::value toWire(const VALUE& v, std::uint64_t pageId);
// Page functions become values that call back into the page pageId.
sciter::value fromWire(const boost::json::value& v, std::uint64_t pageId);

}  // namespace engine::webkit
