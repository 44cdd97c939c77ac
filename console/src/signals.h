// What the real terminal does with each POSIX signal, and the record its
// handlers keep: one flag per signal, set in the handler and taken in normal
// code. A flag cannot overflow the way a pipe of signal numbers can, so no
// signal is lost however many arrive; the terminal's pipe only wakes a wait.
#pragma once

#include <csignal>

namespace console {

enum class SignalRole {
  kLeave,      // the default action stays (SIGKILL, SIGSTOP, SIGTTIN, SIGCHLD...)
  kIgnore,     // SIGPIPE: a closed terminal shows up as a write error instead
  kTerminate,  // recorded; the program ends through its way out, then dies of it
  kCrash,      // a fault: the handler restores the terminal, then dies of it
  kSuspend,    // SIGTSTP: recorded; the console restores, stops, and redraws
  kResize,     // SIGWINCH: recorded
  kContinue,   // SIGCONT: recorded (a stop from outside has ended)
};

// Every signal whose default action ends the process is kTerminate or
// kCrash; the real-time signals are kTerminate.
SignalRole signal_role(int signo);

// The highest signal number the record holds, plus one.
inline constexpr int kSignalCount = 65;

// The record: set from a handler (async-signal-safe), peeked or taken in
// normal code.
void record_signal_flag(int signo);
bool signal_pending(int signo);
bool take_signal(int signo);

}  // namespace console
