#pragma once
// Programs that window tests start: the launcher under test, the X server and its helpers. Each
// runs with an environment and a working directory of the test's choosing, its output kept in
// files so a failing test can show it, and it never outlives the object that started it.

#include <sys/types.h>

#include <string>
#include <vector>

// How to start one program; the arguments are not passed through a shell.
struct SpawnRequest {
  std::string path;                   // an absolute path or a name looked up in PATH
  std::vector<std::string> args;      // without the program name
  std::vector<std::string> env;       // KEY=VALUE entries, the whole environment
  std::string cwd;                    // empty: the test's own
  std::string stdoutPath;             // empty: /dev/null
  std::string stderrPath;             // empty: /dev/null
  std::vector<int> keepFds;           // descriptors the program inherits besides 0, 1 and 2
  bool ownProcessGroup = true;        // so the program's own children can be ended with it
  bool dieWithTest = true;            // SIGKILL when the starting thread ends (a crashed test)
};

// The full path of a program named in PATH (or the path itself when it holds a slash); empty when
// there is none.
std::string FindProgram(const std::string& name);
// Starts the program; throws std::runtime_error when it cannot be started (not found, no exec).
pid_t SpawnProgram(const SpawnRequest& request);
// Ends a started program: SIGTERM, then SIGKILL once graceMs have passed, and reaps it. Returns the
// wait status (or -1 when the process was no child of ours any more).
int StopProgram(pid_t pid, int graceMs = 2000);

// A program the test runs and looks at: exit code, signals, captured output.
class ChildProgram {
public:
  // env replaces the whole environment (for example XTestServer::Environment()); cwd empty keeps
  // the test's own.
  ChildProgram(const std::string& path, std::vector<std::string> args, std::vector<std::string> env,
               const std::string& cwd);
  // Kills the program and its process group if they still run.
  ~ChildProgram();
  ChildProgram(const ChildProgram&) = delete;
  ChildProgram& operator=(const ChildProgram&) = delete;

  pid_t Pid() const { return pid_; }
  // Whether the program has not ended yet (reaps it once it has).
  bool Running();
  // The exit code once the program ended within timeoutMs; 128 + the signal's number when a signal
  // ended it; -1 when it still ran (it is then killed).
  int ExitCode(int timeoutMs);
  // The signal that ended the program, 0 when it exited or still runs.
  int TermSignal() const { return termSignal_; }
  // Sends sig to the program itself.
  void Signal(int sig);
  // Everything the program wrote so far.
  std::string Stdout();
  std::string Stderr();

private:
  pid_t pid_ = -1;
  bool ended_ = false;
  bool reaped_ = false;  // reaped only at the end, so the process group stays ours until then
  int exitCode_ = -1;
  int termSignal_ = 0;
  std::string dir_;  // a temporary folder holding the output files
};
