#pragma once
// Shared pieces of the engine tests.

#include "support/TestMain.h"
