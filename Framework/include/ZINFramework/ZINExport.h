// Export macro of libZINFramework.so: the library is built with hidden visibility, and only what
// carries this macro is part of its interface.
#pragma once

#define ZINFW_EXPORT __attribute__((visibility("default")))
