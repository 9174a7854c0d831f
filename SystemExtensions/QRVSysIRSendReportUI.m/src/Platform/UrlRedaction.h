// Server addresses may carry credentials ("https://user:secret@host/"); whatever is traced shows
// them masked.
#pragma once

#include <string>

// `url` with any user information before the host replaced by "***".
std::u16string RedactUrl(const char16_t* url);
