// SPDX-License-Identifier: MIT
// A tiny library for the loader tests: each build of it answers with its own number, so a test
// can tell which file of a name the loader picked.
extern "C" __attribute__((visibility("default"))) int ServicesProbe() {
  return SERVICES_PROBE_VALUE;
}
