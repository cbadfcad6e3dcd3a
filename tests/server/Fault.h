#pragma once
// A change the test server makes to one reply, so tests can see how the launcher meets a bad server.

#include <cstddef>
#include <optional>
#include <string>

// The steps apply in the order of the fields: status and body first, then truncate, damage,
// append; the headers announce the resulting length, and cutAfter closes the socket within it.
// A server that stalls keeps the connection open and silent until the server is stopped; stalls
// and pauses never outlast the server.
struct Fault {
  std::optional<int> status;            // reply status instead of the normal one
  std::optional<std::string> body;      // reply body instead of the normal one
  std::optional<std::size_t> truncateTo;  // keep only this many bytes of the body
  std::optional<std::size_t> damageAt;    // invert every bit of the byte at this offset
  std::string append;                   // extra bytes after the body
  std::optional<std::size_t> cutAfter;  // send this many body bytes, then close the connection
  bool holdReply = false;               // take the request and answer nothing, not even the status
  std::optional<std::size_t> stallAfter;  // send the headers and this many body bytes, then stall
  std::size_t trickleBytes = 0;         // above 0: send the body this many bytes at a time ...
  int tricklePauseMs = 0;               // ... with this pause before each piece

  static Fault Reply(int status, std::string body) {
    Fault f;
    f.status = status;
    f.body = std::move(body);
    return f;
  }
  static Fault Body(std::string body) {
    Fault f;
    f.body = std::move(body);
    return f;
  }
  static Fault Truncate(std::size_t length) {
    Fault f;
    f.truncateTo = length;
    return f;
  }
  static Fault Damage(std::size_t offset) {
    Fault f;
    f.damageAt = offset;
    return f;
  }
  static Fault Append(std::string extra) {
    Fault f;
    f.append = std::move(extra);
    return f;
  }
  static Fault CutAfter(std::size_t bytes) {
    Fault f;
    f.cutAfter = bytes;
    return f;
  }
  static Fault Hold() {
    Fault f;
    f.holdReply = true;
    return f;
  }
  static Fault StallAfter(std::size_t bytes) {
    Fault f;
    f.stallAfter = bytes;
    return f;
  }
  static Fault Trickle(std::size_t bytes, int pauseMs) {
    Fault f;
    f.trickleBytes = bytes;
    f.tricklePauseMs = pauseMs;
    return f;
  }
};
