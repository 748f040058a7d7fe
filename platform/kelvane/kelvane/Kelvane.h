#pragma once
// Everything a plug-in uses of the framework.
#include "kelvane/Kernel.h"
