#pragma once
// One form's X window: its properties for the window manager, its place and state, its shape
// (the form's region less the colour key's or a layer's see-through pixels), pointer input to the
// form, moves with the pointer, and the form's changed pixels sent at most once a frame.

#include <X11/Xlib.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/forms/WindowPeer.h"
#include "platform/x11/X11ShapeMask.h"

class TX11WindowSystem;
class TX11ImageSender;

class TX11Peer : public TWindowPeer {
public:
  TX11Peer(TX11WindowSystem& system, TForm* form);
  ~TX11Peer() override;

  void SetDecorated(bool decorated) override;
  void SetCaption(const String& caption) override;
  void SetBounds(const TRect& screenRect) override;
  bool ScreenRect(TRect& out) const override;
  TRect WorkArea(const TRect& r) const override;
  void Show() override;
  void Hide() override;
  void Minimize() override;
  bool Minimized() const override;
  void RaiseAndActivate() override;
  void SetOwner(TWindowPeer* owner) override;
  void SetShape(bool set, const std::vector<TRect>& rects) override;
  void SetColorKey(bool enabled, TColor key) override;
  void SetLayer(const TPixelBuffer& premultiplied) override;
  void BeginMove(int screenX, int screenY, int button) override;
  uint64_t NativeHandle() const override { return window_; }

  // The loop's side. An event of this window; the form may be freed while it is handled, so the
  // caller touches the peer no more afterwards.
  void HandleEvent(XEvent& event);
  // Sends what changed (at most once per frame): the time in ns when it wants to send again, or -1.
  int64_t Flush(int64_t nowNs);
  // The window system went away before the window: nothing may reach the display any more.
  void Orphan();
  // The server finished reading the window's shared image.
  void SharedImageDone(unsigned long serial);

private:
  // A window manager's state of the window: unknown (withdrawn or no manager), normal or iconic.
  enum class TExpect { Unknown, Normal, Iconic };

  Display* display() const;
  bool live() const { return system_ != nullptr && window_ != 0; }
  TPixelBuffer& surface();
  void setNormalHints();
  void setNetState();
  void map();
  void withdraw();
  void setMinimized(bool minimized);
  // The owner was minimised (hidden) or came back: this window follows, and its own owned ones.
  void ownerMinimizedChanged(bool hidden);
  TExpect readState() const;
  // A state the window manager reported; stale while it has not carried out what we asked.
  void stateSeen(TExpect state);
  // An event the server made before it carried out our last minimise or restore.
  bool stale(const XEvent& event) const;
  void reportRootPosition();
  // Follows the window manager's frame around our window, whose moves leave ours unreported.
  void watchFrame();
  void frameEvent(XEvent& event);
  void raiseOwned();
  // Takes the form's changed area for sending and for the mask.
  void takeChanges();
  // Brings the cut mask up to date where pixels changed; rebuilds the shapes when it (or what they
  // depend on) changed, or when `force`.
  void updateShape(bool force);
  void applyShape();
  void sendPending(int64_t nowNs);
  void moveWithPointer(XEvent& event);
  void endMove();

  TX11WindowSystem* system_;
  TForm* form_;
  Window window_ = 0;
  TRect bounds_;       // as asked
  TRect screen_;       // as the server last reported it

  bool wantShown_ = false;      // the form asked to be shown
  bool mapped_ = false;         // the server has it mapped
  bool hiddenByOwner_ = false;  // unmapped while the owner is minimised
  bool minimized_ = false;
  TExpect expect_ = TExpect::Unknown;  // asked of the window manager, not yet reported back
  unsigned long stateSerial_ = 0;     // the request that minimised or restored it last
  Window parent_ = 0;               // the root until a window manager frames the window
  Window frame_ = 0;                // the window manager's frame right below the root, if any

  TX11Peer* owner_ = nullptr;
  std::vector<TX11Peer*> owned_;

  // Shape: the form's region, the colour key and the layer's see-through pixels.
  bool regionSet_ = false;
  std::vector<TRect> region_;
  bool keyed_ = false;
  uint32_t keyRgb_ = 0;  // 0x00RRGGBB
  bool layered_ = false;
  TPixelBuffer layer_;
  TX11ShapeMask mask_;
  bool shapeDirty_ = false;
  bool boundingCut_ = false;  // whether the bounding shape was cut as well

  // Painting.
  std::unique_ptr<TX11ImageSender> sender_;
  TRect pending_;    // to send
  TRect maskDirty_;  // changed pixels the mask has not seen
  int64_t lastSendNs_ = 0;
  bool sentOnce_ = false;

  // A move with the pointer that we carry out ourselves.
  bool moving_ = false;
  TPoint moveStartPointer_;
  TPoint moveStartWindow_;
};
