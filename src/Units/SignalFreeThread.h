#pragma once
// The writer's own threads never take a signal: signals sent to the process belong to the threads
// that wait for them. A new thread inherits the signal mask of the thread that starts it, so the
// mask is closed around the start and opened again after it.

#include <csignal>
#include <thread>
#include <utility>

#include <pthread.h>

template <class Work>
std::thread StartSignalFreeThread(Work&& work) {
  sigset_t all;
  sigset_t previous;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  try {
    std::thread thread(std::forward<Work>(work));
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return thread;
  } catch (...) {
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    throw;
  }
}
