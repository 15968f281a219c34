#pragma once
#include "CommonLibrary/BackgroundOperation.h"

// The one long operation (a copy, a seal or an unseal) the player runs at a
// time: two operations on one recordings folder would only take turns on its
// lock, and the close path waits for one.
using PlayerOperation = BackgroundOperation;
