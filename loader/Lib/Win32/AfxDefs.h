#pragma once

#include "Win32/WinGdi.h"

// The class library's truth values (macros, as other C headers may define them too).
#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif
