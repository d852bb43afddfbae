// The run of the launcher: the entry dialogue on the terminal, then the run
// batch through the command interpreter or carried out by the launcher.
#ifndef LAUNCHER_LAUNCHER_H
#define LAUNCHER_LAUNCHER_H

namespace tovrin {

// Exit statuses besides 0.
inline constexpr int status_failure = 1;        // the launcher could not go on
inline constexpr int status_interrupted = 130;  // Ctrl-C in the dialogue

// Runs the launcher and returns its exit status.  Throws screen_failure,
// dosfile::io_error (the batch could not be written) and start_failure (the
// command interpreter could not be started).
int run_launcher();

}  // namespace tovrin

#endif
