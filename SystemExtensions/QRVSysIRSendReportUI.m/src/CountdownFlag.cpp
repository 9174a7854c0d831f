#include "Countdown.h"

std::atomic<std::uint8_t> countdownCancelled{0};
