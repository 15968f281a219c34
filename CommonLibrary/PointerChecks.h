#pragma once
// The pointer checks live in CommonLibrary/checks, below both the foundation
// and its serialization folder.
#include "CommonLibrary/checks/PointerChecks.h"
