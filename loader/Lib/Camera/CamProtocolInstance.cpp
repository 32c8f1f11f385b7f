#include "Camera/CCamProtocol.h"

// The program's one protocol object, built while the program starts.
CCamProtocol theCamProtocol;
