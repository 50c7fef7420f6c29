// The installer's entry points: adding, configuring and removing a data
// source (with the setup dialog when there is a parent window), and the
// driver's install and remove notice.
#pragma once

#include <string>

namespace orvoset {

enum class Request : unsigned short { kAdd = 1, kConfigure = 2, kRemove = 3 };

// attributes: KEYWORD=value texts, each ended by a zero byte, the list ended
// by an empty text; may be null.
bool config_dsn(void* parent, unsigned short request, const char* driver, const char* attributes);

bool config_driver(unsigned short request, char* message, unsigned short message_max,
                   unsigned short* message_length);

// The attribute texts joined, each followed by ';'.
std::string joined_attributes(const char* attributes);

}  // namespace orvoset
