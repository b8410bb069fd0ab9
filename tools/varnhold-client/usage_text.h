// usage_text.h -- the client's --help text.
#pragma once

#include <string>

std::string UsageText();
