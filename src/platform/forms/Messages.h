#pragma once
// Window messages as the forms see them: the few that a form's Dispatch can be asked about, with the
// platform's numbers and hit-test codes, so form code reads as it would on Windows.

#include <cstdint>

using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;

constexpr unsigned WM_MOVE = 0x0003;
constexpr unsigned WM_NCHITTEST = 0x0084;

// Hit-test results.
constexpr LRESULT HTNOWHERE = 0;
constexpr LRESULT HTCLIENT = 1;
constexpr LRESULT HTCAPTION = 2;

struct TMessage {
  unsigned Msg = 0;
  WPARAM WParam = 0;
  LPARAM LParam = 0;
  LRESULT Result = 0;
};

// WM_NCHITTEST carries the pointer's screen position as two signed 16-bit halves of LParam.
inline LPARAM MakeHitTestLParam(int x, int y) {
  return static_cast<LPARAM>((static_cast<uint32_t>(static_cast<uint16_t>(y)) << 16) |
                             static_cast<uint16_t>(x));
}
struct TWMNCHitTest {
  unsigned Msg;
  int16_t XPos;
  int16_t YPos;
  LRESULT Result;
};
inline TWMNCHitTest AsHitTest(const TMessage& m) {
  return {m.Msg, static_cast<int16_t>(m.LParam & 0xFFFF), static_cast<int16_t>((m.LParam >> 16) & 0xFFFF),
          m.Result};
}
