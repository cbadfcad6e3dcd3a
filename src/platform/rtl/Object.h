#pragma once
// The common root of the class library, so that event handlers can name any object as their sender.

#include <functional>

class TObject {
public:
  virtual ~TObject() = default;
};

// An event handler bound to an object's method or any callable; empty means no handler.
using TNotifyEvent = std::function<void(TObject* Sender)>;
