#pragma once
// The main thread owns the windows and the timers. Other threads reach it through one queue of calls,
// which the message loop (or a test, or the headless pass runner, in its place) serves.

#include <functional>

// The main thread is the one that initialised the program; it is taken during static initialisation.
bool IsMainThread();
// Makes the calling thread the main thread, for a program whose loop runs elsewhere.
void SetMainThreadToCurrent();

// Runs `call` on the main thread and waits until it ran. An exception thrown by the call is rethrown
// here. `owner` is the object on whose behalf it runs (may be null). On the main thread it runs at once.
void SynchronizeOnMainThread(const void* owner, std::function<void()> call);
// Hands `call` to the main thread without waiting. On the main thread it runs at once.
void QueueOnMainThread(const void* owner, std::function<void()> call);
// Drops the queued calls of `owner`, which is going away. When one of them is running on the main thread
// right now, a caller on another thread waits until it returned, so none runs or is running afterwards.
void RemoveQueuedEvents(const void* owner);

// Main thread only: runs every call pending now, waiting up to timeoutMs (negative: without end) for one
// when there is none. Returns whether it ran anything. An exception of a queued call leaves through here.
bool CheckSynchronize(int timeoutMs = 0);

// A file descriptor that turns readable when the main thread has calls to run or was woken, so a
// message loop can poll it beside its display connection; CheckSynchronize clears it.
int MainThreadWakeFd();
// Interrupts the main thread's wait, e.g. because a thread ended or the application should end.
void WakeMainThread();
// Sleeps until there are calls to run, the main thread is woken, the next timer is due, or maxMs passed
// (negative: no limit but those).
void WaitForMainThreadWork(int maxMs);

// One round of what a message loop does besides windows: runs the pending main-thread calls and fires
// the due timers.
void ProcessMessages();
