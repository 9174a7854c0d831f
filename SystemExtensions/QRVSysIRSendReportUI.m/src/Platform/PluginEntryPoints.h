// The plug-in entry points as the dialog calls them.
#pragma once

#include "QRVSysIRSendReportPlugin.h"
