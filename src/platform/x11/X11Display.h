#pragma once
// The windows' connection to the X server: the visual every form window uses, the atoms the window
// protocols need, and the questions about the desktop that change while the program runs (is a
// window manager there, what does it support, does a compositing manager run). Main thread only.

#include <X11/Xlib.h>

#include <string>
#include <vector>

#include "platform/graphics/Rect.h"

// The atoms the windows use, fetched in one round trip.
struct TX11Atoms {
  Atom WM_PROTOCOLS = 0;
  Atom WM_DELETE_WINDOW = 0;
  Atom WM_STATE = 0;
  Atom WM_CLIENT_MACHINE = 0;
  Atom UTF8_STRING = 0;
  Atom MOTIF_WM_HINTS = 0;
  Atom NET_WM_NAME = 0;
  Atom NET_WM_PID = 0;
  Atom NET_WM_STATE = 0;
  Atom NET_WM_STATE_SKIP_TASKBAR = 0;
  Atom NET_WM_STATE_SKIP_PAGER = 0;
  Atom NET_WM_STATE_HIDDEN = 0;
  Atom NET_ACTIVE_WINDOW = 0;
  Atom NET_WM_MOVERESIZE = 0;
  Atom NET_SUPPORTED = 0;
  Atom NET_SUPPORTING_WM_CHECK = 0;
  Atom NET_WORKAREA = 0;
  Atom NET_CURRENT_DESKTOP = 0;
  Atom NET_WM_CM = 0;  // _NET_WM_CM_S<screen>
};

class TX11Display {
public:
  TX11Display() = default;
  ~TX11Display();
  TX11Display(const TX11Display&) = delete;
  TX11Display& operator=(const TX11Display&) = delete;

  // Connects to $DISPLAY; false with "cannot open display NAME" when there is none.
  bool Open(std::string& error);
  Display* Handle() const { return display_; }
  int ScreenNumber() const { return screen_; }
  Window Root() const { return root_; }

  // The visual of the form windows: 32-bit ARGB when the server has one, else the default.
  Visual* WindowVisual() const { return visual_; }
  int WindowDepth() const { return depth_; }
  Colormap WindowColormap() const { return colormap_; }
  bool HasAlphaVisual() const { return argb_; }

  const TX11Atoms& Atoms() const { return atoms_; }

  // Asked of the server each time: window managers and compositors come and go.
  bool HasWindowManager() const;
  bool WindowManagerSupports(Atom feature) const;
  bool CompositorRunning() const;
  // The current desktop's work area when a window manager publishes one, else the whole screen.
  TRect WorkArea() const;

  // Whether pixels can go through shared memory (MIT-SHM on a local connection that accepts an
  // attach); the event code of its completion events.
  bool SharedMemoryUsable() const { return shmUsable_; }
  int ShmCompletionType() const { return shmCompletion_; }

  // 32-bit items of a property (CARDINAL, ATOM, WINDOW lists); empty when absent or the window died.
  std::vector<long> Cardinals(Window w, Atom property, Atom type) const;

private:
  void findVisual();
  void internAtoms();
  void probeSharedMemory();

  Display* display_ = nullptr;
  int screen_ = 0;
  Window root_ = 0;
  Visual* visual_ = nullptr;
  int depth_ = 0;
  Colormap colormap_ = 0;
  bool ownColormap_ = false;
  bool argb_ = false;
  TX11Atoms atoms_;
  bool shmUsable_ = false;
  int shmCompletion_ = -1;
};

// Gives another connection of this program (a dialog's own, on its thread) the same error
// handling as the windows' one: protocol errors absorbed, a lost server one line and exit code 1.
// Release it before closing it.
void X11AdoptConnection(Display* display);
void X11ReleaseConnection(Display* display);

// Runs requests whose protocol errors are expected (a window that may have died, an attach the
// server may refuse): the first error code they raised, 0 when none. Waits for the server.
class TX11ErrorTrap {
public:
  explicit TX11ErrorTrap(Display* display);
  ~TX11ErrorTrap();
  TX11ErrorTrap(const TX11ErrorTrap&) = delete;
  TX11ErrorTrap& operator=(const TX11ErrorTrap&) = delete;
  // Syncs with the server and returns the first error code seen since the trap was set.
  int Check();

private:
  Display* display_;
  TX11ErrorTrap* outer_;
  int code_ = 0;
  friend int X11TrapError(Display*, int);
};
