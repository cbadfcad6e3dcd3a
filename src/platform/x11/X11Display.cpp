/*
 * Opens a connection to the X server, collects what windows need from it (visual, atoms, usable
 * shared memory) and answers questions about the window manager. Error handlers are process-wide:
 * they go in with the first registered connection and come out with the last. Protocol errors on
 * registered connections are absorbed, while losing such a connection ends the process. Error
 * traps, nested per thread, record the first error code seen in their scope. Open has to succeed
 * before the queries are called, since they use the display, root and atoms it sets.
 */
#include "platform/x11/X11Display.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

// Error handlers are per process; these are the connections whose errors are ours to absorb.
std::mutex handlersLock;
// Changed only under handlersLock. Whether the list is empty decides when the handlers are
// installed and taken back.
std::vector<Display*> ourDisplays;
XErrorHandler previousErrorHandler = nullptr;
XIOErrorHandler previousIOErrorHandler = nullptr;
bool reportErrors = false;

// The innermost trap of this thread; each trap remembers the one around it.
thread_local TX11ErrorTrap* currentTrap = nullptr;

// Takes handlersLock, which is not recursive, so it must not be called while that lock is held.
bool isOurs(Display* d) {
  std::lock_guard lock(handlersLock);
  return std::find(ourDisplays.begin(), ourDisplays.end(), d) != ourDisplays.end();
}

// The server went away: nothing of the windows can be saved, and Xlib would only exit after us.
// write and _exit only, so nothing runs that could wait on the dead connection.
int onIOError(Display* d) {
  // A foreign connection goes to the handler that was there before ours; without one, the process
  // ends here as well.
  if (isOurs(d) || !previousIOErrorHandler) {
    static const char line[] = "lost the connection to the X server\n";
    ssize_t ignored = write(STDERR_FILENO, line, sizeof line - 1);
    (void)ignored;
    _exit(1);
  }
  return previousIOErrorHandler(d);
}

int onError(Display* d, XErrorEvent* e);

}  // namespace

// Protocol errors of our requests are the normal race with windows that die (a window manager's
// frame, an owner that went away); they never end the program.
int X11TrapError(Display* d, int code) {
  // Only the innermost trap is asked. If it watches another display, the error is left to the
  // handler, not passed to an outer trap.
  TX11ErrorTrap* trap = currentTrap;
  if (trap && trap->display_ == d) {
    // The first error is kept; later ones are swallowed without replacing it.
    if (trap->code_ == 0) trap->code_ = code;
    return 1;
  }
  return 0;
}

namespace {

int onError(Display* d, XErrorEvent* e) {
  // The trap comes first, so a trapped error is neither printed nor handed on, even on a
  // connection that was never registered.
  if (X11TrapError(d, e->error_code)) return 0;
  if (isOurs(d)) {
    if (reportErrors) {
      char text[128] = {};
      XGetErrorText(d, e->error_code, text, sizeof text);
      std::fprintf(stderr, "X error: %s (request %d.%d, resource 0x%lx)\n", text, e->request_code, e->minor_code,
                   e->resourceid);
    }
    // Returning is enough to carry on; Xlib's default handler would print the error and exit.
    return 0;
  }
  return previousErrorHandler ? previousErrorHandler(d, e) : 0;
}

void installHandlers(Display* d) {
  std::lock_guard lock(handlersLock);
  if (ourDisplays.empty()) {
    previousErrorHandler = XSetErrorHandler(onError);
    previousIOErrorHandler = XSetIOErrorHandler(onIOError);
    // If our handler was already in place, keeping it as the previous one would make it call
    // itself without end.
    if (previousErrorHandler == onError) previousErrorHandler = nullptr;
    if (previousIOErrorHandler == onIOError) previousIOErrorHandler = nullptr;
    reportErrors = std::getenv("PLATFORM_X11_ERRORS") != nullptr;
  }
  ourDisplays.push_back(d);
}

void removeHandlers(Display* d) {
  std::lock_guard lock(handlersLock);
  // An unknown display must not get further: with an empty list it would restore the previous
  // handlers a second time.
  if (std::find(ourDisplays.begin(), ourDisplays.end(), d) == ourDisplays.end()) return;
  ourDisplays.erase(std::remove(ourDisplays.begin(), ourDisplays.end(), d), ourDisplays.end());
  if (!ourDisplays.empty()) return;
  // Only our own handlers are taken back; one installed after ours stays.
  XErrorHandler e = XSetErrorHandler(previousErrorHandler);
  // Setting a handler returns the one it replaced. If that was not ours, it is put straight back.
  if (e != onError) XSetErrorHandler(e);
  XIOErrorHandler io = XSetIOErrorHandler(previousIOErrorHandler);
  if (io != onIOError) XSetIOErrorHandler(io);
}

// Shared memory needs client and server on one machine; a Unix domain socket is taken as the sign
// of that.
bool localConnection(Display* d) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (getsockname(ConnectionNumber(d), reinterpret_cast<sockaddr*>(&address), &length) != 0) return false;
  return address.ss_family == AF_UNIX;
}

}  // namespace

void X11AdoptConnection(Display* display) {
  if (display) installHandlers(display);
}

void X11ReleaseConnection(Display* display) {
  if (display) removeHandlers(display);
}

// Traps form a stack through outer_, so they must end in reverse order of creation and on the
// thread that made them.
TX11ErrorTrap::TX11ErrorTrap(Display* display) : display_(display), outer_(currentTrap) { currentTrap = this; }

TX11ErrorTrap::~TX11ErrorTrap() {
  // Errors of requests still on their way belong to the outer trap (or the handler) from now on.
  currentTrap = outer_;
}

// Errors arrive asynchronously. XSync waits until the server has handled all requests sent so far,
// so their errors have reached the trap before the code is read; 0 means there was none.
int TX11ErrorTrap::Check() {
  XSync(display_, False);
  return code_;
}

TX11Display::~TX11Display() {
  if (!display_) return;
  // Only a colormap made by findVisual is freed; the default one belongs to the screen. The
  // handlers go last, so errors that surface during closing are still absorbed.
  if (ownColormap_) XFreeColormap(display_, colormap_);
  XCloseDisplay(display_);
  removeHandlers(display_);
}

bool TX11Display::Open(std::string& error) {
  // A second call keeps the open connection and reports success.
  if (display_) return true;
  XInitThreads();
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    const char* name = std::getenv("DISPLAY");
    error = std::string("cannot open display ") + (name && *name ? name : "(unset)");
    return false;
  }
  display_ = d;
  // Registered before the requests below, so that their errors already reach our handler. The
  // screen and root must be set before findVisual and internAtoms read them.
  installHandlers(d);
  screen_ = DefaultScreen(d);
  root_ = RootWindow(d, screen_);
  findVisual();
  internAtoms();
  probeSharedMemory();
  return true;
}

void TX11Display::findVisual() {
  XVisualInfo info{};
  // A 32 bit TrueColor visual leaves room for an alpha channel. It usually differs from the root's
  // visual, and a window with such a visual needs a colormap created for it.
  if (XMatchVisualInfo(display_, screen_, 32, TrueColor, &info)) {
    visual_ = info.visual;
    depth_ = 32;
    colormap_ = XCreateColormap(display_, root_, visual_, AllocNone);
    ownColormap_ = true;
    argb_ = true;
    return;
  }
  visual_ = DefaultVisual(display_, screen_);
  depth_ = DefaultDepth(display_, screen_);
  colormap_ = DefaultColormap(display_, screen_);
}

void TX11Display::internAtoms() {
  // The compositor's selection is named per screen, _NET_WM_CM_S0 for screen 0. The string must
  // outlive the table, which holds only a pointer into it.
  const std::string cm = "_NET_WM_CM_S" + std::to_string(screen_);
  struct Entry {
    const char* name;
    Atom TX11Atoms::*field;
  };
  const Entry entries[] = {
      {"WM_PROTOCOLS", &TX11Atoms::WM_PROTOCOLS},
      {"WM_DELETE_WINDOW", &TX11Atoms::WM_DELETE_WINDOW},
      {"WM_STATE", &TX11Atoms::WM_STATE},
      {"WM_CLIENT_MACHINE", &TX11Atoms::WM_CLIENT_MACHINE},
      {"UTF8_STRING", &TX11Atoms::UTF8_STRING},
      {"_MOTIF_WM_HINTS", &TX11Atoms::MOTIF_WM_HINTS},
      {"_NET_WM_NAME", &TX11Atoms::NET_WM_NAME},
      {"_NET_WM_PID", &TX11Atoms::NET_WM_PID},
      {"_NET_WM_STATE", &TX11Atoms::NET_WM_STATE},
      {"_NET_WM_STATE_SKIP_TASKBAR", &TX11Atoms::NET_WM_STATE_SKIP_TASKBAR},
      {"_NET_WM_STATE_SKIP_PAGER", &TX11Atoms::NET_WM_STATE_SKIP_PAGER},
      {"_NET_WM_STATE_HIDDEN", &TX11Atoms::NET_WM_STATE_HIDDEN},
      {"_NET_ACTIVE_WINDOW", &TX11Atoms::NET_ACTIVE_WINDOW},
      {"_NET_WM_MOVERESIZE", &TX11Atoms::NET_WM_MOVERESIZE},
      {"_NET_SUPPORTED", &TX11Atoms::NET_SUPPORTED},
      {"_NET_SUPPORTING_WM_CHECK", &TX11Atoms::NET_SUPPORTING_WM_CHECK},
      {"_NET_WORKAREA", &TX11Atoms::NET_WORKAREA},
      {"_NET_CURRENT_DESKTOP", &TX11Atoms::NET_CURRENT_DESKTOP},
      {cm.c_str(), &TX11Atoms::NET_WM_CM},
  };
  constexpr int count = sizeof entries / sizeof entries[0];
  char* names[count];
  for (int i = 0; i < count; ++i) names[i] = const_cast<char*>(entries[i].name);
  Atom values[count] = {};
  // Asks for all atoms in one round trip. False creates names the server does not know yet. The
  // values come back in the order of the table, which the loop below relies on.
  XInternAtoms(display_, names, count, False, values);
  for (int i = 0; i < count; ++i) atoms_.*(entries[i].field) = values[i];
}

void TX11Display::probeSharedMemory() {
  if (!XShmQueryExtension(display_) || !localConnection(display_)) return;
  // The server may live where our segments are not visible (another IPC namespace): try one.
  const int id = shmget(IPC_PRIVATE, 4096, IPC_CREAT | 0600);
  if (id < 0) return;
  XShmSegmentInfo info{};
  info.shmid = id;
  info.shmaddr = static_cast<char*>(shmat(id, nullptr, 0));
  info.readOnly = False;
  if (info.shmaddr == reinterpret_cast<char*>(-1)) {
    // A System V segment outlives the process unless it is removed, so each path after shmget ends
    // in IPC_RMID.
    shmctl(id, IPC_RMID, nullptr);
    return;
  }
  bool attached = false;
  {
    TX11ErrorTrap trap(display_);
    // XShmAttach only sends the request; a refusal comes later as a protocol error, which Check
    // waits for.
    attached = XShmAttach(display_, &info) && trap.Check() == 0;
    if (attached) {
      XShmDetach(display_, &info);
      // Lets the server finish the detach before the segment is unmapped and removed, and keeps
      // any error of it inside the trap.
      XSync(display_, False);
    }
  }
  shmdt(info.shmaddr);
  shmctl(id, IPC_RMID, nullptr);
  shmUsable_ = attached;
  // Extension event numbers are assigned by the server, so the completion event is an offset from
  // the base it reports.
  shmCompletion_ = XShmGetEventBase(display_) + ShmCompletion;
}

// Reads a property of 32 bit items, which Xlib delivers as an array of long even where long has 64
// bits. A null window, a missing property or another type gives an empty list; at most 4096 items
// are read. The trap absorbs the error of a window that is already gone.
std::vector<long> TX11Display::Cardinals(Window w, Atom property, Atom type) const {
  std::vector<long> out;
  if (!w) return out;
  Atom actualType = 0;
  int format = 0;
  unsigned long items = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  TX11ErrorTrap trap(display_);
  if (XGetWindowProperty(display_, w, property, 0, 4096, False, type, &actualType, &format, &items, &after, &data) !=
      Success)
    return out;
  if (data && format == 32 && actualType == type) {
    const long* values = reinterpret_cast<const long*>(data);
    out.assign(values, values + items);
  }
  if (data) XFree(data);
  return out;
}

bool TX11Display::HasWindowManager() const {
  const std::vector<long> check = Cardinals(root_, atoms_.NET_SUPPORTING_WM_CHECK, XA_WINDOW);
  if (check.empty() || check[0] == 0) return false;
  // A window manager that died leaves the root's property behind; its check window is then gone.
  const std::vector<long> self = Cardinals(static_cast<Window>(check[0]), atoms_.NET_SUPPORTING_WM_CHECK, XA_WINDOW);
  // A live check window carries the same property pointing to itself, so an unrelated window that
  // reuses the id does not normally pass.
  return !self.empty() && self[0] == check[0];
}

bool TX11Display::WindowManagerSupports(Atom feature) const {
  if (!HasWindowManager()) return false;
  const std::vector<long> supported = Cardinals(root_, atoms_.NET_SUPPORTED, XA_ATOM);
  return std::find(supported.begin(), supported.end(), static_cast<long>(feature)) != supported.end();
}

// A running compositor owns this selection, so having an owner is the whole test.
bool TX11Display::CompositorRunning() const { return XGetSelectionOwner(display_, atoms_.NET_WM_CM) != None; }

TRect TX11Display::WorkArea() const {
  const TRect screen = Rect(0, 0, DisplayWidth(display_, screen_), DisplayHeight(display_, screen_));
  if (!HasWindowManager()) return screen;
  const std::vector<long> desktop = Cardinals(root_, atoms_.NET_CURRENT_DESKTOP, XA_CARDINAL);
  const std::vector<long> areas = Cardinals(root_, atoms_.NET_WORKAREA, XA_CARDINAL);
  // The list holds x, y, width and height per desktop. Desktop 1 uses values 4 to 7 and needs 8 in
  // all; with fewer, the first desktop's area is taken, and with fewer than 4 the whole screen.
  size_t index = desktop.empty() ? 0 : static_cast<size_t>(desktop[0]);
  if (areas.size() < 4 * (index + 1)) index = 0;
  if (areas.size() < 4) return screen;
  const long* a = areas.data() + 4 * index;
  // Values a broken window manager could publish are not taken.
  if (a[2] <= 0 || a[3] <= 0 || a[0] < 0 || a[1] < 0 || a[0] + a[2] > 65535 || a[1] + a[3] > 65535) return screen;
  return Bounds(static_cast<int>(a[0]), static_cast<int>(a[1]), static_cast<int>(a[2]), static_cast<int>(a[3]));
}
