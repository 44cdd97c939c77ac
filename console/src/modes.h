// The terminal modes the console sets, in one place: which are on, the bytes
// that undo them (at the end, before a stop, and in a crash handler) and the
// bytes that set them again after a stop. A new mode is added here.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace console {

class TerminalModes {
 public:
  TerminalModes();
  ~TerminalModes();
  TerminalModes(const TerminalModes&) = delete;
  TerminalModes& operator=(const TerminalModes&) = delete;

  // ---- Changes: queued, and sent before the next frame's bytes.

  // The kitty keyboard protocol's press and release reports.
  void push_keyboard();
  void pop_keyboard();
  // True while the reports are pushed (or about to be).
  bool keyboard_pushed() const { return keyboard_; }
  // The program asked for a window of cols x rows (the backend makes the
  // request). A terminal keeps its size across a stop, so the request is not
  // repeated on resume: it could undo the user's resize.
  void ask_size(int cols, int rows);
  // The window's size when the program started, and its size now. When the
  // program changed it (the window has the size it asked for), the way out
  // asks for the first size again.
  void started_at(int cols, int rows);
  void now_at(int cols, int rows);
  // The last terminal row the program's picture takes (nullopt: unknown).
  // A stop and every way out put the cursor on the line below it.
  void picture_ends_at(std::optional<int> row);

  // The bytes of the queued changes, for a write that leaves the terminal's
  // colours set (not the default) and its cursor hidden as given. Until
  // sent(), the crash bytes undo what may hold before the write or after it.
  std::string take_pending(bool colours_set, bool cursor_hidden);
  // The write is done. One that gave up before the changes' bytes (at its
  // start) were all out leaves the terminal's keyboard as it was: the
  // changes are queued again, for the next write.
  void sent(bool changes_out = true);

  // The bytes that undo every mode, to follow a frame that leaves colours
  // and cursor as given. From then on the terminal is in its own modes
  // until redo().
  std::string undo(bool colours_set, bool cursor_hidden);
  // undo(), before the end of a program or a stop: with below_picture the
  // cursor goes to the first column of the line below the picture, where
  // the shell's lines come (the screen scrolls when that is past the bottom).
  std::string leave(bool colours_set, bool cursor_hidden, bool below_picture);
  struct WindowSize {
    int cols;
    int rows;
    bool operator==(const WindowSize&) const = default;
  };
  // The window's first size, to ask for at the way out, when the program
  // changed it (the window has the size it asked for).
  std::optional<WindowSize> size_to_give_back() const;
  // Queues the bytes that set the modes again after a stop (the renderer
  // draws colours and cursor anew).
  void redo();

 private:
  struct State {
    bool keyboard = false;  // reports pushed
    bool colours = false;   // an attribute other than the default in force
    bool cursor_hidden = false;
    bool operator==(const State&) const = default;
  };
  // What the crash bytes are made from.
  struct Published {
    State state;
    std::optional<int> picture_end;
    std::optional<WindowSize> give_back;
    bool operator==(const Published&) const = default;
  };
  static std::string undo_bytes(const State& s);
  // The cursor onto the line below the picture.
  std::string below_picture() const;
  // Makes s the state the crash bytes undo (a frame's two calls mostly
  // find them made already).
  void publish(const State& s);

  bool keyboard_ = false;  // wanted, pending included
  bool off_ = false;       // undone, until redo()
  std::string pending_;
  std::string taken_;  // the changes of the write in progress
  State on_;           // what the terminal has been sent
  State next_;         // what it will have once the write in progress is done
  std::optional<WindowSize> start_;
  std::optional<WindowSize> asked_;
  std::optional<WindowSize> now_;
  std::optional<int> picture_end_;
  std::optional<Published> published_;  // what the crash bytes now hold
};

// The bytes that leave the terminal usable after a crash: the undo of the
// modes on in the newest console (a program has one), the cursor onto the
// line below the picture, and the window's first size; none once that
// console is gone. Async-signal-safe: fixed storage, written from normal code.
std::string_view crash_restore_bytes();

}  // namespace console
