#pragma once
// A strict check that a text is one complete JSON value (RFC 8259), for tests of files that
// monitoring tools read.
#include <string>

namespace mp::test {

// True when text is exactly one JSON value, optionally surrounded by white space.
bool isJson(const std::string& text);

}  // namespace mp::test
