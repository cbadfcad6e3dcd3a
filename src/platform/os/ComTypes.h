#pragma once
// Result codes of the interfaces that stand in for the platform's component objects (the shell
// link, the taskbar list): the launcher's code tests them against S_OK as it would there.

#include <cstdint>

using HRESULT = std::int32_t;

// Success.
constexpr HRESULT S_OK = 0;
// Unspecified failure (0x80004005).
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);

// True for any success code, as the platform's SUCCEEDED macro.
constexpr bool SUCCEEDED(HRESULT result) { return result >= 0; }
// True for any failure code, as the platform's FAILED macro.
constexpr bool FAILED(HRESULT result) { return result < 0; }
