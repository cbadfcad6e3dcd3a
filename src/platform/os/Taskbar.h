#pragma once
// The taskbar button's progress, as the window's taskbar object offers it. The engine only calls
// through this interface; the window creates the object (or leaves the pointer null when the desktop
// has no such thing), so nothing here needs an implementation.

#include <cstdint>

#include "platform/os/ComTypes.h"
#include "platform/os/MessageBox.h"

using TBPFLAG = int;

constexpr TBPFLAG TBPF_NOPROGRESS = 0;
constexpr TBPFLAG TBPF_INDETERMINATE = 0x1;
constexpr TBPFLAG TBPF_NORMAL = 0x2;
constexpr TBPFLAG TBPF_ERROR = 0x4;
constexpr TBPFLAG TBPF_PAUSED = 0x8;

class ITaskbarList3 {
public:
  virtual ~ITaskbarList3() = default;
  // Connects the object to the desktop; S_OK when the progress calls can reach it. An object that
  // needs no connection is ready as made.
  virtual HRESULT HrInit() { return S_OK; }
  // Shows completed of total on the button of window hwnd.
  virtual void SetProgressValue(HWND hwnd, std::uint64_t completed, std::uint64_t total) = 0;
  // Switches the button's progress display: none, indeterminate, normal, error or paused.
  virtual void SetProgressState(HWND hwnd, TBPFLAG state) = 0;
};
