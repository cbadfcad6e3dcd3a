/*
 * Converts the message to UTF-8 on construction, so what() only returns a pointer.
 */
#include "platform/rtl/Exceptions.h"

#include <utility>

// message_ is declared before utf8_, so it is already filled when converted.
Exception::Exception(String message) : message_(std::move(message)), utf8_(StringToUtf8(message_)) {}
