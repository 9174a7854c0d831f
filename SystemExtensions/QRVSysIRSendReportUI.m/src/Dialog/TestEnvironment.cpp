#include "TestEnvironment.h"

#include <cstdlib>
#include <initializer_list>

bool IsTestEnvironmentDefined() {
  // Looked up in this order; the first one found ends the test. An empty value counts.
  for (const char* name : {"PLX_ODT_IN", "PLX_ODT_OUT", "PLX_ODT_TMP"}) {
    if (std::getenv(name) != nullptr) {
      return true;
    }
  }
  return false;
}
