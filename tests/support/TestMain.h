#pragma once
// Every test program runs on the headless backend; its message boxes are recorded here.

#include "platform/headless/Headless.h"

extern RecordingMessageBoxes* gBoxes;
