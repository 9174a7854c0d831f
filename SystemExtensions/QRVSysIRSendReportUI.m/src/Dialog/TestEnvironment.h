// SPDX-License-Identifier: MIT
// The test environment: any of PLX_ODT_IN, PLX_ODT_OUT, PLX_ODT_TMP defined, whatever its value,
// gives the short countdown and keeps the preview from opening a window.
#pragma once

bool IsTestEnvironmentDefined();
