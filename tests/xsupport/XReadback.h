#pragma once
// Reading a window test's results back from the X server itself (windows, shapes, pixels,
// properties) and driving it with pointer and key input through XTEST. Every function takes a
// connection from XTestServer::Connect(). Errors from windows that vanish while they are looked at
// are absorbed; the functions then report nothing found.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/graphics/Rect.h"

struct _XDisplay;
// The same types as Xlib's, so this header works with or without <X11/Xlib.h> before it.
typedef struct _XDisplay Display;
typedef unsigned long XID;
typedef XID Window;

// Client windows named `name` (WM_NAME or _NET_WM_NAME), looked for below the root and inside
// window-manager frames; waits up to timeoutMs until there are at least `count`, and returns all
// found then.
std::vector<Window> WaitForWindows(Display* display, const std::string& name, size_t count, int timeoutMs);
// Waits until the window is viewable (mapped, with its parents mapped) / not.
bool WaitForMapped(Display* display, Window window, int timeoutMs);
bool WaitForUnmapped(Display* display, Window window, int timeoutMs);
// The window's own area (without border) in root coordinates; empty when the window is gone.
TRect WindowScreenRect(Display* display, Window window);
// The window's shape rectangles (ShapeBounding or ShapeInput) in window coordinates. A window
// without a shape of that kind gives its whole rectangle, as the server reports it.
std::vector<TRect> ShapeRectangles(Display* display, Window window, int kind);
// The screen's pixels in r (root coordinates, clipped to the screen is the caller's job) as
// 0xAARRGGBB rows, alpha 255. Empty when the area cannot be read.
std::vector<uint32_t> GrabScreen(Display* display, const TRect& r);
// The window's own contents; the alpha is the window's for a 32-bit window, 255 otherwise.
std::vector<uint32_t> GrabWindow(Display* display, Window window, int& width, int& height);
// Writes pixels as from GrabScreen/GrabWindow to a PNG file with alpha.
bool SavePng(const std::string& path, const std::vector<uint32_t>& argb, int width, int height);
// A text property (STRING or UTF8_STRING); "" when absent.
std::string WindowProperty(Display* display, Window window, const char* atom);
// A list property of 32-bit items (CARDINAL, ATOM, WINDOW); empty when absent.
std::vector<long> WindowCardinals(Display* display, Window window, const char* atom);
// Pointer and key input in screen coordinates through XTEST; each call waits for the server.
void PointerMove(Display* display, int x, int y);
void PointerButton(Display* display, int button, bool press);
void Click(Display* display, int x, int y, int button = 1);
// Press at the start, moves in `steps` with small pauses, release at the end.
void Drag(Display* display, int fromX, int fromY, int toX, int toY, int steps = 10);
// Whether no client holds the pointer grabbed, as a window manager does until it has seen the
// release that ends a move.
bool PointerFree(Display* display);
// Presses and releases the key of a keysym name such as "Return", "Escape", "a" or "A" (with Shift).
void KeyTap(Display* display, const char* keysymName);
// Polls every 20 ms until the condition holds or timeoutMs passed; the last value.
bool WaitUntil(const std::function<bool()>& condition, int timeoutMs);
