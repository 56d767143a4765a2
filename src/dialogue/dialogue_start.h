// The dialogue started from the command line: in the desktop window or in the terminal.
#pragma once

namespace korv {

struct DialogueOptions {
  bool noWait = false;   // skip every timed pause
  bool literal = false;  // the reference searches and drawing: for timing them against the fast ones
  enum class Form { kAuto, kWindow, kTerminal } form = Form::kAuto;
};

// Runs the dialogue in the current folder. The window is taken when asked for, or (kAuto)
// when there is a display and the answers are typed at a terminal; a window that cannot
// open ends an explicit --window run, else the run goes on in the terminal. Returns the
// exit status: 0 after a complete run, 1 after a failed one (its message on standard error).
int startDialogue(const char* argv0, const DialogueOptions& options);

}  // namespace korv
