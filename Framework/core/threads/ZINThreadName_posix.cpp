#include <pthread.h>

#include "ZINThreadName.h"

void ZINSetCurrentThreadName(const std::string& name) {
  pthread_setname_np(pthread_self(), name.c_str());
}
