#pragma once
// The application's standard error box for an exception that nobody else handled.

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/String.h"

// Shows the exception's message in an error box without owner, captioned with the application
// title, and waits until it is closed. Any thread may call it.
void ShowException(const Exception& exception);

// The caption of that box; by default the executable's file name without its extension.
String ApplicationTitle();
void SetApplicationTitle(const String& title);
