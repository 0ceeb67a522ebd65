#pragma once

#include <nlohmann/json.hpp>

// Keys stay in the order they are assembled.
using Json = nlohmann::ordered_json;
