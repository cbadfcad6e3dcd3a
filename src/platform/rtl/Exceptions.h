#pragma once
// The exception classes of the class library that the launcher raises or catches. Every one carries
// its message as UTF-16 text; what() gives it as UTF-8 for logs and test failures.

#include <exception>
#include <string>

#include "platform/rtl/Object.h"
#include "platform/rtl/String.h"

class Exception : public std::exception, public TObject {
public:
  explicit Exception(String message);
  const String& Message() const { return message_; }
  const char* what() const noexcept override { return utf8_.c_str(); }

private:
  String message_;
  std::string utf8_;
};

// A text that does not convert to the number or value asked for.
class EConvertError : public Exception { using Exception::Exception; };
// An index outside a list: "List index out of bounds (%d)".
class EListError : public Exception { using Exception::Exception; };
class EStringListError : public EListError { using EListError::EListError; };
// A stream or file that cannot be created for writing.
class EFCreateError : public Exception { using Exception::Exception; };
// A stream that moved fewer bytes than ReadBuffer or WriteBuffer demanded.
class EStreamError : public Exception { using Exception::Exception; };
class EReadError : public EStreamError { using EStreamError::EStreamError; };
class EWriteError : public EStreamError { using EStreamError::EStreamError; };
// A layout names a component class that no one registered.
class EClassNotFound : public EReadError { using EReadError::EReadError; };
// A resource the program looked for by name is not among its resources.
class EResNotFound : public Exception { using Exception::Exception; };
// A component that cannot take the name or place it is given (a duplicate or invalid name).
class EComponentError : public Exception { using Exception::Exception; };
// A failed Assert(): the message names the condition.
class EAssertionFailed : public Exception { using Exception::Exception; };
class EOutOfMemory : public Exception { using Exception::Exception; };

// Raises EAssertionFailed with the condition's text when it is false.
#define LAUNCHER_ASSERT(cond) \
  do { if (!(cond)) throw EAssertionFailed(u"" #cond); } while (0)
