#pragma once
// One error object for a test program, pointed once at the program's own string table (the
// host's texts are compiled into every test of the host core).

#include "CUserErr.h"
#include "StringTable.h"

inline zel::CUserErr& hostErrorObject() {
  static zel::CUserErr err;
  static const bool ready = (err.Init(zel::programFile()), true);
  (void)ready;
  return err;
}
